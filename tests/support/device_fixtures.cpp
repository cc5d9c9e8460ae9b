// SPDX-License-Identifier: MIT
#include "tests/support/device_fixtures.h"

#include "machine/bus.h"
#include "machine/renderer.h"

namespace qel::test {

uint8_t TestGlyphDots(int bank, int code, int line) {
    if (bank == 0 && code == 0) return 0;
    if (line == 0) return uint8_t(bank << 3 | ((code >> 4) & 7));
    return (code >> (7 - line)) & 1 ? 0x38 : 0x01;
}

void FillTestFont(TMachine& m) {
    for (int bank = 0; bank < 8; ++bank)
        for (int code = 0; code < 128; ++code)
            for (int line = 0; line < 8; ++line)
                m.FontImage[bank * 1024 + code * 8 + line] =
                    uint8_t(0xC0 | (~TestGlyphDots(bank, code, line) & 0x3F));
}

void WriteCrtCommand(TMachine& m, uint8_t command) { WriteMemory(m, 0xD801, command); }

void WriteCrtParameters(TMachine& m, std::initializer_list<uint8_t> parameters) {
    for (uint8_t p : parameters) WriteMemory(m, 0xD800, p);
}

void StartDisplay(TMachine& m, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4) {
    WriteCrtCommand(m, 0x00);
    WriteCrtParameters(m, {p1, p2, p3, p4});
    WriteCrtCommand(m, 0x20);
}

// Counts are stored less one: 0x4D is 77 for 78 characters, 0x1D is 29 for 30 rows, and the low
// digit of 0x99 is 9 for 10 lines.
void StartMonitorDisplay(TMachine& m) { StartDisplay(m, 0x4D, 0x1D, 0x99, 0xD9); }

// `chars` must match the width the display was started with, or the code lands in another cell.
void PutCode(TMachine& m, int chars, int row, int column, uint8_t code) {
    WriteMemory(m, uint16_t(VideoStart + row * chars + column), code);
}

int CellDots(const TMachine& m, int y, int p) {
    int dots = 0;
    for (int x = 0; x < 6; ++x) {
        // Three bytes a pixel, six pixels a cell: dot 2 of column 10 is pixel 62, byte 186 of the
        // line.
        const uint8_t* pixel = &m.ScreenBitmap[y * ScreenStride + (p * 6 + x) * 3];
        bool lit = pixel[0] == 0x80 && pixel[1] == 0x80 && pixel[2] == 0x80;
        bool dark = pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0;
        // -1 cannot be mistaken for a glyph line, whose value is 0 to 63.
        if (!lit && !dark) return -1;
        dots = dots << 1 | (lit ? 1 : 0);
    }
    return dots;
}

bool LineIsWhite(const TMachine& m, int y) {
    for (int i = 0; i < ScreenStride; ++i)
        if (m.ScreenBitmap[y * ScreenStride + i] != 0xFF) return false;
    return true;
}

bool LineIsDarkFrom(const TMachine& m, int y, int x0) {
    for (int i = x0 * 3; i < ScreenStride; ++i)
        if (m.ScreenBitmap[y * ScreenStride + i] != 0) return false;
    return true;
}

void RenderFrames(TMachine& m, int frames) {
    for (int i = 0; i < frames; ++i) RenderScreen(m);
}

} // namespace qel::test
