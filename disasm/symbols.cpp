// SPDX-License-Identifier: MIT
#include "disasm/symbols.h"

#include "util/file_read.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

namespace qel::assembler {
namespace {

// Writes a table of names and values as symbol file text, reads such text back, and picks one name
// per address for display. LoadSymbolFile reads a file within this size limit and hands its text
// to ParseSymbolFile, which cuts it into lines and fields and checks them with the helpers below.
// What is read gathers in locals and reaches the caller only after the last line passes.
// TNoCaseLess orders tables and name sets alike, so lookups, duplicate checks and sorting ignore
// case.
constexpr size_t MaxSymbolFileBytes = 16u << 20;

bool IsNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '?' || c == '@';
}
bool IsNameChar(char c) { return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

bool IsName(std::string_view s) {
    return !s.empty() && IsNameStart(s[0]) &&
           std::all_of(s.begin(), s.end(), [](char c) { return IsNameChar(c) || c == '.'; });
}

// One or more hex digits with an optional H, at most FFFF.
std::optional<uint16_t> ParseAddress(std::string_view s) {
    // Only one H is dropped: 1AH reads as 1A, a lone H leaves nothing and is refused, and 1HH
    // fails on the H that remains.
    if (!s.empty() && (s.back() == 'H' || s.back() == 'h')) s.remove_suffix(1);
    if (s.empty()) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        v = v * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(c))
                                  ? c - '0'
                                  : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
        // Checked after each digit, so v never passes FFFFF and a long string cannot wrap round to
        // a valid address. Leading zeros do no harm: 000012 is 12.
        if (v > 0xFFFF) return std::nullopt;
    }
    return uint16_t(v);
}

// 'text', at most 60 characters of it.
std::string Quoted(std::string_view text) {
    std::string q = "'";
    q.append(text.substr(0, 60));
    q += '\'';
    return q;
}

// The fields are views into line, so they hold only while its text does.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t from = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        // Without this test, blanks at the end of a line would add an empty field and spoil the
        // count ParseSymbolFile checks.
        if (i > from) fields.push_back(line.substr(from, i - from));
    }
    return fields;
}

} // namespace

// Names that differ only in case are equivalent keys. Folding to upper case puts '_' after the
// letters.
bool TNoCaseLess::operator()(std::string_view a, std::string_view b) const {
    // ASCII only, as names are: faster than the locale's toupper, and the same for every name.
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
        return static_cast<unsigned char>(upper(x)) < static_cast<unsigned char>(upper(y));
    });
}

std::string FormatSymbolFile(const TSymbolTable& symbols, std::string_view sourceName,
                             const TNameSet* constants) {
    std::vector<std::pair<uint16_t, const std::string*>> rows;
    // The range is tested before the value is narrowed, or 10000 hex would be listed as address
    // 0000. The rows point at the table's own keys.
    for (const auto& [name, value] : symbols)
        if (value >= 0 && value <= 0xFFFF) rows.emplace_back(uint16_t(value), &name);
    // The table is in name order already; a stable sort by address keeps it within an address.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    if (!sourceName.empty())
        out += "; symbols of " + std::string(sourceName) + ": NAME HEXADDR, by address" +
               (constants ? "; EQU marks a number\n" : "\n");
    for (const auto& [address, name] : rows) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " %04X", unsigned(address));
        out += *name + hex + (constants && constants->count(*name) ? " EQU\n" : "\n");
    }
    return out;
}

bool ParseSymbolFile(std::string_view text, std::string_view fileName, TSymbolTable& table,
                     std::string& error, TNameSet* constants) {
    TSymbolTable read;
    TNameSet numbers;
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        // A last line without a newline ends at the text's end; pos then passes the size and the
        // loop stops.
        size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        std::string_view content = line.substr(0, std::min(line.find(';'), line.find('#')));
        std::vector<std::string_view> fields = Fields(content);
        if (fields.empty()) continue;
        auto fail = [&](const std::string& why) {
            error = std::string(fileName) + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        bool constant = fields.size() == 3 && (fields[2] == "EQU" || fields[2] == "equ");
        if (fields.size() != 2 && !constant)
            return fail("expected NAME HEXADDR [EQU], found " + Quoted(content));
        if (!IsName(fields[0])) return fail(Quoted(fields[0]) + " is not a name");
        std::optional<uint16_t> address = ParseAddress(fields[1]);
        if (!address) return fail(Quoted(fields[1]) + " is not a hex address (0..FFFF)");
        // The first entry stays and emplace reports the clash, even when both lines give the same
        // address: Loop 10 and LOOP 10 are refused.
        if (!read.emplace(std::string(fields[0]), *address).second)
            return fail(Quoted(fields[0]) + " is defined twice");
        if (constant) numbers.emplace(fields[0]);
    }
    table = std::move(read);
    if (constants) *constants = std::move(numbers);
    return true;
}

bool LoadSymbolFile(const std::string& path, TSymbolTable& table, std::string& error, TNameSet* constants) {
    TFileData file = ReadFileBounded(path, MaxSymbolFileBytes);
    if (!file.Ok()) {
        error = "cannot read the symbol file " + file.Error;
        return false;
    }
    return ParseSymbolFile(file.Data, path, table, error, constants);
}

std::string SymbolFileFor(const std::string& rkpPath) {
    // Only the last extension is replaced; a name without one gains .sym.
    return std::filesystem::path(rkpPath).replace_extension(".sym").string();
}

TAddressNames NamesByAddress(const TSymbolTable& symbols, const TNameSet* constants) {
    TAddressNames names;
    // The table runs in name order and emplace keeps the entry already there, so of LOOP and AGAIN
    // at 0100, AGAIN stays.
    for (const auto& [name, value] : symbols)
        if (value >= 0 && value <= 0xFFFF && !(constants && constants->count(name)))
            names.emplace(uint16_t(value), name);
    return names;
}

} // namespace qel::assembler
