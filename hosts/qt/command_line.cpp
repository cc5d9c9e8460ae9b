// SPDX-License-Identifier: MIT
#include "hosts/qt/command_line.h"

#include <string_view>

namespace qel {

// Turns the program's arguments into a TCommandLine or into one error message, and holds the help
// text. The parser makes a single pass from left to right, filling the caller's structure as it
// goes. It prints nothing and opens no file: --help and --version just set flags for the caller to
// act on.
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
    "Keys: Esc restarts the monitor, F5/F6 show/hide the key display,\n"
    "F7/F8 slow down/speed up, F9 speed 1. A right click (or F10) shows the window's\n"
    "other keys, Ctrl+H lists them all. A .rkp file dropped on the window runs the same way.\n";

// Stops at the first bad argument with error set; line then keeps whatever was read before it. A
// repeated option overwrites its earlier value, while a second game is an error.
bool ParseCommandLine(std::span<const char* const> args, TCommandLine& line, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string>* target = nullptr;
        std::string_view name;
        for (auto [option, path] : {std::pair{std::string_view("--rom"), &line.RomPath},
                                    std::pair{std::string_view("--font"), &line.FontPath},
                                    std::pair{std::string_view("--language"), &line.Language}}) {
            // Both "--rom FILE" and "--rom=FILE" match. The test for '=' keeps "--romx" from
            // passing as --rom, so it ends as an unknown option.
            if (arg == option ||
                (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '=')) {
                target = path;
                name = option;
            }
        }
        if (target) {
            std::string value;
            if (arg.size() > name.size()) {
                value = std::string(arg.substr(name.size() + 1));
            } else if (i + 1 < args.size()) {
                // The next argument is taken as it is, even when it starts with a dash. With none
                // left, value stays empty and is refused below.
                value = args[++i];
            }
            bool language = target == &line.Language;
            if (language ? value != "ru" && value != "en" : value.empty()) {
                error = std::string(name) + (language ? " needs ru or en" : " needs a file name");
                return false;
            }
            *target = value;
        } else if (arg == "--help" || arg == "-h") {
            line.Help = true;
        } else if (arg == "--version") {
            line.Version = true;
        } else if (arg == "--") {
            // Everything after "--" is a game's name, so a file whose name starts with a dash can
            // be given here.
            for (++i; i < args.size(); ++i) {
                if (line.Game) {
                    error = "only one game file can be named";
                    return false;
                }
                line.Game = args[i];
            }
        } else if (arg.starts_with("-") && arg.size() > 1) {
            // A lone "-" does not get here; it is taken as the game's name below.
            error = "unknown option " + std::string(arg);
            return false;
        } else if (line.Game) {
            error = "only one game file can be named";
            return false;
        } else {
            line.Game = std::string(arg);
        }
    }
    return true;
}

} // namespace qel
