// SPDX-License-Identifier: MIT
// The program's command line: qel [--rom FILE] [--font FILE] [--language ru|en] [GAME.rkp]. Qt-free.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace qel {

struct TCommandLine {
    std::optional<std::string> RomPath;  // --rom: an 8 192-byte monitor image instead of the built-in one
    std::optional<std::string> FontPath; // --font: an 8 192-byte character generator
    std::optional<std::string> Language; // --language: "ru" or "en" for this run, over the setting and locale
    std::optional<std::string> Game;     // an RKP file for the first tape load
    bool Help = false;
    bool Version = false;
};

// Parses the arguments after the program name; false with a message in error on a wrong command line.
bool ParseCommandLine(std::span<const char* const> args, TCommandLine& line, std::string& error);

extern const char* const UsageText;

} // namespace qel
