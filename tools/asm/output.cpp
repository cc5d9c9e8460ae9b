// SPDX-License-Identifier: MIT
// What the assembled bytes become: a ROM or RAM image, an RKP game file, Intel HEX, the line map, and
// the range check of an image.
#include "tools/asm/assembler.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace qel::assembler {

// Turns the assembled memory into the forms that leave the assembler: a raw image, an RKP file
// with its checksum, Intel HEX text and a line map. The byte outputs read Memory just where
// Written is set, so an address no statement wrote is either filled or left out. ToRkp builds on
// the others: WrittenRange gives its bounds, ToBinary its contents and RkpChecksum its trailer.
// CheckImageRange and FormatLineMap work from Chunks instead, because they need the file and line
// behind a piece of code.
std::optional<std::pair<uint16_t, uint16_t>> WrittenRange(const TAssembly& assembly) {
    std::optional<std::pair<uint16_t, uint16_t>> range;
    for (uint32_t a = 0; a < 0x10000; ++a) {
        if (!assembly.Written[a]) continue;
        if (!range) range.emplace(uint16_t(a), uint16_t(a));
        range->second = uint16_t(a);
    }
    return range;
}

std::vector<TAsmError> CheckImageRange(const TAssembly& assembly, uint16_t origin, size_t size) {
    std::vector<TAsmError> errors;
    // Held in 32 bits: origin F000H with size 1000H ends at 10000H, which would wrap to 0 in 16.
    uint32_t end = uint32_t(origin) + uint32_t(std::min<size_t>(size, 0x10000)); // one past the image
    for (const TChunk& chunk : assembly.Chunks) {
        uint32_t last = chunk.Address + chunk.Size - 1;
        if (chunk.Address >= origin && last < end) continue;
        char cause[96];
        std::snprintf(cause, sizeof cause, "code at %04XH-%04XH lies outside the image %04XH-%04XH",
                      unsigned(chunk.Address), unsigned(last), unsigned(origin), unsigned(end - 1));
        errors.push_back({chunk.File, chunk.Line, cause});
    }
    return errors;
}

std::vector<uint8_t> ToBinary(const TAssembly& assembly, uint16_t origin, size_t size, uint8_t fill) {
    // The image stops at FFFFH: origin F800H with size 1000H is cut to 800H bytes, which keeps
    // origin + i within 64K.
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
        // The last byte counts toward the low half alone; earlier ones also enter the high half,
        // with the carry of the low sum. For FFH, 02H, 01H, c goes FFH, 01H, 02H and b goes FFH,
        // 02H, so the result is 0202H.
        if (i + 1 < data.size()) b = (b + data[i] + (sum >> 8)) & 0xFF;
    }
    return uint16_t(b << 8 | c);
}

std::vector<uint8_t> ToRkp(const TAssembly& assembly, uint8_t fill) {
    auto range = WrittenRange(assembly);
    if (!range) return {};
    auto [first, last] = *range;
    // Counted in size_t, since the full range 0000H-FFFFH holds 10000H bytes.
    std::vector<uint8_t> block = ToBinary(assembly, first, size_t(last - first) + 1, fill);
    uint16_t sum = RkpChecksum(block);
    std::vector<uint8_t> file = {uint8_t(first >> 8), uint8_t(first), uint8_t(last >> 8), uint8_t(last)};
    file.insert(file.end(), block.begin(), block.end());
    file.insert(file.end(), {0x00, 0x00, uint8_t(sum >> 8), uint8_t(sum)});
    return file;
}

namespace {

void HexRecord(std::string& out, uint16_t address, uint8_t type, std::span<const uint8_t> data) {
    char buf[16];
    unsigned sum = unsigned(data.size()) + (address >> 8) + (address & 0xFF) + type;
    std::snprintf(buf, sizeof buf, ":%02X%04X%02X", unsigned(data.size()), unsigned(address), unsigned(type));
    out += buf;
    for (uint8_t b : data) {
        std::snprintf(buf, sizeof buf, "%02X", unsigned(b));
        out += buf;
        sum += b;
    }
    // The two's complement makes the record's bytes add up to 0 modulo 256: a sum of 1E5H gives
    // 1BH. The outer mask turns 100H into 00H.
    std::snprintf(buf, sizeof buf, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    out += buf;
}

} // namespace

std::string ToIntelHex(const TAssembly& assembly) {
    std::string out;
    uint32_t a = 0;
    while (a < 0x10000) {
        if (!assembly.Written[a]) {
            ++a;
            continue;
        }
        // A record ends after 16 bytes, at an unwritten address or at the top of memory.
        uint32_t end = a;
        while (end < 0x10000 && end - a < 16 && assembly.Written[end]) ++end;
        HexRecord(out, uint16_t(a), 0x00, std::span(assembly.Memory).subspan(a, end - a));
        a = end;
    }
    // The closing record carries the entry address, or 0 when there is none.
    HexRecord(out, assembly.Entry.value_or(0), 0x01, {});
    return out;
}

std::string FormatLineMap(const TAssembly& assembly) {
    std::string out = "QEL line map 1\n";
    const std::vector<TChunk>& chunks = assembly.Chunks;
    for (size_t i = 0; i < chunks.size();) {
        const TChunk& c = chunks[i];
        uint32_t last = c.Address + c.Size - 1;
        size_t j = i + 1;
        // The statements of one line (split by '!') that follow each other make one range.
        for (; j < chunks.size() && chunks[j].Line == c.Line && chunks[j].File == c.File &&
               chunks[j].Address == last + 1;
             ++j)
            last += chunks[j].Size;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04X %04X %d ", unsigned(c.Address), unsigned(last & 0xFFFF), c.Line);
        out += buf + c.File + "\n";
        i = j;
    }
    return out;
}

} // namespace qel::assembler
