// SPDX-License-Identifier: MIT
// Draws the monitor's screen (78 x 30 characters of 10 scan lines) full of text and field attributes,
// frame after frame, and reports the median time of one frame drawn in full (the memo of the last
// frame forgotten each time), then of one frame found unchanged and skipped, and of the frames where only
// a blink phase changes: the cursor's (every eighth frame) and the blinking fields' (every sixteenth, the
// cursor's with it).
#include "machine/bus.h"
#include "machine/renderer.h"
#include "tests/support/device_fixtures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

int main() {
    using namespace qel;
    auto m = std::make_unique<TMachine>();
    test::FillTestFont(*m);
    test::StartMonitorDisplay(*m);
    const uint8_t attributes[] = {0x90, 0xA0, 0x82, 0x84, 0xB2, 0x80, 0xF1, 0x8D};
    for (int j = 0; j < 30; ++j) {
        for (int p = 0; p < 78; ++p) test::PutCode(*m, 78, j, p, uint8_t(0x20 + (j * 78 + p) % 0x60));
        test::PutCode(*m, 78, j, (j * 11) % 78, attributes[j % 8]);
        test::PutCode(*m, 78, j, (j * 11 + 37) % 78, attributes[(j + 3) % 8]);
    }
    WriteMemory(*m, 0xD801, 0x80); // Load Cursor: column 12, row 7
    WriteMemory(*m, 0xD800, 12);
    WriteMemory(*m, 0xD800, 7);

    constexpr int Warmup = 200;
    constexpr int Frames = 5000;
    for (int i = 0; i < Warmup; ++i) RenderScreen(*m);
    auto sortedTimes = [&m](bool drawn) {
        std::vector<double> us(Frames);
        for (int i = 0; i < Frames; ++i) {
            if (drawn) m->FrameMemo.Valid = false;
            auto start = std::chrono::steady_clock::now();
            RenderScreen(*m);
            us[i] =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        }
        std::sort(us.begin(), us.end());
        return us;
    };
    std::vector<double> us = sortedTimes(true);
    std::printf("frames: %d\nfastest us: %.1f\nslowest us: %.1f\n", Frames, us.front(), us.back());
    std::printf("render us/frame: %.1f\n", us[Frames / 2]);
    std::vector<double> skipped = sortedTimes(false);
    std::printf("unchanged frame us: %.2f\n", skipped[Frames / 2]);
    std::vector<double> cursorBlink, fieldBlink;
    while (int(fieldBlink.size()) < Frames) {
        const uint32_t flips = (m->FrameCounter ^ (m->FrameCounter + 2)) & 0x30;
        auto start = std::chrono::steady_clock::now();
        RenderScreen(*m);
        double time =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        if (flips == 0x10) cursorBlink.push_back(time);
        if (flips & 0x20) fieldBlink.push_back(time);
    }
    std::sort(cursorBlink.begin(), cursorBlink.end());
    std::sort(fieldBlink.begin(), fieldBlink.end());
    std::printf("field blink frame us: %.1f\n", fieldBlink[fieldBlink.size() / 2]);
    std::printf("cursor blink frame us: %.1f\n", cursorBlink[cursorBlink.size() / 2]);
    return 0;
}
