// SPDX-License-Identifier: MIT
#include "hosts/dap/line_map.h"

#include "util/file_read.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qel::dap {

namespace {

// Reads the text that ties address ranges to source lines and answers lookups in both directions.
// ParseLineMap turns each text line into a TLineRange, keeps every file once, and fills ByAddress
// with the index of the range that owns each address. RangeAt goes from address to line through
// that table, while RangesOfLine and NextLineWithBytes scan the ranges for a file index that
// FileIndex supplies. Paths have to pass through NormalPath on both sides, or equal files would
// not compare equal.
bool Hex4(std::string_view text, uint16_t& value) {
    if (text.size() != 4) return false;
    unsigned v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + unsigned(d);
    }
    value = uint16_t(v);
    return true;
}

// "FFFF LLLL LINE PATH" into a range and its path.
bool ParseRange(std::string_view line, TLineRange& range, std::string& path) {
    // The length test makes the fixed positions 4 and 9 safe to read before the fields are parsed.
    if (line.size() < 12 || line[4] != ' ' || line[9] != ' ') return false;
    if (!Hex4(line.substr(0, 4), range.First) || !Hex4(line.substr(5, 4), range.Last)) return false;
    if (range.Last < range.First) return false;
    size_t at = 10, number = 0;
    // Stops once the number has nine digits, so it fits an int; a tenth digit is then found where
    // the space should be, and the line is refused.
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && number < 100000000)
        number = number * 10 + size_t(line[at++] - '0');
    if (at == 10 || number == 0 || at >= line.size() || line[at] != ' ' || at + 1 == line.size())
        return false;
    range.Line = int(number);
    path = std::string(line.substr(at + 1));
    return true;
}

} // namespace

// A relative path is taken from folder, or from the current directory when folder is empty.
// weakly_canonical resolves links in the part that exists, so the file itself need not exist; if
// it reports an error, the path is only tidied as text.
std::string NormalPath(const std::string& path, const std::string& folder) {
    std::filesystem::path p(path);
    if (p.is_relative() && !folder.empty()) p = std::filesystem::path(folder) / p;
    std::error_code ec;
    std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(p, ec), ec);
    return ec ? p.lexically_normal().string() : full.string();
}

// Builds a local map and moves it out at the end, so map is unchanged on failure. Each error
// starts with "line N:", which LoadLineMap relies on.
bool ParseLineMap(std::string_view text, const std::string& folder, TLineMap& map, std::string& error) {
    TLineMap parsed;
    parsed.ByAddress.assign(0x10000, -1);
    int number = 0;
    std::vector<int> numbers; // each range's line in the map, for messages
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number;
        if (number == 1) {
            if (line != "QEL line map 1") {
                error = "line 1: not a QEL line map (\"QEL line map 1\")";
                return false;
            }
            continue;
        }
        if (line.empty()) continue;
        TLineRange range;
        std::string path;
        if (!ParseRange(line, range, path)) {
            error = "line " + std::to_string(number) + ": not \"FIRST LAST LINE PATH\"";
            return false;
        }
        std::string normal = NormalPath(path, folder);
        auto known = std::find(parsed.Files.begin(), parsed.Files.end(), normal);
        // Taken before the push: for a new file, the end position is the index it is about to get.
        // Files and Named grow together, so one index serves both.
        range.File = int(known - parsed.Files.begin());
        if (known == parsed.Files.end()) {
            parsed.Files.push_back(normal);
            parsed.Named.push_back(path);
        }
        parsed.Ranges.push_back(range);
        numbers.push_back(number);
    }
    if (number == 0) {
        error = "line 1: not a QEL line map (\"QEL line map 1\")";
        return false;
    }
    // A later range wins its bytes over an earlier one. The ranges of one assembly cover the address
    // space a few times at most.
    uint64_t covered = 0;
    for (size_t i = 0; i < parsed.Ranges.size(); ++i) {
        const TLineRange& r = parsed.Ranges[i];
        covered += uint64_t(r.Last - r.First) + 1;
        // Tested before the range is filled in, which bounds the work that overlapping ranges can
        // cause.
        if (covered > MaxMapCoverage) {
            error = "line " + std::to_string(numbers[i]) + ": the ranges cover more than " +
                    std::to_string(MaxMapCoverage / 0x10000) + " times the address space";
            return false;
        }
        // The counter is wider than an address: with 16 bits it would wrap after 0xFFFF and a
        // range ending there would never finish.
        for (uint32_t a = r.First; a <= r.Last; ++a) parsed.ByAddress[a] = int32_t(i);
    }
    map = std::move(parsed);
    return true;
}

bool LoadLineMap(const std::string& path, TLineMap& map, std::string& error) {
    TFileData file = ReadFileBounded(path, 16u << 20);
    if (!file.Ok()) {
        error = file.Error;
        return false;
    }
    std::string folder = std::filesystem::path(NormalPath(path)).parent_path().string();
    if (!ParseLineMap(file.Data, folder, map, error)) {
        error = path + ":" + error.substr(5);
        return false;
    }
    return true;
}

// Null for an address no range covers and for a map never loaded, whose table is empty. The
// pointer is into map.Ranges and lasts only while the map is unchanged.
const TLineRange* RangeAt(const TLineMap& map, uint16_t address) {
    if (map.ByAddress.size() != 0x10000 || map.ByAddress[address] < 0) return nullptr;
    return &map.Ranges[size_t(map.ByAddress[address])];
}

int FileIndex(const TLineMap& map, const std::string& path) {
    std::string normal = NormalPath(path);
    auto it = std::find(map.Files.begin(), map.Files.end(), normal);
    if (it != map.Files.end()) return int(it - map.Files.begin());
    // Without an exact match, tries the paths as the map wrote them: "src/a.asm" matches
    // "/other/src/a.asm", but not "/other/mysrc/a.asm", because a '/' must come before the tail.
    // Absolute names and those starting with ".." are left out, and the first match wins.
    for (size_t i = 0; i < map.Named.size(); ++i) {
        std::filesystem::path named(map.Named[i]);
        std::string tail = named.lexically_normal().string();
        size_t at = normal.size() - std::min(normal.size(), tail.size());
        if (named.is_relative() && tail != "." && tail.rfind("..", 0) != 0 && at > 0 &&
            normal[at - 1] == '/' && normal.compare(at, std::string::npos, tail) == 0)
            return int(i);
    }
    return -1;
}

// One line may own several ranges, returned in map order. They include ranges whose bytes a later
// one has taken over in ByAddress.
std::vector<TLineRange> RangesOfLine(const TLineMap& map, int file, int line) {
    std::vector<TLineRange> ranges;
    for (const TLineRange& r : map.Ranges)
        if (r.File == file && r.Line == line) ranges.push_back(r);
    return ranges;
}

int NextLineWithBytes(const TLineMap& map, int file, int line) {
    int best = 0;
    for (const TLineRange& r : map.Ranges)
        if (r.File == file && r.Line >= line && (best == 0 || r.Line < best)) best = r.Line;
    return best;
}

} // namespace qel::dap
