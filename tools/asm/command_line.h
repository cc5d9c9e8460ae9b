// SPDX-License-Identifier: MIT
// qel-asm's command line, parsed apart from the program so that it can be tested and fuzzed alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qel::assembler {

struct TAsmCommandLine {
    std::string Source, Output, Format = "bin", Listing, Symbols;
    std::optional<unsigned long> Origin, Size, Fill;
    bool Help = false;    // --help or -h: nothing else is checked
    bool Version = false; // --version: nothing else is checked
};

// Parses the arguments after the program name; false with the message of a usage error.
bool ParseAsmCommandLine(const std::vector<std::string>& args, TAsmCommandLine& line, std::string& error);

// "the image of N bytes from XXXXH runs past 0FFFFH"
std::string PastTheEndMessage(unsigned long first, unsigned long length);

} // namespace qel::assembler
