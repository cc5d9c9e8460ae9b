// SPDX-License-Identifier: MIT
// Frames in the host's pixel format: the session keeps a host's copy of the picture up to date, converting
// only the scan lines the renderer rewrote since the copy was last brought up to date, and nothing at all
// when the picture has not changed (the renderer's memo, machine/machine.h, counts its draws and keeps
// the band of the last one). Each host converts the one way here: the window and the libretro core take
// 32-bit XRGB, the page's canvas RGBA.
#pragma once

#include "machine/machine.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel {

enum class TPixelFormat : uint8_t {
    Bgr24,    // the renderer's own: blue, green, red
    Xrgb8888, // 32-bit words 0xFFRRGGBB (libretro's XRGB8888, Qt's RGB32 and ARGB32)
    Rgba8888, // bytes red, green, blue, 0xFF (a canvas's ImageData)
};

// The five blank scan lines above and below the character rows: white on the machine, black with the
// host's "Dark border".
constexpr int BorderLines = 5;
constexpr bool InBorder(int line) { return line < BorderLines || line >= ScreenHeight - BorderLines; }

// A host's copy of the picture, ScreenWidth x ScreenHeight pixels of Stride bytes a line.
struct TFrameBuffer {
    TPixelFormat Format = TPixelFormat::Xrgb8888;
    bool DarkBorder = false;
    std::vector<uint8_t> Pixels;
    size_t Stride = 0;

    // What the copy holds (set by TakeFrame): the machine it was taken from and that machine's draw.
    const void* Source = nullptr;
    uint32_t Draws = 0;
    TPixelFormat HeldFormat = TPixelFormat::Bgr24;
    bool HeldDark = false;
    bool Held = false;
};

struct TFrameTake {
    bool Changed = false;             // false: Pixels already held this picture; nothing was converted
    int FirstLine = 0, LastLine = -1; // the band of scan lines rewritten (inclusive)
};

size_t BytesPerPixel(TPixelFormat format);

// Converts one scan line of the 24-bit frame (ScreenWidth pixels) into the format, or black.
void ConvertLine(const uint8_t* bgr, uint8_t* out, TPixelFormat format, bool black);

// Converts scan lines first..last of a 24-bit frame into the buffer (sized already).
void ConvertLines(const uint8_t* bgr, TFrameBuffer& out, int first, int last);

// Brings the buffer up to date with the machine's drawn frame: nothing when it holds this draw already,
// the last draw's band when it holds the draw before, else the whole frame.
TFrameTake TakeFrame(const TMachine& m, TFrameBuffer& out);

} // namespace qel
