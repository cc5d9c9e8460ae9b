// SPDX-License-Identifier: MIT
// A machine powered on with arbitrary ROM and character-generator bytes and arbitrary RAM, run for a
// bounded number of frames with the renderer each frame. Input: the ROM image (8 192 bytes, short inputs
// padded with 0xFF), then a byte of frames, eight bytes of key matrix per frame, and the rest into RAM
// from address 0 and the font.
#include "fuzz/fuzz_machine_run.h"
#include "fuzz/fuzz_support.h"
#include "resources/resources.h"
#include "shell/pacing.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qel;
    std::span<const uint8_t> in(data, size);
    auto m = fuzz::NewMachine();
    std::array<uint8_t, ImageSize> rom;
    rom.fill(0xFF);
    size_t romBytes = std::min(in.size(), rom.size());
    std::copy_n(in.begin(), romBytes, rom.begin());
    in = in.subspan(romBytes);

    int frames = 4;
    if (!in.empty()) {
        frames = 1 + in[0] % 8;
        in = in.subspan(1);
    }
    std::span<const uint8_t> keys = in.first(std::min(in.size(), size_t(8 * frames)));
    in = in.subspan(keys.size());
    std::span<const uint8_t> ram = in.first(std::min(in.size(), size_t(RamEnd)));
    std::span<const uint8_t> font = in.subspan(ram.size());

    TPacing pacing;
    StartUp(*m, pacing, FontResource(), rom, 0);
    std::copy(ram.begin(), ram.end(), m->Ram.begin());
    std::copy_n(font.begin(), std::min(font.size(), m->FontImage.size()), m->FontImage.begin());
    fuzz::RunFrames(*m, frames, keys, ram);
    return 0;
}
