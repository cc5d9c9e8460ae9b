// SPDX-License-Identifier: MIT
#include "machine/renderer.h"

#include "machine/bus.h"

#include <cstring>

// Geometries the CRT controller allows but the bitmap cannot show:
// - rows of more than 80 characters draw their first 80 cells; the codes beyond are still read, and
//   their field attributes still carry on, and screen memory advances by CharsPerRow per row;
// - scan lines of the band that fall outside 0-309 (frames taller than the bitmap) are not drawn;
// - a display started before any Reset (zero geometry) draws nothing, but still counts as a drawn
//   frame: FrameCounter advances, the host gets the frame and InterruptRequest is raised if enabled.

namespace qel {

namespace {

constexpr int CellWidth = 6;
constexpr int MaxCells = ScreenWidth / CellWidth; // 80 cells across the bitmap
constexpr int LineBytes = ScreenWidth / 8;        // LineBuffer: 480 one-bit pixels
constexpr int GlyphLines = 8;
constexpr uint8_t Lit = 0x80;
constexpr uint8_t AllDots = 0x3F;

// One byte of LineBuffer (eight pixels, leftmost in bit 7) as eight 24-bit pixels.
constexpr std::array<std::array<uint8_t, 24>, 256> MakeExpandTable() {
    std::array<std::array<uint8_t, 24>, 256> table{};
    for (int b = 0; b < 256; ++b)
        for (int x = 0; x < 8; ++x)
            for (int i = 0; i < 3; ++i) table[b][x * 3 + i] = (b >> (7 - x)) & 1 ? Lit : uint8_t(0);
    return table;
}
constexpr auto ExpandTable = MakeExpandTable();

// A glyph with every dot dark, for blinked-out fields and the cells right of the character area.
constexpr uint8_t DarkGlyph[GlyphLines] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// How each cell of a character row is drawn, worked out once per row. Dots are kept lit-is-1.
struct TRowCells {
    const uint8_t* Glyph[MaxCells]; // eight glyph lines in the FONT sense (a set bit is dark)
    uint8_t Flip[MaxCells];         // AllDots where reverse video or the block cursor inverts the cell
    uint8_t Underline[MaxCells];    // AllDots where the field is underlined
};

// The field attribute state is kept as the low six bits of its code, 0 when cleared: U R GPA1 GPA0 B H.
constexpr uint8_t FieldUnderlineBit = 0x20;
constexpr uint8_t FieldReverseBit = 0x10;
constexpr uint8_t FieldBlinkBit = 0x02;

int FieldBank(uint8_t field) { return ((field >> 2) & 3) | ((field & 1) << 2); }

void SetCharacterCell(TRowCells& cells, int p, uint8_t field, uint8_t code, bool fieldBlankPhase,
                      const uint8_t* font) {
    bool blankedOut = (field & FieldBlinkBit) && fieldBlankPhase;
    cells.Glyph[p] = blankedOut ? DarkGlyph : font + FieldBank(field) * 1024 + code * GlyphLines;
    // A blinked-out cell is blank even where it would be underlined; reverse video still inverts it.
    cells.Underline[p] = (field & FieldUnderlineBit) && !blankedOut ? AllDots : 0;
    cells.Flip[p] = field & FieldReverseBit ? AllDots : 0;
}

// A field attribute or end-of-field code shows as glyph 0 of bank 0 with no attributes.
void SetCodeCell(TRowCells& cells, int p, const uint8_t* font) {
    cells.Glyph[p] = font;
    cells.Underline[p] = 0;
    cells.Flip[p] = 0;
}

void SetDarkCell(TRowCells& cells, int p) {
    cells.Glyph[p] = DarkGlyph;
    cells.Underline[p] = 0;
    cells.Flip[p] = 0;
}

// Composes scan line k of a row into LineBuffer, four cells (24 pixels, three bytes) at a time.
template <class TDots> void ComposeLine(uint8_t* lineBuffer, TDots dots) {
    for (int p = 0; p < MaxCells; p += 4) {
        uint32_t v = uint32_t(dots(p)) << 18 | uint32_t(dots(p + 1)) << 12 | uint32_t(dots(p + 2)) << 6 |
                     uint32_t(dots(p + 3));
        lineBuffer[0] = uint8_t(v >> 16);
        lineBuffer[1] = uint8_t(v >> 8);
        lineBuffer[2] = uint8_t(v);
        lineBuffer += 3;
    }
}

void ExpandLine(const uint8_t* lineBuffer, uint8_t* pixels) {
    for (int i = 0; i < LineBytes; ++i) std::memcpy(pixels + i * 24, ExpandTable[lineBuffer[i]].data(), 24);
}

// Draws the frame from its codes (chars x rows, read from screen memory) into ScreenBitmap.
void DrawFrame(TMachine& m, const uint8_t* codes, bool cursorShown, bool fieldBlankPhase) {
    const TCrtState& crt = m.Crt;
    const int chars = crt.CharsPerRow;
    const int rows = crt.RowsPerFrame;
    const int lines = crt.LinesPerRow;
    const int drawnCells = chars < MaxCells ? chars : MaxCells;
    const int frameTop = (ScreenHeight - rows * lines) / 2;
    const int underlineLine = crt.UnderlinePlacement - 1;
    const bool cursorIsBlock = (crt.CursorFormat & 1) == 0;
    const int cursorCell = crt.CursorColumn - 1;
    const bool cursorOnScreen = cursorShown && crt.CursorColumn >= 1 && crt.CursorColumn <= chars &&
                                cursorCell < MaxCells && crt.CursorRow < rows;
    const uint8_t* font = m.FontImage.data();

    // restCells draws scan lines 1 and below of a row; firstCells scan line 0, which differs only in the
    // cells before the row's first attribute code: they still carry the state the previous row ended with.
    TRowCells restCells;
    TRowCells firstCells;
    for (int p = drawnCells; p < MaxCells; ++p) {
        SetDarkCell(restCells, p);
        SetDarkCell(firstCells, p);
    }
    uint8_t rowCodes[MaxCells];
    uint8_t lineBuffer[LineBytes];
    uint8_t field = 0;
    const uint8_t* code = codes;

    for (int j = 0; j < rows; ++j) {
        const uint8_t fieldBefore = field;
        int firstCode = -1;
        for (int p = 0; p < chars; ++p) {
            uint8_t c = *code++;
            if (p < MaxCells) rowCodes[p] = c;
            if (c >= 0x80) {
                if (firstCode < 0) firstCode = p;
                field = c < 0xC0 ? c & 0x3F : 0;
            }
        }
        const int rowTop = frameTop + j * lines;
        if (rowTop + lines <= 0 || rowTop >= ScreenHeight) continue;

        // Every scan line of the row ends with the same state, so lines 1 and below start with it.
        uint8_t state = field;
        for (int p = 0; p < drawnCells; ++p) {
            uint8_t c = rowCodes[p];
            if (c >= 0x80) {
                SetCodeCell(restCells, p, font);
                state = c < 0xC0 ? c & 0x3F : 0;
            } else {
                SetCharacterCell(restCells, p, state, c, fieldBlankPhase, font);
            }
        }
        const bool firstDiffers = firstCode > 0 && fieldBefore != field;
        if (firstDiffers) {
            firstCells = restCells;
            int end = firstCode < drawnCells ? firstCode : drawnCells;
            for (int p = 0; p < end; ++p)
                SetCharacterCell(firstCells, p, fieldBefore, rowCodes[p], fieldBlankPhase, font);
        }
        const bool cursorInRow = cursorOnScreen && j == crt.CursorRow;
        if (cursorInRow && cursorIsBlock) {
            restCells.Flip[cursorCell] ^= AllDots;
            if (firstDiffers) firstCells.Flip[cursorCell] ^= AllDots;
        }
        // Both tables are built afresh for every row, so the cursor needs no undoing.

        for (int k = 0; k < lines; ++k) {
            const int y = rowTop + k;
            if (y < 0 || y >= ScreenHeight) continue;
            const TRowCells& cells = k == 0 && firstDiffers ? firstCells : restCells;
            if (k == underlineLine) {
                const bool cursorLine = cursorInRow && !cursorIsBlock;
                ComposeLine(lineBuffer, [&](int p) {
                    uint8_t glyphDots = k < GlyphLines ? ~cells.Glyph[p][k] & AllDots : 0;
                    uint8_t dots = ((glyphDots & ~cells.Underline[p]) | cells.Underline[p]) ^ cells.Flip[p];
                    return cursorLine && p == cursorCell ? AllDots : dots;
                });
            } else if (k < GlyphLines) {
                ComposeLine(lineBuffer,
                            [&](int p) { return uint8_t((~cells.Glyph[p][k] & AllDots) ^ cells.Flip[p]); });
            } else {
                ComposeLine(lineBuffer, [&](int p) { return cells.Flip[p]; });
            }
            ExpandLine(lineBuffer, m.ScreenBitmap.data() + y * ScreenStride);
        }
    }
}

} // namespace

bool RenderScreen(TMachine& m) {
    const TCrtState& crt = m.Crt;
    if (!crt.VideoEnable) return false;
    m.FrameCounter += 2;

    const int chars = crt.CharsPerRow;
    const int rows = crt.RowsPerFrame;
    const bool fieldBlankPhase = (m.FrameCounter & 0x20) == 0;
    const bool cursorBlinks = crt.CursorFormat < 2;
    const bool cursorShown = !cursorBlinks || (m.FrameCounter & 0x10) == 0;

    // The codes, read once; with them the frame's other inputs decide whether it differs from the last.
    const int codeCount = chars * rows;
    uint8_t codes[TFrameMemo::MaxCodes];
    for (int i = 0; i < codeCount; ++i) codes[i] = ReadMemory(m, uint16_t(VideoStart + i));
    TFrameMemo& memo = m.FrameMemo;
    const bool same =
        memo.Valid && memo.CharsPerRow == crt.CharsPerRow && memo.RowsPerFrame == crt.RowsPerFrame &&
        memo.LinesPerRow == crt.LinesPerRow && memo.UnderlinePlacement == crt.UnderlinePlacement &&
        memo.CursorFormat == crt.CursorFormat && memo.CursorColumn == crt.CursorColumn &&
        memo.CursorRow == crt.CursorRow && memo.CursorShown == cursorShown &&
        memo.FieldBlankPhase == fieldBlankPhase &&
        std::memcmp(memo.Codes.data(), codes, size_t(codeCount)) == 0 && memo.Font == m.FontImage;
    if (!same) {
        memo.Valid = true;
        ++memo.Draws;
        memo.CharsPerRow = crt.CharsPerRow;
        memo.RowsPerFrame = crt.RowsPerFrame;
        memo.LinesPerRow = crt.LinesPerRow;
        memo.UnderlinePlacement = crt.UnderlinePlacement;
        memo.CursorFormat = crt.CursorFormat;
        memo.CursorColumn = crt.CursorColumn;
        memo.CursorRow = crt.CursorRow;
        memo.CursorShown = cursorShown;
        memo.FieldBlankPhase = fieldBlankPhase;
        std::memcpy(memo.Codes.data(), codes, size_t(codeCount));
        memo.Font = m.FontImage;
        DrawFrame(m, codes, cursorShown, fieldBlankPhase);
    }
    if (crt.InterruptEnable) m.Crt.InterruptRequest = true;
    return true;
}

} // namespace qel
