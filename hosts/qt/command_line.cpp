// SPDX-License-Identifier: MIT
#include "hosts/qt/command_line.h"

#include "util/command_line.h"

#include <string_view>
#include <vector>

namespace qel {

const char* const UsageText =
    "Usage: qel [--rom FILE] [--font FILE] [--language ru|en] [GAME.rkp]\n"
    "\n"
    "Emulates the 8080 home computer in a window.\n"
    "\n"
    "  --rom FILE   monitor ROM image (8192 bytes) instead of the built-in one\n"
    "  --font FILE  character generator image (8192 bytes) instead of the built-in one\n"
    "  --language ru|en\n"
    "               the window's language, Russian or English, over the menu's choice and the locale\n"
    "  GAME.rkp     game to load and run at start-up (the monitor is told I, then G)\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "Each option may be given once.\n"
    "Exit status: 0 done, 2 a wrong command line or an image file that cannot be read,\n"
    "128+N stopped by signal N.\n"
    "\n"
    "Keys: Esc restarts the monitor, F5/F6 show/hide the key display,\n"
    "F7/F8 slow down/speed up, F9 speed 1. A right click (or F10) shows the window's\n"
    "other keys, Ctrl+H lists them all. A .rkp file dropped on the window runs the same way.\n";

namespace {

constexpr TOptionSpec Options[] = {
    {"--rom", "FILE", false, true}, {"--font", "FILE", false, true}, {"--language", "ru|en"}};

} // namespace

bool ParseCommandLine(std::span<const char* const> list, TCommandLine& line, std::string& error) {
    std::vector<std::string> words(list.begin(), list.end());
    TArgs args;
    if (!ParseArgs(words, Options, args, error)) return false;
    line.Help = args.Help;
    line.Version = args.Version;
    if (args.Help || args.Version) return true;
    if (const std::string* v = args.Get("--rom")) line.RomPath = *v;
    if (const std::string* v = args.Get("--font")) line.FontPath = *v;
    if (const std::string* v = args.Get("--language")) {
        if (*v != "ru" && *v != "en") {
            error = ExpectedError("--language", "ru or en", *v);
            return false;
        }
        line.Language = *v;
    }
    if (args.Operands.size() > 1) {
        error = args.Operands[1] + ": only one game file can be named";
        return false;
    }
    if (!args.Operands.empty()) {
        if (args.Operands.front().empty()) {
            error = ExpectedError("GAME.rkp", "a file name", "");
            return false;
        }
        line.Game = args.Operands.front();
    }
    return true;
}

} // namespace qel
