// SPDX-License-Identifier: MIT
#include "machine/renderer.h"

#include "machine/bus.h"

#include <algorithm>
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

// What every row of a frame is drawn with.
struct TFrameLook {
    int Chars, Rows, Lines;
    int DrawnCells; // the cells of a row the bitmap shows
    int FrameTop;   // the scan line of row 0
    int UnderlineLine;
    bool CursorIsBlock;
    int CursorRow, CursorCell; // -1: no cursor shows in this frame
    bool FieldBlankPhase;
    const uint8_t* Font;
};

// The cursor's cell and row in a frame of the CRT's geometry, -1 when the cursor does not show.
void PlaceCursor(const TCrtState& crt, uint8_t column, uint8_t row, bool shown, int& cursorRow,
                 int& cursorCell) {
    const bool onScreen =
        shown && column >= 1 && column <= crt.CharsPerRow && column - 1 < MaxCells && row < crt.RowsPerFrame;
    cursorRow = onScreen ? row : -1;
    cursorCell = onScreen ? column - 1 : -1;
}

TFrameLook LookOf(const TMachine& m, bool cursorShown, bool fieldBlankPhase) {
    const TCrtState& crt = m.Crt;
    TFrameLook look{};
    look.Chars = crt.CharsPerRow;
    look.Rows = crt.RowsPerFrame;
    look.Lines = crt.LinesPerRow;
    look.DrawnCells = look.Chars < MaxCells ? look.Chars : MaxCells;
    look.FrameTop = (ScreenHeight - look.Rows * look.Lines) / 2;
    look.UnderlineLine = crt.UnderlinePlacement - 1;
    look.CursorIsBlock = (crt.CursorFormat & 1) == 0;
    PlaceCursor(crt, crt.CursorColumn, crt.CursorRow, cursorShown, look.CursorRow, look.CursorCell);
    look.FieldBlankPhase = fieldBlankPhase;
    look.Font = m.FontImage.data();
    return look;
}

// The field attribute state after a row's codes, from the one it starts with.
uint8_t FieldAfter(const uint8_t* rowCodes, int chars, uint8_t field) {
    for (int p = 0; p < chars; ++p)
        if (rowCodes[p] >= 0x80) field = rowCodes[p] < 0xC0 ? rowCodes[p] & 0x3F : 0;
    return field;
}

// Draws character row j from its codes into ScreenBitmap; fieldBefore is the state the rows above left.
void DrawRow(TMachine& m, const TFrameLook& look, int j, const uint8_t* rowCodes, uint8_t fieldBefore) {
    const int rowTop = look.FrameTop + j * look.Lines;
    if (rowTop + look.Lines <= 0 || rowTop >= ScreenHeight) return;
    const int drawnCells = look.DrawnCells;
    const uint8_t* font = look.Font;
    int firstCode = -1;
    for (int p = 0; p < look.Chars && firstCode < 0; ++p)
        if (rowCodes[p] >= 0x80) firstCode = p;
    const uint8_t field = FieldAfter(rowCodes, look.Chars, fieldBefore);

    // restCells draws scan lines 1 and below of a row; firstCells scan line 0, which differs only in the
    // cells before the row's first attribute code: they still carry the state the previous row ended with.
    // Every scan line of the row ends with the same state, so lines 1 and below start with it.
    TRowCells restCells;
    TRowCells firstCells;
    for (int p = drawnCells; p < MaxCells; ++p) SetDarkCell(restCells, p);
    uint8_t state = field;
    for (int p = 0; p < drawnCells; ++p) {
        uint8_t c = rowCodes[p];
        if (c >= 0x80) {
            SetCodeCell(restCells, p, font);
            state = c < 0xC0 ? c & 0x3F : 0;
        } else {
            SetCharacterCell(restCells, p, state, c, look.FieldBlankPhase, font);
        }
    }
    const bool firstDiffers = firstCode > 0 && fieldBefore != field;
    if (firstDiffers) {
        firstCells = restCells;
        int end = firstCode < drawnCells ? firstCode : drawnCells;
        for (int p = 0; p < end; ++p)
            SetCharacterCell(firstCells, p, fieldBefore, rowCodes[p], look.FieldBlankPhase, font);
    }
    const bool cursorInRow = j == look.CursorRow;
    const int cursorCell = look.CursorCell;
    if (cursorInRow && look.CursorIsBlock) {
        restCells.Flip[cursorCell] ^= AllDots;
        if (firstDiffers) firstCells.Flip[cursorCell] ^= AllDots;
    }

    uint8_t lineBuffer[LineBytes];
    for (int k = 0; k < look.Lines; ++k) {
        const int y = rowTop + k;
        if (y < 0 || y >= ScreenHeight) continue;
        const TRowCells& cells = k == 0 && firstDiffers ? firstCells : restCells;
        if (k == look.UnderlineLine) {
            const bool cursorLine = cursorInRow && !look.CursorIsBlock;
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

// Draws the rows of the frame whose look differs from the memo's (all of them when the memo cannot tell:
// sameLook false), and keeps in the memo the field state each row starts with and the band of scan lines
// drawn (counting a draw only when some line was).
// A row's look comes from its codes, the field state the rows above leave it, the cursor when it is or
// was in the row, and the field blink phase when one of its fields blinks.
void DrawChangedRows(TMachine& m, const uint8_t* codes, bool cursorShown, bool fieldBlankPhase,
                     bool sameLook) {
    const TFrameLook look = LookOf(m, cursorShown, fieldBlankPhase);
    TFrameMemo& memo = m.FrameMemo;
    int oldCursorRow = -1, oldCursorCell = -1;
    PlaceCursor(m.Crt, memo.CursorColumn, memo.CursorRow, memo.CursorShown, oldCursorRow, oldCursorCell);
    const bool cursorMoved = oldCursorRow != look.CursorRow || oldCursorCell != look.CursorCell;
    const bool blinkChanged = memo.FieldBlankPhase != fieldBlankPhase;

    int firstLine = ScreenHeight, lastLine = -1;
    uint8_t field = 0;
    const uint8_t* rowCodes = codes;
    for (int j = 0; j < look.Rows; ++j, rowCodes += look.Chars) {
        const uint8_t fieldBefore = field;
        bool blinks = fieldBefore & FieldBlinkBit;
        for (int p = 0; p < look.Chars; ++p) {
            if (rowCodes[p] < 0x80) continue;
            field = rowCodes[p] < 0xC0 ? rowCodes[p] & 0x3F : 0;
            blinks = blinks || (field & FieldBlinkBit);
        }
        const bool changed =
            !sameLook || fieldBefore != memo.RowFields[size_t(j)] ||
            std::memcmp(rowCodes, memo.Codes.data() + j * look.Chars, size_t(look.Chars)) != 0 ||
            (blinkChanged && blinks) || (cursorMoved && (j == oldCursorRow || j == look.CursorRow));
        memo.RowFields[size_t(j)] = fieldBefore;
        if (!changed) continue;
        DrawRow(m, look, j, rowCodes, fieldBefore);
        const int rowTop = look.FrameTop + j * look.Lines;
        firstLine = std::min(firstLine, std::max(rowTop, 0));
        lastLine = std::max(lastLine, std::min(rowTop + look.Lines - 1, ScreenHeight - 1));
    }
    if (!sameLook) {
        firstLine = 0;
        lastLine = ScreenHeight - 1;
    }
    if (firstLine <= lastLine) {
        ++memo.Draws;
        memo.ChangedFirstLine = firstLine;
        memo.ChangedLastLine = lastLine;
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
    const bool sameLook = memo.Valid && memo.CharsPerRow == crt.CharsPerRow &&
                          memo.RowsPerFrame == crt.RowsPerFrame && memo.LinesPerRow == crt.LinesPerRow &&
                          memo.UnderlinePlacement == crt.UnderlinePlacement &&
                          memo.CursorFormat == crt.CursorFormat && memo.Font == m.FontImage;
    const bool same = sameLook && memo.CursorColumn == crt.CursorColumn && memo.CursorRow == crt.CursorRow &&
                      memo.CursorShown == cursorShown && memo.FieldBlankPhase == fieldBlankPhase &&
                      std::memcmp(memo.Codes.data(), codes, size_t(codeCount)) == 0;
    if (!same) {
        DrawChangedRows(m, codes, cursorShown, fieldBlankPhase, sameLook);
        memo.Valid = true;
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
        if (!sameLook) memo.Font = m.FontImage;
    }
    if (crt.InterruptEnable) m.Crt.InterruptRequest = true;
    return true;
}

} // namespace qel
