// SPDX-License-Identifier: MIT
// Symbol files: the names of a program's addresses, for the debugger, the runner's traces and the
// disassembler. `qel-asm --symbols FILE` writes one; GAME.sym beside GAME.rkp belongs to that game.
//
// The format is plain text, one symbol a line:
//     NAME HEXADDR        an address: a label (or an EQU of a label or of $)
//     NAME HEXADDR EQU    a number: an EQU, SET or DEFL of a constant
// NAME is an assembler identifier (a letter, _, ? or @, then those, digits or '.', as in a local label
// MAIN.loop); HEXADDR its value, written as four hex digits and read as one or more hex digits with an
// optional H, at most FFFF. The file holds every name whose value lies in 0..FFFF, sorted by address
// and then by name. A line without the EQU marker (every line of files written before it existed) is an
// address. Blank lines are allowed, and ';' or '#' starts a comment that runs to the end of the line.
// Names are case-insensitive, as in the assembler; a name given twice is an error.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace qel::assembler {

struct TNoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// Names and their values, as the assembler defines them.
using TSymbolTable = std::map<std::string, int64_t, TNoCaseLess>;

// Names that stand for numbers, not addresses.
using TNameSet = std::set<std::string, TNoCaseLess>;

// One name for each address, as the disassembler shows it.
using TAddressNames = std::map<uint16_t, std::string>;

// The symbol file of the table: a comment line naming the source (when given), then the symbols whose
// value lies in 0..FFFF, sorted by address and name, those in constants marked EQU.
std::string FormatSymbolFile(const TSymbolTable& symbols, std::string_view sourceName = {},
                             const TNameSet* constants = nullptr);

// Reads symbol file text into table (replacing what it held) and the names marked EQU into constants
// (when given; replacing what it held). On a malformed line, or a name given twice, nothing is changed
// and error says "fileName:line: why".
bool ParseSymbolFile(std::string_view text, std::string_view fileName, TSymbolTable& table,
                     std::string& error, TNameSet* constants = nullptr);

// Reads the symbol file at path (a regular file of at most 16 MB), as ParseSymbolFile.
bool LoadSymbolFile(const std::string& path, TSymbolTable& table, std::string& error,
                    TNameSet* constants = nullptr);

// The symbol file that goes with a program file: GAME.sym beside GAME.rkp.
std::string SymbolFileFor(const std::string& rkpPath);

// The names the disassembler puts in place of addresses: the values 0..FFFF of the table that are not in
// constants; where several names share an address, the first in (case-insensitive) alphabetical order.
TAddressNames NamesByAddress(const TSymbolTable& symbols, const TNameSet* constants = nullptr);

} // namespace qel::assembler
