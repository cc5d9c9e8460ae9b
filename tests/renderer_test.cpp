// SPDX-License-Identifier: MIT
// The screen renderer on small fixtures: geometry and placement in the bitmap, field attributes with
// their state across scan lines and rows, blinking, the cursor and the underline line.
#include "machine/bus.h"
#include "machine/crt.h"
#include "machine/renderer.h"
#include "tests/support/device_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qel::test {
namespace {

constexpr int Dark = 0x00;
constexpr int Full = 0x3F;

// Lit dots of glyph line k of a character, 0 below the eight glyph lines.
int Glyph(int bank, int code, int k) { return k < 8 ? TestGlyphDots(bank, code, k) : 0; }

// Whether the bitmap differs from before only in the scan lines the memo says its last draw rewrote, and
// nowhere when no frame was drawn since drawsBefore.
::testing::AssertionResult ChangedOnlyInTheBand(const std::vector<uint8_t>& before, uint32_t drawsBefore,
                                                const TMachine& m) {
    const TFrameMemo& memo = m.FrameMemo;
    const bool drawn = memo.Draws != drawsBefore;
    for (int y = 0; y < ScreenHeight; ++y) {
        const bool inBand = drawn && y >= memo.ChangedFirstLine && y <= memo.ChangedLastLine;
        const size_t at = size_t(y) * ScreenStride;
        if (!inBand && !std::equal(before.begin() + long(at), before.begin() + long(at + ScreenStride),
                                   m.ScreenBitmap.begin() + long(at)))
            return ::testing::AssertionFailure()
                   << "scan line " << y << " changed outside the band " << (drawn ? memo.ChangedFirstLine : 1)
                   << "-" << (drawn ? memo.ChangedLastLine : 0);
    }
    return ::testing::AssertionSuccess();
}

class RendererTest : public ::testing::Test {
  protected:
    std::unique_ptr<TMachine> M = std::make_unique<TMachine>();
    int Frames = 0; // frames the renderer reported drawn
    int Chars = 0;
    int Lines = 0;
    int Top = 0;

    void SetUp() override { FillTestFont(*M); }
    void Render(int frames = 1) {
        for (int i = 0; i < frames; ++i) Frames += RenderScreen(*M);
    }

    // Reset and Start Display with the geometry in natural units.
    void Start(int chars, int rows, int lines, int underline, int cursorFormat) {
        StartDisplay(*M, uint8_t(chars - 1), uint8_t(rows - 1), uint8_t((underline - 1) << 4 | (lines - 1)),
                     uint8_t(cursorFormat << 4));
        Chars = chars;
        Lines = lines;
        Top = (ScreenHeight - rows * lines) / 2;
    }
    void Put(int row, int column, uint8_t code) { PutCode(*M, Chars, row, column, code); }
    void PutText(int row, int column, const char* text) {
        for (; *text; ++text) Put(row, column++, uint8_t(*text));
    }
    void LoadCursor(uint8_t column, uint8_t row) {
        WriteCrtCommand(*M, 0x80);
        WriteCrtParameters(*M, {column, row});
    }
    // Lit dots of cell p on scan line k of character row j.
    int Cell(int j, int k, int p) const { return CellDots(*M, Top + j * Lines + k, p); }
};

TEST_F(RendererTest, DrawsNothingBeforeTheFirstStartDisplay) {
    WriteCrtCommand(*M, 0x00);
    WriteCrtParameters(*M, {0x4D, 0x1D, 0x99, 0xD9});
    WriteCrtCommand(*M, 0xA0);
    Render(3);
    EXPECT_EQ(M->FrameCounter, 0u);
    EXPECT_EQ(Frames, 0);
    EXPECT_FALSE(M->Crt.InterruptRequest);
    for (int y = 0; y < ScreenHeight; ++y) ASSERT_TRUE(LineIsWhite(*M, y)) << y;
}

TEST_F(RendererTest, StoppedDisplayKeepsTheLastFrameAndRaisesNoInterrupt) {
    Start(78, 30, 10, 10, 1);
    PutText(0, 0, "AB");
    Render();
    EXPECT_EQ(M->FrameCounter, 2u);
    EXPECT_EQ(Frames, 1);
    EXPECT_EQ(ReadMemory(*M, 0xD801), 0x64); // IE, IR, VE; the read clears IR
    auto before = M->ScreenBitmap;
    WriteCrtCommand(*M, 0x40);
    PutText(0, 0, "XY");
    Render(2);
    EXPECT_EQ(M->FrameCounter, 2u);
    EXPECT_EQ(Frames, 1);
    EXPECT_FALSE(M->Crt.InterruptRequest);
    EXPECT_TRUE(M->ScreenBitmap == before);
}

TEST_F(RendererTest, DrawnFramesRaiseTheInterruptRequestOnlyWhileEnabled) {
    Start(78, 30, 10, 10, 1);
    Render();
    EXPECT_TRUE(M->Crt.InterruptRequest);
    ReadMemory(*M, 0xD801);
    WriteCrtCommand(*M, 0xC0);
    Render();
    EXPECT_FALSE(M->Crt.InterruptRequest);
    EXPECT_EQ(M->FrameCounter, 4u);
    EXPECT_EQ(Frames, 2);
}

TEST_F(RendererTest, MonitorGeometryCentresThirtyRowsWithWhiteBands) {
    StartMonitorDisplay(*M);
    Chars = 78;
    Lines = 10;
    Top = 5;
    Put(0, 0, 0x41);
    Put(29, 77, 0x5A);
    Put(1, 0, 0x00);
    Render();
    for (int y = 0; y < ScreenHeight; ++y) {
        if (y < 5 || y >= 305) {
            EXPECT_TRUE(LineIsWhite(*M, y)) << y;
        } else {
            EXPECT_TRUE(LineIsDarkFrom(*M, y, 468)) << y;
        }
    }
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(Cell(0, k, 0), Glyph(0, 0x41, k)) << k;
        EXPECT_EQ(Cell(29, k, 77), Glyph(0, 0x5A, k)) << k;
        EXPECT_EQ(Cell(1, k, 0), Dark) << k;
    }
    // The lit dots of 'A' are grey and the dark ones black; bits 7-6 of the glyph bytes are ignored.
    const uint8_t* row1 = &M->ScreenBitmap[(5 + 1) * ScreenStride];
    EXPECT_EQ(row1[0], 0x80); // 'A' line 1: bit 6 of 0x41 set, three dots at the left
    EXPECT_EQ(row1[1], 0x80);
    EXPECT_EQ(row1[2], 0x80);
    EXPECT_EQ(row1[3 * 3], 0x00);
}

struct TGeometryCase {
    const char* Name;
    int Chars, Rows, Lines;
    int Top; // the scan line of row 0
};

class RendererGeometryTest : public ::testing::TestWithParam<TGeometryCase> {};

// Every cell the bitmap can show holds the right glyph line, the area right of the characters is dark,
// and the scan lines outside the band stay white; screen memory advances by CharsPerRow per row even
// where the bitmap shows only 80 cells, and scan lines outside 0-309 are left out.
TEST_P(RendererGeometryTest, LaysTheRowsOutInTheBand) {
    const TGeometryCase& g = GetParam();
    auto m = std::make_unique<TMachine>();
    FillTestFont(*m);
    auto code = [](int j, int p) { return uint8_t(0x20 + (j * 7 + p) % 0x5F); };
    for (int j = 0; j < g.Rows; ++j)
        for (int p = 0; p < g.Chars; ++p) PutCode(*m, g.Chars, j, p, code(j, p));
    StartDisplay(*m, uint8_t(g.Chars - 1), uint8_t(g.Rows - 1), uint8_t(0xF0 | (g.Lines - 1)), 0x30);
    RenderScreen(*m);
    const int shown = g.Chars < 80 ? g.Chars : 80;
    for (int y = 0; y < ScreenHeight; ++y) {
        int offset = y - g.Top;
        if (offset < 0 || offset >= g.Rows * g.Lines) {
            ASSERT_TRUE(LineIsWhite(*m, y)) << y;
            continue;
        }
        int j = offset / g.Lines, k = offset % g.Lines;
        for (int p = 0; p < shown; ++p)
            ASSERT_EQ(CellDots(*m, y, p), Glyph(0, code(j, p), k)) << "y " << y << " p " << p;
        ASSERT_TRUE(LineIsDarkFrom(*m, y, shown * 6)) << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bands, RendererGeometryTest,
    ::testing::Values(TGeometryCase{"Monitor", 78, 30, 10, 5}, TGeometryCase{"FullHeight", 80, 31, 10, 0},
                      TGeometryCase{"TwentyNineByNine", 64, 29, 9, 24},
                      TGeometryCase{"OneLine", 1, 1, 1, 154}, TGeometryCase{"OddOverflow", 20, 1, 16, 147},
                      TGeometryCase{"OddTall", 30, 63, 5, -2}, TGeometryCase{"Tallest", 50, 64, 16, -357},
                      TGeometryCase{"WidestRows", 128, 20, 8, 75}, TGeometryCase{"EightyOne", 81, 30, 10, 5}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(RendererTest, ZeroGeometryDrawsNothingButCountsTheFrame) {
    WriteCrtCommand(*M, 0x20);
    Render();
    EXPECT_EQ(M->FrameCounter, 2u);
    EXPECT_EQ(Frames, 1);
    EXPECT_TRUE(M->Crt.InterruptRequest);
    for (int y = 0; y < ScreenHeight; ++y) ASSERT_TRUE(LineIsWhite(*M, y)) << y;
}

TEST_F(RendererTest, SmallerFrameLeavesTheOldPictureOutsideItsBand) {
    Start(80, 31, 10, 10, 3);
    for (int j = 0; j < 31; ++j) Put(j, 0, 0x41);
    Render();
    auto before = M->ScreenBitmap;
    // A Reset while the display runs: 29 rows of 9 lines, band 24-284.
    WriteCrtCommand(*M, 0x00);
    WriteCrtParameters(*M, {0x4F, 0x1C, 0x98, 0x30});
    Render();
    for (int y = 0; y < ScreenHeight; ++y) {
        bool same = std::equal(before.begin() + y * ScreenStride, before.begin() + (y + 1) * ScreenStride,
                               M->ScreenBitmap.begin() + y * ScreenStride);
        if (y < 24 || y >= 285) { EXPECT_TRUE(same) << y; }
    }
    EXPECT_EQ(CellDots(*M, 24 + 1, 0), Glyph(0, 0x41, 1));
}

TEST_F(RendererTest, AttributeAndEndCodesShowAsBlankCellsWithoutAttributes) {
    Start(78, 30, 10, 10, 3);
    const uint8_t codes[] = {0x00, 0xB3, 0xA0, 0x90, 0x82, 0xBF, 0xC0, 0xF1, 0xFF, 0x80};
    for (int p = 0; p < 10; ++p) Put(0, p, codes[p]);
    Render();
    for (int k = 0; k < 10; ++k)
        for (int p = 0; p < 10; ++p) EXPECT_EQ(Cell(0, k, p), Dark) << "line " << k << " cell " << p;
}

TEST_F(RendererTest, FieldAttributeSelectsTheBank) {
    Start(78, 30, 10, 16, 3);
    // 1 0 U R GPA1 GPA0 B H: the bank is 4 H + 2 GPA1 + GPA0.
    for (int bank = 0; bank < 8; ++bank) {
        uint8_t attribute = uint8_t(0x80 | (bank & 3) << 2 | bank >> 2);
        Put(bank, 0, attribute);
        Put(bank, 1, 0x55);
    }
    Render();
    for (int bank = 0; bank < 8; ++bank)
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(Cell(bank, k, 1), Glyph(bank, 0x55, k)) << "bank " << bank << " line " << k;
}

TEST_F(RendererTest, TwelveLineRowsAreDarkBelowTheGlyphUnlessReversed) {
    Start(78, 20, 12, 16, 3);
    Put(0, 0, 0x80);
    Put(0, 1, 0x41);
    Put(0, 2, 0x90);
    Put(0, 3, 0x41);
    Render();
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(Cell(0, k, 1), Glyph(0, 0x41, k)) << k;
        EXPECT_EQ(Cell(0, k, 3), Glyph(0, 0x41, k) ^ Full) << k;
    }
}

// The 8275 quirk: cells before a row's first attribute code take on scan line 0 the state the previous
// row ended with, and on the other scan lines the state their own row ends with.
TEST_F(RendererTest, ReverseFieldStartedMidRowReachesBackOnLowerScanLines) {
    Start(78, 30, 10, 16, 3);
    for (int j = 0; j < 4; ++j)
        for (int p = 0; p < 78; ++p) Put(j, p, uint8_t(0x41 + p % 20));
    Put(0, 10, 0x90);
    Put(2, 5, 0xF1);
    Render();
    auto normal = [](int p, int k) { return Glyph(0, 0x41 + p % 20, k); };
    auto reversed = [&](int p, int k) { return normal(p, k) ^ Full; };
    for (int k = 0; k < 10; ++k) {
        for (int p = 0; p < 78; ++p) {
            SCOPED_TRACE(::testing::Message() << "line " << k << " cell " << p);
            // Row 0: the frame starts with the state cleared.
            if (p < 10)
                EXPECT_EQ(Cell(0, k, p), k == 0 ? normal(p, k) : reversed(p, k));
            else if (p == 10)
                EXPECT_EQ(Cell(0, k, p), Dark);
            else
                EXPECT_EQ(Cell(0, k, p), reversed(p, k));
            // Row 1 has no codes: reversed throughout.
            EXPECT_EQ(Cell(1, k, p), reversed(p, k));
            // Row 2: 0xF1 in the reversed field ends it and shows blank, the row goes on.
            if (p < 5)
                EXPECT_EQ(Cell(2, k, p), k == 0 ? reversed(p, k) : normal(p, k));
            else if (p == 5)
                EXPECT_EQ(Cell(2, k, p), Dark);
            else
                EXPECT_EQ(Cell(2, k, p), normal(p, k));
            EXPECT_EQ(Cell(3, k, p), normal(p, k));
        }
    }
}

TEST_F(RendererTest, FieldStateStartsClearedInEveryFrame) {
    Start(78, 30, 10, 16, 3);
    Put(0, 0, 0x41);
    Put(29, 77, 0x90);
    Render(2);
    EXPECT_EQ(Cell(0, 0, 0), Glyph(0, 0x41, 0));
    EXPECT_EQ(Cell(0, 3, 0), Glyph(0, 0x41, 3));
}

// Codes past the 80th cell are not shown, but their attributes still carry into the next row.
TEST_F(RendererTest, AttributesBeyondTheEightiethCellStillTakeEffect) {
    Start(128, 20, 8, 16, 3);
    Put(0, 0, 0x41);
    Put(0, 100, 0x90);
    Put(1, 0, 0x41);
    Render();
    EXPECT_EQ(Cell(0, 0, 0), Glyph(0, 0x41, 0));
    EXPECT_EQ(Cell(0, 3, 0), Glyph(0, 0x41, 3) ^ Full);
    EXPECT_EQ(Cell(1, 0, 0), Glyph(0, 0x41, 0) ^ Full);
    EXPECT_EQ(Cell(1, 3, 0), Glyph(0, 0x41, 3) ^ Full);
}

struct TBlinkCase {
    int Frame;
    bool Visible;
};

// A blinking field is blank in frames 1-15, shown in 16-31, blank in 32-47; blank but reversed is lit.
TEST_F(RendererTest, BlinkingFieldsFollowBitFiveOfTheFrameCounter) {
    Start(78, 30, 10, 10, 3);
    Put(0, 0, 0x82);
    Put(0, 1, 0x41);
    Put(0, 2, 0x92);
    Put(0, 3, 0x41);
    Put(0, 4, 0xA2); // blinking and underlined: blank takes the underline away too
    Put(0, 5, 0x41);
    const TBlinkCase cases[] = {{1, false}, {2, false},  {15, false}, {16, true},
                                {31, true}, {32, false}, {47, false}, {48, true}};
    int drawn = 0;
    for (const TBlinkCase& c : cases) {
        Render(c.Frame - drawn);
        drawn = c.Frame;
        for (int k = 0; k < 10; ++k) {
            SCOPED_TRACE(::testing::Message() << "frame " << c.Frame << " line " << k);
            int glyph = Glyph(0, 0x41, k);
            EXPECT_EQ(Cell(0, k, 1), c.Visible ? glyph : Dark);
            EXPECT_EQ(Cell(0, k, 3), c.Visible ? glyph ^ Full : Full);
            EXPECT_EQ(Cell(0, k, 5), c.Visible ? (k == 9 ? Full : glyph) : Dark);
        }
    }
}

struct TUnderlineCase {
    int Placement;
    int Lines;
    int LitLine; // -1: no underline drawn
};

class RendererUnderlineTest : public RendererTest, public ::testing::WithParamInterface<TUnderlineCase> {};

// The underlined field and the underline cursor share scan line UnderlinePlacement - 1.
TEST_P(RendererUnderlineTest, DrawsFieldAndCursorUnderlineOnTheSameLine) {
    const TUnderlineCase& u = GetParam();
    Start(78, 20, u.Lines, u.Placement, 3);
    Put(2, 0, 0xA0);
    Put(2, 1, 0x41);
    Put(2, 2, 0xB0); // underlined and reversed: the underline line is dark
    Put(2, 3, 0x41);
    Put(2, 4, 0x80);
    Put(2, 5, 0x42);
    Put(2, 6, 0x43);
    LoadCursor(6, 2); // on cell 5
    Render();
    for (int k = 0; k < u.Lines; ++k) {
        SCOPED_TRACE(::testing::Message() << "line " << k);
        bool underline = k == u.LitLine;
        EXPECT_EQ(Cell(2, k, 1), underline ? Full : Glyph(0, 0x41, k));
        EXPECT_EQ(Cell(2, k, 3), underline ? Dark : Glyph(0, 0x41, k) ^ Full);
        EXPECT_EQ(Cell(2, k, 5), underline ? Full : Glyph(0, 0x42, k));
        EXPECT_EQ(Cell(2, k, 6), Glyph(0, 0x43, k));
    }
}

INSTANTIATE_TEST_SUITE_P(Placements, RendererUnderlineTest,
                         ::testing::Values(TUnderlineCase{10, 10, 9}, TUnderlineCase{9, 10, 8},
                                           TUnderlineCase{11, 10, -1}, TUnderlineCase{1, 10, 0},
                                           TUnderlineCase{12, 12, 11}, TUnderlineCase{16, 10, -1}));

struct TCursorCase {
    int Format;
    int Frame;
    bool Shown;
};

class RendererCursorTest : public RendererTest, public ::testing::WithParamInterface<TCursorCase> {};

// Loaded as column 5, row 3 the cursor sits on cell 4 of row 3; the blinking formats show it in frames
// 1-7, 16-23, 32-39 and so on.
TEST_P(RendererCursorTest, ShowsEachFormatInItsPhases) {
    const TCursorCase& c = GetParam();
    Start(78, 30, 10, 10, c.Format);
    for (int j = 2; j < 5; ++j)
        for (int p = 3; p < 6; ++p) Put(j, p, 0x41);
    LoadCursor(5, 3);
    Render(c.Frame);
    const bool block = c.Format == 0 || c.Format == 2;
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(::testing::Message() << "line " << k);
        int glyph = Glyph(0, 0x41, k);
        int expected = glyph;
        if (c.Shown) expected = block ? glyph ^ Full : (k == 9 ? Full : glyph);
        EXPECT_EQ(Cell(3, k, 4), expected);
        const std::pair<int, int> neighbours[] = {{3, 3}, {3, 5}, {2, 4}, {4, 4}};
        for (auto [j, p] : neighbours) EXPECT_EQ(Cell(j, k, p), glyph) << "row " << j << " cell " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RendererCursorTest,
    ::testing::Values(TCursorCase{0, 1, true}, TCursorCase{0, 7, true}, TCursorCase{0, 8, false},
                      TCursorCase{0, 15, false}, TCursorCase{0, 16, true}, TCursorCase{0, 23, true},
                      TCursorCase{0, 24, false}, TCursorCase{0, 32, true}, TCursorCase{1, 1, true},
                      TCursorCase{1, 7, true}, TCursorCase{1, 8, false}, TCursorCase{1, 16, true},
                      TCursorCase{1, 24, false}, TCursorCase{1, 39, true}, TCursorCase{2, 1, true},
                      TCursorCase{2, 8, true}, TCursorCase{2, 24, true}, TCursorCase{3, 1, true},
                      TCursorCase{3, 8, true}, TCursorCase{3, 24, true}));

struct TCursorPlaceCase {
    int Column, Row;
    int Cell, CellRow; // -1: no cursor
};

// Column counts from 1, row from 0; anything outside the frame shows no cursor.
TEST_F(RendererTest, CursorAppearsOnlyInsideTheFrame) {
    const TCursorPlaceCase cases[] = {{5, 3, 4, 3},    {1, 0, 0, 0},     {78, 29, 77, 29}, {0, 3, -1, -1},
                                      {79, 3, -1, -1}, {200, 3, -1, -1}, {1, 30, -1, -1},  {1, 255, -1, -1}};
    Start(78, 30, 10, 10, 2);
    for (const TCursorPlaceCase& c : cases) {
        LoadCursor(uint8_t(c.Column), uint8_t(c.Row));
        Render();
        for (int j : {0, 3, 29}) {
            for (int p = 0; p < 80; ++p) {
                int expected = j == c.CellRow && p == c.Cell ? Full : Dark;
                ASSERT_EQ(Cell(j, 2, p), expected)
                    << "loaded " << c.Column << "," << c.Row << " at " << j << "," << p;
            }
        }
    }
}

TEST_F(RendererTest, CursorInvertsReversedCellsAndShowsOnAttributeCells) {
    Start(78, 30, 10, 10, 2);
    Put(0, 0, 0x90);
    Put(0, 1, 0x41);
    LoadCursor(2, 0);
    Render();
    for (int k = 0; k < 10; ++k) EXPECT_EQ(Cell(0, k, 1), Glyph(0, 0x41, k)) << k;
    LoadCursor(1, 0);
    Render();
    for (int k = 0; k < 10; ++k) EXPECT_EQ(Cell(0, k, 0), Full) << k;
}

// A frame whose codes, geometry, cursor, blink phase and character set are those of the frame drawn last
// is left as it is, and of one that differs only the rows that changed are drawn. Over a run of random
// changes (screen codes with field attributes, the cursor, the geometry, stopping and starting the
// display, the character set), a machine that renders so and one that draws every frame in full show the
// same bitmap, counters and interrupt request after every frame, and the first changed the bitmap only in
// the band of scan lines it reported.
TEST_F(RendererTest, AnUnchangedFrameLeftUndrawnIsTheFrameDrawnInFull) {
    auto full = std::make_unique<TMachine>();
    FillTestFont(*full);
    std::mt19937 random(20261216);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    int undrawnChances = 0;
    std::vector<uint8_t> before;
    for (int frame = 0; frame < 3000; ++frame) {
        int change = pick(20);
        uint32_t a = uint32_t(random()), b = uint32_t(random()), c = uint32_t(random()),
                 d = uint32_t(random());
        for (TMachine* m : {M.get(), full.get()}) {
            switch (change) {
            case 0: // a new geometry and cursor format
                StartDisplay(*m, uint8_t(a % 128), uint8_t(b % 64), uint8_t(c), uint8_t((d % 4) << 4));
                break;
            case 1: WriteCrtCommand(*m, 0x40); break; // Stop Display
            case 2: WriteCrtCommand(*m, 0x20); break; // Start Display
            case 3:
                WriteCrtCommand(*m, 0x80);
                WriteCrtParameters(*m, {uint8_t(a % 90), uint8_t(b % 70)});
                break;
            case 4: m->FontImage[a % ImageSize] = uint8_t(b); break;
            case 5: ReadMemory(*m, 0xD801); break; // the status read clears the interrupt request
            case 6:
            case 7:
            case 8: // a code, an attribute code now and then
                WriteMemory(*m, uint16_t(VideoStart + a % TFrameMemo::MaxCodes),
                            uint8_t(b % 4 == 0 ? 0x80 | c : c % 0x80));
                break;
            default: ++undrawnChances; break; // nothing changes but the frame count
            }
        }
        full->FrameMemo.Valid = false; // draws every frame
        before.assign(M->ScreenBitmap.begin(), M->ScreenBitmap.end());
        const uint32_t draws = M->FrameMemo.Draws;
        bool drew = RenderScreen(*M);
        ASSERT_EQ(drew, RenderScreen(*full)) << frame;
        ASSERT_EQ(M->FrameCounter, full->FrameCounter) << frame;
        ASSERT_EQ(M->Crt.InterruptRequest, full->Crt.InterruptRequest) << frame;
        ASSERT_TRUE(M->ScreenBitmap == full->ScreenBitmap) << frame;
        ASSERT_TRUE(ChangedOnlyInTheBand(before, draws, *M)) << frame;
    }
    EXPECT_GT(undrawnChances, 1000);
}

// The monitor's screen at its prompt: after the first frame only the cursor's blink draws again, every
// eighth frame, and only the cursor's row (each frame still counts as drawn); a power-on's white bitmap
// is drawn over at once.
TEST_F(RendererTest, AFrameLikeTheLastIsNotDrawnAgain) {
    Start(78, 30, 10, 10, 1); // the monitor's geometry, a blinking cursor
    PutText(0, 0, "QEL");
    LoadCursor(4, 0);
    Render();
    // Marks the renderer would overwrite if it drew there: in the cursor's row and in another.
    uint8_t& cursorRow = M->ScreenBitmap[size_t(Top * ScreenStride)];
    uint8_t& otherRow = M->ScreenBitmap[size_t((Top + 5 * Lines) * ScreenStride)];
    const uint8_t cursorRowDrawn = cursorRow, otherRowDrawn = otherRow;
    cursorRow ^= 0xFF;
    otherRow ^= 0xFF;
    const uint32_t draws = M->FrameMemo.Draws;
    Render(6);
    EXPECT_EQ(cursorRow, cursorRowDrawn ^ 0xFF);
    EXPECT_EQ(M->FrameMemo.Draws, draws);
    Render(); // the cursor's blink phase changes: its row is drawn again
    EXPECT_EQ(cursorRow, cursorRowDrawn);
    EXPECT_EQ(otherRow, otherRowDrawn ^ 0xFF);
    EXPECT_EQ(M->FrameMemo.Draws, draws + 1);
    EXPECT_EQ(M->FrameMemo.ChangedFirstLine, Top);
    EXPECT_EQ(M->FrameMemo.ChangedLastLine, Top + Lines - 1);
    Render(8); // and the field blink phase with it: no field blinks, only the cursor's row again
    EXPECT_EQ(otherRow, otherRowDrawn ^ 0xFF);
    EXPECT_EQ(M->FrameMemo.Draws, draws + 2);
    EXPECT_EQ(Frames, 16);
    M->ScreenBitmap.fill(0xFF);
    M->FrameMemo.Valid = false; // as after a power-on
    Render();
    EXPECT_FALSE(LineIsWhite(*M, 6));
    EXPECT_EQ(otherRow, otherRowDrawn);
    EXPECT_EQ(M->FrameMemo.ChangedFirstLine, 0);
    EXPECT_EQ(M->FrameMemo.ChangedLastLine, ScreenHeight - 1);
}

// The screen the redraw cases change, in the monitor's geometry (row j on scan lines 5 + 10 j to 14 + 10 j):
// text in every row, a blinking field in row 3 and a blinking reversed one in row 4, a reversed field
// from row 12 to row 14, and a blinking block cursor on cell 12 of row 7; one frame drawn.
void DrawRedrawScreen(TMachine& m) {
    FillTestFont(m);
    StartDisplay(m, 77, 29, 0x99, 0x00);
    for (int j = 0; j < 30; ++j)
        for (int p = 0; p < 78; ++p) PutCode(m, 78, j, p, uint8_t(0x20 + (j * 5 + p) % 0x5F));
    const int fields[][3] = {{3, 5, 0x82},  {3, 20, 0x80},  {4, 5, 0x92},
                             {4, 20, 0x80}, {12, 40, 0x90}, {14, 10, 0x80}};
    for (auto [j, p, code] : fields) PutCode(m, 78, j, p, uint8_t(code));
    WriteCrtCommand(m, 0x80);
    WriteCrtParameters(m, {13, 7});
    RenderScreen(m);
}

// Scan lines of rows first to last of the redraw screen.
constexpr int RowTop(int j) { return 5 + 10 * j; }
constexpr int RowBottom(int j) { return 14 + 10 * j; }

struct TRedrawCase {
    const char* Name;
    void (*Change)(TMachine& m);
    int FirstLine, LastLine; // the band the frame after the change reports; none when FirstLine > LastLine
};

class RendererRedrawTest : public ::testing::TestWithParam<TRedrawCase> {};

// The frame after a change is, bit for bit, the frame a full redraw gives, and it is drawn only in the
// rows the change can reach: a field attribute carries on into the rows below, a cursor's blink or move
// touches its rows, a field blink the rows with blinking fields; a new geometry, cursor format or
// character set, or a bitmap written by someone else, redraws the whole frame.
TEST_P(RendererRedrawTest, DrawsOnlyTheRowsAFullRedrawWouldChange) {
    const TRedrawCase& c = GetParam();
    auto m = std::make_unique<TMachine>();
    auto full = std::make_unique<TMachine>();
    DrawRedrawScreen(*m);
    DrawRedrawScreen(*full);
    const std::vector<uint8_t> before(m->ScreenBitmap.begin(), m->ScreenBitmap.end());
    const uint32_t draws = m->FrameMemo.Draws;
    c.Change(*m);
    c.Change(*full);
    full->FrameMemo.Valid = false;
    ASSERT_TRUE(RenderScreen(*m));
    ASSERT_TRUE(RenderScreen(*full));
    EXPECT_TRUE(m->ScreenBitmap == full->ScreenBitmap);
    EXPECT_TRUE(ChangedOnlyInTheBand(before, draws, *m));
    const bool drawn = c.FirstLine <= c.LastLine;
    EXPECT_EQ(m->FrameMemo.Draws, draws + (drawn ? 1 : 0));
    if (drawn) {
        EXPECT_EQ(m->FrameMemo.ChangedFirstLine, c.FirstLine);
        EXPECT_EQ(m->FrameMemo.ChangedLastLine, c.LastLine);
    }
}

void LoadCursorAt(TMachine& m, uint8_t column, uint8_t row) {
    WriteCrtCommand(m, 0x80);
    WriteCrtParameters(m, {column, row});
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RendererRedrawTest,
    ::testing::Values(
        TRedrawCase{"Nothing", [](TMachine&) {}, 1, 0},
        TRedrawCase{"CodeInOneRow", [](TMachine& m) { PutCode(m, 78, 20, 30, 'X'); }, RowTop(20),
                    RowBottom(20)},
        TRedrawCase{"ReversedUnderlinedFieldEndedInItsRow",
                    [](TMachine& m) {
                        PutCode(m, 78, 22, 10, 0xB0);
                        PutCode(m, 78, 22, 15, 0x80);
                    },
                    RowTop(22), RowBottom(22)},
        TRedrawCase{"AttributeCarriesOn", [](TMachine& m) { PutCode(m, 78, 25, 70, 0x90); }, RowTop(25),
                    RowBottom(29)},
        TRedrawCase{"UnderlineCarriesOnFromTheLastCell", [](TMachine& m) { PutCode(m, 78, 26, 77, 0xA0); },
                    RowTop(26), RowBottom(29)},
        TRedrawCase{"FieldEndRemoved", [](TMachine& m) { PutCode(m, 78, 14, 10, 'A'); }, RowTop(14),
                    RowBottom(29)},
        TRedrawCase{"BlinkingFieldCarriedToTheNextEnd", [](TMachine& m) { PutCode(m, 78, 3, 20, 0x82); },
                    RowTop(3), RowBottom(4)},
        TRedrawCase{"CursorMoved", [](TMachine& m) { LoadCursorAt(m, 3, 18); }, RowTop(7), RowBottom(18)},
        TRedrawCase{"CursorMovedUp", [](TMachine& m) { LoadCursorAt(m, 13, 1); }, RowTop(1), RowBottom(7)},
        TRedrawCase{"CursorMovedInItsRow", [](TMachine& m) { LoadCursorAt(m, 20, 7); }, RowTop(7),
                    RowBottom(7)},
        TRedrawCase{"CursorMovedOffTheScreen", [](TMachine& m) { LoadCursorAt(m, 0, 7); }, RowTop(7),
                    RowBottom(7)},
        // Rows 8-12 start reversed now; row 13 did already, after row 12's own reversed field.
        TRedrawCase{"ReversedFromTheCursorToTheFieldBelow", [](TMachine& m) { PutCode(m, 78, 7, 12, 0x90); },
                    RowTop(7), RowBottom(12)},
        // The frame after the change is frame 0x10: the cursor's phase flips, the fields' does not.
        TRedrawCase{"CursorBlink", [](TMachine& m) { m.FrameCounter = 0x0E; }, RowTop(7), RowBottom(7)},
        // Frame 0x20: the fields' phase flips, the cursor shows as in frame 2.
        TRedrawCase{"FieldBlink", [](TMachine& m) { m.FrameCounter = 0x1E; }, RowTop(3), RowBottom(4)},
        TRedrawCase{"Geometry", [](TMachine& m) { StartDisplay(m, 63, 28, 0x88, 0x00); }, 0,
                    ScreenHeight - 1},
        TRedrawCase{"CursorFormat", [](TMachine& m) { StartDisplay(m, 77, 29, 0x99, 0x10); }, 0,
                    ScreenHeight - 1},
        TRedrawCase{"UnderlinePlacement", [](TMachine& m) { StartDisplay(m, 77, 29, 0x89, 0x00); }, 0,
                    ScreenHeight - 1},
        TRedrawCase{"Font", [](TMachine& m) { m.FontImage[0x41 * 8 + 3] ^= 0x3F; }, 0, ScreenHeight - 1},
        TRedrawCase{"BitmapWrittenElsewhere",
                    [](TMachine& m) {
                        m.ScreenBitmap.fill(0);
                        m.FrameMemo.Valid = false;
                    },
                    0, ScreenHeight - 1}),
    [](const auto& test) { return std::string(test.param.Name); });

// A frame copied in from another machine with its memo (a rewind taking its moment) counts as a new draw
// of the whole frame, and the frames after it are drawn from it as from one of the machine's own.
TEST(RendererMemoTest, AMemoCopiedInIsAWholeNewPicture) {
    auto m = std::make_unique<TMachine>();
    auto other = std::make_unique<TMachine>();
    auto full = std::make_unique<TMachine>();
    for (TMachine* x : {m.get(), other.get(), full.get()}) DrawRedrawScreen(*x);
    for (TMachine* x : {other.get(), full.get()}) PutCode(*x, 78, 9, 9, 0x90);
    RenderScreen(*other);
    const uint32_t draws = m->FrameMemo.Draws;
    m->ScreenBitmap = other->ScreenBitmap;
    m->FrameMemo = other->FrameMemo;
    EXPECT_EQ(m->FrameMemo.Draws, draws + 1);
    EXPECT_EQ(m->FrameMemo.ChangedFirstLine, 0);
    EXPECT_EQ(m->FrameMemo.ChangedLastLine, ScreenHeight - 1);
    // The machine goes on from the other's state.
    PutCode(*m, 78, 9, 9, 0x90);
    m->FrameCounter = full->FrameCounter = other->FrameCounter;
    for (TMachine* x : {m.get(), full.get()}) PutCode(*x, 78, 20, 0, 'X');
    const std::vector<uint8_t> before(m->ScreenBitmap.begin(), m->ScreenBitmap.end());
    RenderScreen(*m);
    full->FrameMemo.Valid = false;
    RenderScreen(*full);
    EXPECT_TRUE(m->ScreenBitmap == full->ScreenBitmap);
    EXPECT_TRUE(ChangedOnlyInTheBand(before, draws + 1, *m));
    EXPECT_EQ(m->FrameMemo.Draws, draws + 2);
    EXPECT_EQ(m->FrameMemo.ChangedFirstLine, RowTop(20));
    EXPECT_EQ(m->FrameMemo.ChangedLastLine, RowBottom(20));
}

} // namespace
} // namespace qel::test
