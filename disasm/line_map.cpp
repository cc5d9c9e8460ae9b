// SPDX-License-Identifier: MIT
#include "disasm/line_map.h"

#include "util/file_read.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace qel::assembler {
namespace {

// Turns the text of a line map into a table from each 16-bit address to the source line that
// placed its byte, and answers lookups in both directions. Parsing appends one range per text line
// and stamps that range's index over the addresses it covers, so where ranges overlap the later
// one owns the byte. The address lookups read that table directly, while the lookups by file and
// line scan the ranges and check them against it. A file index must therefore be obtained from the
// same map it is used with.
constexpr size_t MaxLineMapBytes = 64u << 20;
constexpr std::string_view Header = "QEL line map 1";

// Four upper-case hex digits.
std::optional<uint16_t> Hex4(std::string_view s) {
    if (s.size() != 4) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v * 16 + uint32_t(d);
    }
    return uint16_t(v);
}

// A decimal line number from 1 up.
std::optional<int> LineNumber(std::string_view s) {
    // Nine digits at most keep the value within a 32-bit int; rejecting a leading 0 excludes both
    // zero itself and padded forms such as 012.
    if (s.empty() || s.size() > 9 || s[0] == '0' || s.find_first_not_of("0123456789") != s.npos)
        return std::nullopt;
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Splits off the field up to the next space; the rest after that one space.
std::string_view Field(std::string_view& rest) {
    size_t space = rest.find(' ');
    std::string_view field = rest.substr(0, space);
    // Exactly one space is dropped, so two spaces in a row yield an empty field, which the hex and
    // number checks then reject.
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    return field;
}

// One line "FFFF LLLL LINE PATH"; an empty string, or why it is malformed.
std::string ParseRange(std::string_view line, TLineRange& range, std::string_view& path) {
    std::string_view rest = line;
    std::optional<uint16_t> first = Hex4(Field(rest));
    std::optional<uint16_t> last = Hex4(Field(rest));
    if (!first || !last) return "expected 'FFFF LLLL LINE PATH' with four upper-case hex digits";
    if (*last < *first) return "the range ends before it starts";
    std::optional<int> number = LineNumber(Field(rest));
    if (!number) return "the line number is not a decimal number from 1 up";
    if (rest.empty()) return "no source file named";
    range.First = *first;
    range.Last = *last;
    range.Line = *number;
    // The path is everything after the third space, so it may contain spaces itself.
    path = rest;
    return {};
}

bool EndsAtFolder(std::string_view whole, std::string_view tail) {
    // The tail must begin right after a separator: src/a.asm ends at a.asm, but src/ba.asm does
    // not. Equal strings give false.
    if (tail.empty() || whole.size() <= tail.size() || !whole.ends_with(tail)) return false;
    char before = whole[whole.size() - tail.size() - 1];
    return before == '/' || before == '\\';
}

} // namespace

bool ParseLineMap(std::string_view text, std::string_view fileName, TLineMap& map, std::string& error) {
    // Parsing fills a local map, so a failure at any line leaves the caller's map as it was.
    TLineMap read;
    read.RangeAt.assign(0x10000, -1);
    size_t at = 0;
    for (int number = 1; at < text.size(); ++number) {
        size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? end : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto fail = [&](std::string_view why) {
            error = std::string(fileName) + ":" + std::to_string(number) + ": " + std::string(why);
            return false;
        };
        if (number == 1) {
            if (line != Header)
                return fail("not a line map (the first line is not '" + std::string(Header) + "')");
            continue;
        }
        TLineRange range;
        std::string_view path;
        if (std::string why = ParseRange(line, range, path); !why.empty()) return fail(why);
        auto known = std::find(read.Files.begin(), read.Files.end(), path);
        // Taken before the append, which may invalidate the iterator; for a new path this is the
        // old size, the index the path is about to get.
        range.File = uint32_t(known - read.Files.begin());
        if (known == read.Files.end()) read.Files.emplace_back(path);
        int32_t index = int32_t(read.Ranges.size());
        read.Ranges.push_back(range);
        // The sum is computed wider than 16 bits, so a Last of FFFF ends the fill at 0x10000, the
        // table's end.
        std::fill(read.RangeAt.begin() + range.First, read.RangeAt.begin() + range.Last + 1, index);
    }
    if (text.substr(0, Header.size()) != Header) {
        error = std::string(fileName) + ":1: not a line map (the first line is not '" + std::string(Header) +
                "')";
        return false;
    }
    map = std::move(read);
    return true;
}

bool LoadLineMap(const std::string& path, TLineMap& map, std::string& error) {
    TFileData file = ReadFileBounded(path, MaxLineMapBytes);
    if (!file.Ok()) {
        error = "cannot read the line map " + file.Error;
        return false;
    }
    if (!ParseLineMap(file.Data, path, map, error)) return false;
    // Set after parsing, because a successful parse replaces the whole map, Path included.
    map.Path = path;
    return true;
}

std::string LineMapFor(const std::string& rkpPath) {
    return std::filesystem::path(rkpPath).replace_extension(".map").string();
}

std::optional<TLineRange> RangeAt(const TLineMap& map, uint16_t address) {
    // The table is empty in a map that was never parsed; -1 marks an address no range covers.
    if (map.RangeAt.empty() || map.RangeAt[address] < 0) return std::nullopt;
    return map.Ranges[size_t(map.RangeAt[address])];
}

std::optional<TSourceLine> LineAt(const TLineMap& map, uint16_t address) {
    std::optional<TLineRange> range = RangeAt(map, address);
    if (!range) return std::nullopt;
    return TSourceLine{map.Files[range->File], range->Line};
}

std::optional<uint32_t> FindMapFile(const TLineMap& map, std::string_view path) {
    for (size_t i = 0; i < map.Files.size(); ++i)
        if (map.Files[i] == path) return uint32_t(i);
    // Runs only after no exact match was found, and accepts either path being the longer one; the
    // first file in map order wins.
    for (size_t i = 0; i < map.Files.size(); ++i)
        if (EndsAtFolder(path, map.Files[i]) || EndsAtFolder(map.Files[i], path)) return uint32_t(i);
    return std::nullopt;
}

// One range can come back in pieces: if 0100-0105 is later overlapped by 0102-0103, the result is
// 0100-0101 and 0104-0105. A range wholly overwritten contributes nothing.
std::vector<TLineRange> RangesOfLine(const TLineMap& map, uint32_t file, int line) {
    std::vector<TLineRange> ranges;
    for (size_t i = 0; i < map.Ranges.size(); ++i) {
        const TLineRange& r = map.Ranges[i];
        if (r.File != file || r.Line != line) continue;
        // Only the bytes no later range placed again still come from this line.
        for (uint32_t a = r.First; a <= r.Last;) {
            while (a <= r.Last && map.RangeAt[a] != int32_t(i)) ++a;
            // The 32-bit counter can step past FFFF, which lets the loops end for a range reaching
            // the top of memory.
            uint32_t from = a;
            while (a <= r.Last && map.RangeAt[a] == int32_t(i)) ++a;
            if (a > from) ranges.push_back({uint16_t(from), uint16_t(a - 1), r.Line, r.File});
        }
    }
    return ranges;
}

// Candidates are tried in ascending order, starting with the given line itself; a line whose bytes
// were all placed again by later ranges is passed over.
std::optional<int> NextLineWithCode(const TLineMap& map, uint32_t file, int line) {
    std::vector<int> lines;
    for (const TLineRange& r : map.Ranges)
        if (r.File == file && r.Line >= line) lines.push_back(r.Line);
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    for (int l : lines)
        if (!RangesOfLine(map, file, l).empty()) return l;
    return std::nullopt;
}

} // namespace qel::assembler
