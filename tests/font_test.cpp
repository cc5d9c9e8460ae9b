// SPDX-License-Identifier: MIT
// The built-in character generator (FontResource, made from resources/font.txt by qel-mkfont) and the
// text-source parser behind it.
#include "resources/resources.h"
#include "tools/font/font_source.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

// Each bank takes 1024 bytes and each code 8, one per row. A clear bit is a lit dot, with bit 5 as
// column 0 and bit 0 as column 5. The index is unchecked, and an x above 5 shifts the mask to
// zero, which would count as lit.
bool Lit(std::span<const uint8_t> font, int bank, int code, int x, int y) {
    return !(font[bank * 1024 + code * 8 + y] & (0x20 >> x));
}

// Each bool adds 0 or 1, so a full row gives 6.
int LitInRow(std::span<const uint8_t> font, int bank, int code, int y) {
    int n = 0;
    for (int x = 0; x < 6; ++x) n += Lit(font, bank, code, x, y);
    return n;
}

// A full column gives 8.
int LitInColumn(std::span<const uint8_t> font, int bank, int code, int x) {
    int n = 0;
    for (int y = 0; y < 8; ++y) n += Lit(font, bank, code, x, y);
    return n;
}

TEST(FontResource, IsAFullImageWithTheUnusedBitsSet) {
    std::span<const uint8_t> font = FontResource();
    // 8 banks of 128 codes of 8 rows; asserted first because the loops below index the span
    // without checks.
    ASSERT_EQ(font.size(), 8192u);
    for (size_t i = 0; i < font.size(); ++i) ASSERT_EQ(font[i] & 0xC0, 0xC0) << "byte " << i;
    for (int y = 0; y < 8; ++y) EXPECT_EQ(font[y], 0xFF) << "bank 0 code 0 must be blank";
}

TEST(FontResource, LettersSitOnRowsOneToSixAndLeaveTheLastColumnDark) {
    std::span<const uint8_t> font = FontResource();
    // Comparing the two bools checks both ways: rows 1 to 6 must each have a dot, rows 0 and 7
    // none.
    for (int y = 0; y < 8; ++y) EXPECT_EQ(LitInRow(font, 0, 'A', y) > 0, y >= 1 && y <= 6) << "row " << y;
    // Text in bank 0 (ASCII) and bank 1 (Cyrillic) keeps column 5 as the gap between characters.
    for (int code = 0x21; code < 0x7F; ++code)
        EXPECT_EQ(LitInColumn(font, 0, code, 5), 0) << "bank 0 " << code;
    // Starts at 0x40 because lower codes hold line graphics that reach column 5, such as the
    // horizontal line at 0x00.
    for (int code = 0x40; code < 0x80; ++code)
        EXPECT_EQ(LitInColumn(font, 1, code, 5), 0) << "bank 1 " << code;
    EXPECT_GT(LitInRow(font, 1, 0x33, 0), 0) << "capital IO has its diaeresis";
    EXPECT_GT(LitInRow(font, 0, 'g', 7), 0) << "descender on row 7";
}

TEST(FontResource, LinesAndBlocksFillTheCell) {
    std::span<const uint8_t> font = FontResource();
    EXPECT_EQ(LitInRow(font, 1, 0x00, 3), 6) << "horizontal line";
    EXPECT_EQ(LitInColumn(font, 1, 0x01, 2), 8) << "vertical line";
    // A row holds at most 6 dots, so a sum of 12 needs both rows full.
    EXPECT_EQ(LitInRow(font, 1, 0x20, 2) + LitInRow(font, 1, 0x20, 4), 12) << "double horizontal line";
    // Four dots match columns 2 to 5, from the vertical line's column to the edge.
    EXPECT_EQ(LitInRow(font, 1, 0x02, 3), 4) << "corner down and right reaches the right edge";
    struct {
        int Bank, Code;
    } fullBlocks[] = {{1, 0x0D}, {0, 0x7F}};
    for (auto [bank, code] : fullBlocks)
        for (int y = 0; y < 8; ++y) EXPECT_EQ(LitInRow(font, bank, code, y), 6) << "full block " << code;
    for (int y = 0; y < 8; ++y) EXPECT_EQ(LitInRow(font, 1, 0x0B, y), y < 4 ? 6 : 0) << "upper half block";
}

TEST(FontSource, GlyphRowsBecomeDarkBits) {
    TFontParseResult r = ParseFontSource("; a comment\n"
                                         "bank 2 code 0x41  test\n"
                                         "#.....\n.....#\n######\n......\n......\n......\n......\n#.#.#.\n",
                                         "t.txt");
    ASSERT_EQ(r.Error, "");
    const int at = 2 * 1024 + 0x41 * 8;
    // Each '#' clears its bit in 0xFF: column 0 clears 0x20, giving 0xDF. The last row clears
    // 0x20, 0x08 and 0x02, giving 0xD5.
    EXPECT_EQ(r.Image[at + 0], 0xDF);
    EXPECT_EQ(r.Image[at + 1], 0xFE);
    EXPECT_EQ(r.Image[at + 2], 0xC0);
    EXPECT_EQ(r.Image[at + 3], 0xFF);
    EXPECT_EQ(r.Image[at + 7], 0xD5);
    // The bytes just before and after the glyph belong to codes 0x40 and 0x42, so a spill either
    // way shows.
    EXPECT_EQ(r.Image[at - 1], 0xFF) << "glyphs not listed are blank";
    EXPECT_EQ(r.Image[at + 8], 0xFF);
}

struct TBadSource {
    // Borrowed pointer: the string behind it must outlive the tests, as the namespace-scope ones
    // below do.
    const char* Text;
    const char* ErrorStart; // the error names the file and the offending line
};

class FontSourceErrors : public testing::TestWithParam<TBadSource> {};

// One row short of a glyph, so each case supplies its own eighth row or leaves it out.
constexpr const char* Rows7 = "......\n......\n......\n......\n......\n......\n......\n";

TEST_P(FontSourceErrors, NameTheLine) {
    TFontParseResult r = ParseFontSource(GetParam().Text, "t.txt");
    // Searching back from position 0 can match only there, making this a prefix test; an empty
    // error fails it too.
    EXPECT_EQ(r.Error.rfind(GetParam().ErrorStart, 0), 0u) << r.Error;
}

const std::string ShortRow = std::string("bank 1 code 5\n......\n.....\n") + Rows7;
const std::string BadDot = std::string("\nbank 1 code 5\n") + Rows7 + "..x...\n";
const std::string TooFewRows = std::string("bank 1 code 5\n") + Rows7 + "bank 1 code 6\n";
const std::string TooFewAtEnd = std::string("; x\nbank 1 code 5\n") + Rows7;
const std::string ExtraRow = std::string("bank 1 code 5\n") + Rows7 + "......\n......\n";
const std::string Bank8 = std::string("bank 8 code 5\n") + Rows7 + "......\n";
const std::string Code128 = std::string("bank 1 code 0x80\n") + Rows7 + "......\n";
// 5 and 0x05 are the same code, so duplicates are matched by value, not spelling.
const std::string Duplicate = std::string("bank 1 code 5\n") + Rows7 + "......\nbank 1 code 0x05\n" + Rows7;
const std::string NotBlank = std::string("bank 0 code 0\n") + Rows7 + "#.....\n";
const std::string NoHeader = "bank one code 5\n";

INSTANTIATE_TEST_SUITE_P(
    Malformed, FontSourceErrors,
    testing::Values(TBadSource{ShortRow.c_str(), "t.txt:3: bank 1 code 0x05: row 2"},
                    TBadSource{BadDot.c_str(), "t.txt:10: bank 1 code 0x05: row 8"},
                    TBadSource{TooFewRows.c_str(), "t.txt:9: bank 1 code 0x05 (line 1) has 7"},
                    TBadSource{TooFewAtEnd.c_str(), "t.txt:2: bank 1 code 0x05 has 7 rows"},
                    TBadSource{ExtraRow.c_str(), "t.txt:10: glyph row outside a glyph"},
                    TBadSource{Bank8.c_str(), "t.txt:1: bank 8 is not 0-7"},
                    TBadSource{Code128.c_str(), "t.txt:1: code 0x80 is not 0-127"},
                    TBadSource{Duplicate.c_str(), "t.txt:10: bank 1 code 0x05 is already"},
                    TBadSource{NotBlank.c_str(), "t.txt:1: bank 0 code 0x00 must be blank"},
                    TBadSource{NoHeader.c_str(), "t.txt:1: expected a glyph header"}));

} // namespace
} // namespace qel
