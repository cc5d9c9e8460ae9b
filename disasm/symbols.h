// SPDX-License-Identifier: MIT
// Symbol files: the names of a program's addresses, for the debugger, the runner's traces and the
// disassembler. `qel-asm --symbols FILE` writes one; GAME.sym beside GAME.rkp belongs to that game.
//
// The format is plain text, one symbol a line:
//     NAME HEXADDR
// NAME is an assembler identifier (a letter, _, ? or @, then those or digits); HEXADDR its value, written
// as four hex digits and read as one or more hex digits with an optional H, at most FFFF. The file holds
// every label and EQU whose value is an address (0..FFFF), sorted by address and then by name. Blank
// lines are allowed, and ';' or '#' starts a comment that runs to the end of the line. Names are
// case-insensitive, as in the assembler; a name given twice is an error.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace qel::assembler {

struct TNoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// Names and their values, as the assembler defines them.
using TSymbolTable = std::map<std::string, int64_t, TNoCaseLess>;

// One name for each address, as the disassembler shows it.
using TAddressNames = std::map<uint16_t, std::string>;

// The symbol file of the table: a comment line naming the source (when given), then the symbols whose
// value is an address, sorted by address and name.
std::string FormatSymbolFile(const TSymbolTable& symbols, std::string_view sourceName = {});

// Reads symbol file text into table (replacing what it held). On a malformed line the table is left
// unchanged and error says "fileName:line: why".
bool ParseSymbolFile(std::string_view text, std::string_view fileName, TSymbolTable& table,
                     std::string& error);

// Reads the symbol file at path (a regular file of at most 16 MB) into table, as ParseSymbolFile.
bool LoadSymbolFile(const std::string& path, TSymbolTable& table, std::string& error);

// The symbol file that goes with a program file: GAME.sym beside GAME.rkp.
std::string SymbolFileFor(const std::string& rkpPath);

// The names the disassembler puts in place of addresses: the values 0..FFFF of the table; where several
// names share an address, the first in (case-insensitive) alphabetical order.
TAddressNames NamesByAddress(const TSymbolTable& symbols);

} // namespace qel::assembler
