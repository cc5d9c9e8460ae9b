// SPDX-License-Identifier: MIT
// What the assembled bytes become: a ROM or RAM image, an RKP game file, and the range check of an
// image.
#include "tools/asm/assembler.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace qel::assembler {

std::optional<std::pair<uint16_t, uint16_t>> WrittenRange(const TAssembly& assembly) {
    std::optional<std::pair<uint16_t, uint16_t>> range;
    // The counter is wider than an address: a 16-bit one would wrap to 0 after FFFFH and the loop
    // would never end.
    for (uint32_t a = 0; a < 0x10000; ++a) {
        if (!assembly.Written[a]) continue;
        if (!range) range.emplace(uint16_t(a), uint16_t(a));
        range->second = uint16_t(a);
    }
    return range;
}

std::vector<TAsmError> CheckImageRange(const TAssembly& assembly, uint16_t origin, size_t size) {
    std::vector<TAsmError> errors;
    // Clamping before the cast keeps a huge size from being cut to 32 bits, and the 32-bit sum can
    // hold an end of 10000H.
    uint32_t end = uint32_t(origin) + uint32_t(std::min<size_t>(size, 0x10000)); // one past the image
    for (const TChunk& chunk : assembly.Chunks) {
        uint32_t last = chunk.Address + chunk.Size - 1;
        // A statement must fit whole: with origin 100H and size 100H, end is 200H, so two bytes at
        // 1FFH have last at 200H and are reported.
        if (chunk.Address >= origin && last < end) continue;
        char cause[96];
        std::snprintf(cause, sizeof cause, "code at %04XH-%04XH lies outside the image %04XH-%04XH",
                      unsigned(chunk.Address), unsigned(last), unsigned(origin), unsigned(end - 1));
        errors.push_back({chunk.File, chunk.Line, cause});
    }
    return errors;
}

std::vector<uint8_t> ToBinary(const TAssembly& assembly, uint16_t origin, size_t size, uint8_t fill) {
    // Keeps origin + i inside Memory: origin FFF0H leaves room for 10H bytes at most.
    size = std::min<size_t>(size, 0x10000 - origin);
    std::vector<uint8_t> image(size, fill);
    for (size_t i = 0; i < size; ++i)
        if (assembly.Written[origin + i]) image[i] = assembly.Memory[origin + i];
    return image;
}

uint16_t RkpChecksum(std::span<const uint8_t> data) {
    unsigned c = 0, b = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        unsigned sum = c + data[i];
        c = sum & 0xFF;
        // The last byte enters C but not B. For FF 02 01, C goes FF, 01, 02 and B goes FF, then FF
        // + 02 + carry 1 = 02, giving 0202H.
        if (i + 1 < data.size()) b = (b + data[i] + (sum >> 8)) & 0xFF;
    }
    return uint16_t(b << 8 | c);
}

std::vector<uint8_t> ToRkp(const TAssembly& assembly, uint8_t fill) {
    auto range = WrittenRange(assembly);
    if (!range) return {};
    auto [first, last] = *range;
    std::vector<uint8_t> block = ToBinary(assembly, first, size_t(last - first) + 1, fill);
    // The sum covers the data with its fill bytes, but not the addresses.
    uint16_t sum = RkpChecksum(block);
    std::vector<uint8_t> file = {uint8_t(first >> 8), uint8_t(first), uint8_t(last >> 8), uint8_t(last)};
    file.insert(file.end(), block.begin(), block.end());
    file.insert(file.end(), {0x00, 0x00, uint8_t(sum >> 8), uint8_t(sum)});
    return file;
}

} // namespace qel::assembler
