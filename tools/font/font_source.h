// SPDX-License-Identifier: MIT
// The character generator's text source (resources/font.txt) and its translation into the FONT image:
// 8 banks x 128 codes x 8 lines, one byte per line, bits 5..0 the six dots from the left, a 0 bit lit,
// bits 7 and 6 set. Header-only so that the build tool and the tests share it without a library.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

constexpr int FontBanks = 8;
constexpr int FontCodes = 128;
constexpr int FontGlyphLines = 8;
constexpr int FontGlyphDots = 6;
constexpr int FontImageSize = FontBanks * FontCodes * FontGlyphLines;

using TFontImage = std::array<uint8_t, FontImageSize>;

struct TFontParseResult {
    TFontImage Image{};
    std::string Error; // "file:line: message"; empty when the source is good
};

namespace font_source_detail {

inline std::optional<int> ParseNumber(std::string_view s) {
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    int value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

inline std::string_view NextWord(std::string_view& s) {
    size_t start = s.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        s = {};
        return {};
    }
    size_t end = s.find_first_of(" \t", start);
    std::string_view word = s.substr(start, end == std::string_view::npos ? s.npos : end - start);
    s = end == std::string_view::npos ? std::string_view{} : s.substr(end);
    return word;
}

inline std::string GlyphName(int bank, int code) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    return "bank " + std::to_string(bank) + " code 0x" + Hex[code >> 4] + Hex[code & 15];
}

} // namespace font_source_detail

// Parses the text source. Each glyph is a header line "bank B code C  comment" (C decimal or 0x hex)
// followed by exactly 8 rows of 6 characters, '#' lit and '.' dark. Lines starting with ';' and blank
// lines between glyphs are ignored. Glyphs not listed stay blank (0xFF bytes).
inline TFontParseResult ParseFontSource(std::string_view text, std::string_view fileName) {
    using namespace font_source_detail;
    TFontParseResult result;
    result.Image.fill(0xFF);
    std::array<int, FontBanks * FontCodes> definedAt{}; // line of each glyph's header, 0 if none

    int lineNumber = 0;
    int bank = 0, code = 0, rowsRead = FontGlyphLines, headerLine = 0;
    auto fail = [&](int line, const std::string& message) {
        result.Error = std::string(fileName) + ":" + std::to_string(line) + ": " + message;
        return result;
    };

    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);

        const bool inGlyph = rowsRead < FontGlyphLines;
        if (inGlyph) {
            if (line.empty() ||
                (line.find_first_not_of("#.") != std::string_view::npos && line.size() != FontGlyphDots))
                return fail(lineNumber, GlyphName(bank, code) + " (line " + std::to_string(headerLine) +
                                            ") has " + std::to_string(rowsRead) + " rows, not 8");
            if (line.size() != FontGlyphDots || line.find_first_not_of("#.") != std::string_view::npos)
                return fail(lineNumber, GlyphName(bank, code) + ": row " + std::to_string(rowsRead + 1) +
                                            " must be 6 characters of '#' (lit) or '.' (dark)");
            uint8_t dark = 0x3F;
            for (int x = 0; x < FontGlyphDots; ++x)
                if (line[x] == '#') dark = uint8_t(dark & ~(0x20 >> x));
            result.Image[bank * FontCodes * FontGlyphLines + code * FontGlyphLines + rowsRead] = 0xC0 | dark;
            ++rowsRead;
            continue;
        }
        if (line.empty() || line[0] == ';') continue;
        if (line.find_first_not_of("#.") == std::string_view::npos)
            return fail(lineNumber, "glyph row outside a glyph (the glyph on line " +
                                        std::to_string(headerLine) + " already has 8 rows)");

        std::string_view rest = line;
        std::string_view w1 = NextWord(rest), w2 = NextWord(rest), w3 = NextWord(rest), w4 = NextWord(rest);
        std::optional<int> b = ParseNumber(w2), c = ParseNumber(w4);
        if (w1 != "bank" || w3 != "code" || !b || !c)
            return fail(lineNumber,
                        "expected a glyph header \"bank B code C\", found \"" + std::string(line) + "\"");
        if (*b < 0 || *b >= FontBanks) return fail(lineNumber, "bank " + std::string(w2) + " is not 0-7");
        if (*c < 0 || *c >= FontCodes) return fail(lineNumber, "code " + std::string(w4) + " is not 0-127");
        bank = *b;
        code = *c;
        int& previous = definedAt[bank * FontCodes + code];
        if (previous)
            return fail(lineNumber,
                        GlyphName(bank, code) + " is already defined on line " + std::to_string(previous));
        previous = lineNumber;
        headerLine = lineNumber;
        rowsRead = 0;
    }
    if (rowsRead < FontGlyphLines)
        return fail(headerLine, GlyphName(bank, code) + " has " + std::to_string(rowsRead) + " rows, not 8");

    for (int line = 0; line < FontGlyphLines; ++line)
        if (result.Image[line] != 0xFF)
            return fail(definedAt[0],
                        "bank 0 code 0x00 must be blank: the screen shows attribute codes with it");
    return result;
}

} // namespace qel
