// SPDX-License-Identifier: MIT
// Line maps: which source line placed each byte of a program, for source-level debugging.
// `qel-asm --map FILE` writes one; GAME.map beside GAME.rkp belongs to that game.
//
// The format is plain text. The first line is `QEL line map 1`; then one line per range of bytes a source
// line placed (a macro's expansion counts for the line that called it):
//     FFFF LLLL LINE PATH
// FFFF and LLLL are the range's first and last address (both included), four upper-case hex digits each;
// LINE the 1-based line number in decimal; PATH, the rest of the line, the source file as the assembler
// named it. A range may be given again later (an ORG back over it): the later one wins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::assembler {

struct TLineRange {
    uint16_t First = 0, Last = 0; // both included
    int Line = 0;                 // 1-based
    uint32_t File = 0;            // index into TLineMap::Files
};

struct TSourceLine {
    std::string_view File; // as the map names it (valid while the map lives)
    int Line = 0;
};

struct TLineMap {
    std::string Path; // the map's own file, when LoadLineMap read it (relative source paths may be
                      // taken from its folder)
    std::vector<std::string> Files; // each path once, in order of first use
    std::vector<TLineRange> Ranges; // in the order of the file
    std::vector<int32_t> RangeAt;   // per address: the range that placed its byte last, or -1
    bool Empty() const { return Ranges.empty(); }
};

// Reads line map text into map (replacing what it held). On a malformed line the map is left unchanged
// and error says "fileName:line: why".
bool ParseLineMap(std::string_view text, std::string_view fileName, TLineMap& map, std::string& error);

// Reads the line map at path (a regular file of at most 64 MB) into map, as ParseLineMap.
bool LoadLineMap(const std::string& path, TLineMap& map, std::string& error);

// The line map that goes with a program file: GAME.map beside GAME.rkp.
std::string LineMapFor(const std::string& rkpPath);

// The source line that placed the byte at the address, if any.
std::optional<TSourceLine> LineAt(const TLineMap& map, uint16_t address);

// The range of bytes around the address that one source line placed (the one LineAt names).
std::optional<TLineRange> RangeAt(const TLineMap& map, uint16_t address);

// The file of the map that a debugger's path names: the same path, else the one whose path ends in it or
// in which it ends at a folder boundary (an editor's absolute path, the map's relative one); the first
// such in the map. Nothing when none matches.
std::optional<uint32_t> FindMapFile(const TLineMap& map, std::string_view path);

// The ranges the line placed (in the map's order; several for a line that placed bytes at several places,
// e.g. a macro's body or an INCLUDE file read twice), and only where its bytes still stand. Empty when the
// line placed none.
std::vector<TLineRange> RangesOfLine(const TLineMap& map, uint32_t file, int line);

// The first line at or after `line` in the file that placed bytes, for a breakpoint set on a comment or a
// blank line; nothing when none does.
std::optional<int> NextLineWithCode(const TLineMap& map, uint32_t file, int line);

} // namespace qel::assembler
