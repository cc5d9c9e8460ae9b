// SPDX-License-Identifier: MIT
#include "hosts/libretro/diagnostics.h"

#include "shell/pacing.h"

#include <algorithm>

namespace qel {

namespace {

constexpr int CellWidth = 6;   // the renderer's character cell
constexpr int GlyphLines = 8;  // glyph lines in the character generator
constexpr int LineHeight = 10; // a text line of the display: the glyph and a gap
constexpr uint32_t Lit = 0x808080;
constexpr int Columns = 2; // two hexadecimal digits a line

// One line of text, top left at (x, y), on a dark box one dot wider all round.
void DrawText(std::span<uint32_t> pixels, const TMachine& m, int x, int y, const char* text, int length) {
    for (int row = y - 1; row < y + LineHeight - 1; ++row)
        std::fill_n(pixels.begin() + row * ScreenWidth + x - 1, length * CellWidth + 2, 0u);
    for (int i = 0; i < length; ++i) {
        const uint8_t* glyph = m.FontImage.data() + (uint8_t(text[i]) & 0x7F) * GlyphLines;
        for (int k = 0; k < GlyphLines; ++k) {
            uint8_t dots = uint8_t(~glyph[k] & 0x3F); // a set bit in the font is a dark dot
            uint32_t* line = pixels.data() + (y + k) * ScreenWidth + x + i * CellWidth;
            for (int d = 0; d < CellWidth; ++d) line[d] = dots & (0x20 >> d) ? Lit : 0;
        }
    }
}

} // namespace

void DrawDiagnostics(std::span<uint32_t> pixels, const TMachine& m, uint8_t lastKey) {
    if (pixels.size() < size_t(ScreenWidth * ScreenHeight)) return;
    constexpr char Hex[] = "0123456789ABCDEF";
    const int x = ScreenWidth - Columns * CellWidth - 2;
    const char key[Columns] = {Hex[lastKey >> 4], Hex[lastKey & 15]};
    DrawText(pixels, m, x, 1, key, Columns);
    std::array<char, 23> lines = MatrixLines(m.Keyboard); // eight lines "00\n08\n..."
    for (int column = 0; column < 8; ++column)
        DrawText(pixels, m, x, 1 + (2 + column) * LineHeight, lines.data() + column * 3, Columns);
}

} // namespace qel
