// SPDX-License-Identifier: MIT
// The assembler's line map (qel-asm --map): which source line emitted which bytes. The text is
//     QEL line map 1
//     FFFF LLLL LINE PATH
// one line per run of bytes a source line emitted: its first and last address (four hex digits, both
// included), the 1-based line number and the source file's path (the rest of the line). A range given
// again later (an ORG back over it) wins the bytes. Paths that are not absolute are taken from the map
// file's folder, or else match an editor's path that ends in them (the assembler ran elsewhere).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::dap {

struct TLineRange {
    uint16_t First = 0, Last = 0;
    int Line = 0;
    int File = 0; // index into TLineMap::Files
};

struct TLineMap {
    std::vector<std::string> Files; // normalised paths
    std::vector<std::string> Named; // the same as the map names them
    std::vector<TLineRange> Ranges; // in the map's order
    std::vector<int32_t> ByAddress; // per address: the last range covering it, or -1
};

// The most bytes all ranges together may span (a map of one 64K image spans it once, its macro call
// lines again): a bound on the work a map can cause.
constexpr uint64_t MaxMapCoverage = 64ull << 16;

// Reads map text; folder resolves relative paths. False and "line N: why" on a malformed line.
bool ParseLineMap(std::string_view text, const std::string& folder, TLineMap& map, std::string& error);
// Reads the map file at path (a regular file of at most 16 MB).
bool LoadLineMap(const std::string& path, TLineMap& map, std::string& error);

// The range whose bytes hold the address, or nothing.
const TLineRange* RangeAt(const TLineMap& map, uint16_t address);
// The file's index for a path as an editor names it, or -1: the same file, else the first whose relative
// name the path ends in at a folder boundary.
int FileIndex(const TLineMap& map, const std::string& path);
// The ranges of a line of a file.
std::vector<TLineRange> RangesOfLine(const TLineMap& map, int file, int line);
// The first line at or after `line` of the file that emitted bytes, or 0.
int NextLineWithBytes(const TLineMap& map, int file, int line);

// A path in the form the map and the editor are compared in (absolute, . and .. resolved, links too
// where the file exists).
std::string NormalPath(const std::string& path, const std::string& folder = {});

} // namespace qel::dap
