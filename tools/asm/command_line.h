// SPDX-License-Identifier: MIT
// qel-asm's command line (util/command_line.h's rules), parsed apart from the program so that it can be
// tested and fuzzed alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qel::assembler {

struct TAsmCommandLine {
    std::string Source, Output, Format, Listing, Symbols, Map;
    std::vector<std::string> IncludeDirs;
    std::optional<unsigned long> Origin, Size, Fill;
    bool Help = false;    // --help or -h anywhere: nothing else is checked
    bool Version = false; // --version anywhere: nothing else is checked
};

// Parses the arguments after the program name; false with the message of a usage error. Without -o the
// output is SOURCE with its extension replaced by .rkp; without --format the format follows the output's
// extension (.rkp, .hex, .bin or .com; bin for any other), and a --format that disagrees with one of
// those extensions is an error.
bool ParseAsmCommandLine(const std::vector<std::string>& args, TAsmCommandLine& line, std::string& error);

// The format an output name stands for: "rkp", "hex", "bin", or empty when its extension says nothing.
std::string FormatOfName(const std::string& path);

// "the image of N bytes from XXXXH runs past 0FFFFH"
std::string PastTheEndMessage(unsigned long first, unsigned long length);

} // namespace qel::assembler
