// SPDX-License-Identifier: MIT
#include "shell/frame.h"

#include <algorithm>
#include <cstring>

namespace qel {

// Brings a host's picture buffer up to date from the machine's 24-bit bitmap, rewriting as few
// scan lines as the draw counter permits. TakeFrame compares what the buffer says it holds with
// the machine's memo and chooses no lines, a band or the whole picture; ConvertLines walks that
// band through ConvertLine. The held fields recorded afterwards decide the next call's choice, so
// they must match the pixels.
size_t BytesPerPixel(TPixelFormat format) { return format == TPixelFormat::Bgr24 ? 3 : 4; }

void ConvertLine(const uint8_t* from, uint8_t* to, TPixelFormat format, bool black) {
    if (format == TPixelFormat::Bgr24) {
        if (black)
            std::memset(to, 0, ScreenStride);
        else
            std::memcpy(to, from, ScreenStride);
        return;
    }
    if (black) {
        // Zero colour with 0xFF last is black in both 32-bit layouts, so one pixel serves either.
        const uint8_t pixel[4] = {0, 0, 0, 0xFF};
        for (int x = 0; x < ScreenWidth; ++x) std::memcpy(to + 4 * x, pixel, 4);
        return;
    }
    if (format == TPixelFormat::Xrgb8888) {
        // Four pixels from three words, little-endian: B G R then 0xFF.
        for (int x = 0; x < ScreenWidth; x += 4, from += 12, to += 16) {
            // The second pixel joins the top byte of w[0] to the low two of w[1]; the third
            // pixel's blue, shifted into its top byte, disappears under the OR.
            uint32_t w[3], p[4];
            std::memcpy(w, from, sizeof w);
            p[0] = w[0] | 0xFF000000u;
            p[1] = (w[0] >> 24) | (w[1] << 8) | 0xFF000000u;
            p[2] = (w[1] >> 16) | (w[2] << 16) | 0xFF000000u;
            p[3] = (w[2] >> 8) | 0xFF000000u;
            std::memcpy(to, p, sizeof p);
        }
        return;
    }
    for (int x = 0; x < ScreenWidth; ++x, from += 3, to += 4) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        to[3] = 0xFF;
    }
}

void ConvertLines(const uint8_t* bgr, TFrameBuffer& out, int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, ScreenHeight - 1);
    for (int y = first; y <= last; ++y)
        ConvertLine(bgr + size_t(y) * ScreenStride, out.Pixels.data() + size_t(y) * out.Stride, out.Format,
                    out.DarkBorder && InBorder(y));
}

TFrameTake TakeFrame(const TMachine& m, TFrameBuffer& out) {
    static_assert(ScreenWidth % 4 == 0);
    const TFrameMemo& memo = m.FrameMemo;
    const size_t stride = size_t(ScreenWidth) * BytesPerPixel(out.Format);
    bool same = out.Held && out.Source == &m && out.HeldFormat == out.Format &&
                out.HeldDark == out.DarkBorder && out.Stride == stride &&
                out.Pixels.size() == stride * ScreenHeight;
    TFrameTake take;
    if (same && out.Draws == memo.Draws) return take;
    take.Changed = true;
    // The memo keeps one band, which suffices only for a copy exactly one draw behind: holding 7
    // at draw 8 takes the band, at draw 9 everything.
    if (same && out.Draws + 1 == memo.Draws) {
        take.FirstLine = memo.ChangedFirstLine;
        take.LastLine = memo.ChangedLastLine;
    } else {
        out.Stride = stride;
        out.Pixels.resize(stride * ScreenHeight);
        take.FirstLine = 0;
        take.LastLine = ScreenHeight - 1;
    }
    ConvertLines(m.ScreenBitmap.data(), out, take.FirstLine, take.LastLine);
    out.Source = &m;
    // Recorded even for an empty band, so that the following draw is again just one ahead.
    out.Draws = memo.Draws;
    out.HeldFormat = out.Format;
    out.HeldDark = out.DarkBorder;
    out.Held = true;
    if (take.FirstLine > take.LastLine) take.Changed = false; // a draw that changed no scan line
    return take;
}

} // namespace qel
