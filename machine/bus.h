// The 64 KB address space: Ram below 0xE000, RomImage for reads at 0xE000-0xFFFF, the CRT controller
// page 0xD800-0xD8FF and the keyboard port page 0xD900-0xD9FF. Everything below 0xD800 is plain Ram,
// so the hot path is one comparison; the device pages and the ROM window take the slow path.
#pragma once

#include "machine/machine.h"

namespace qel {

uint8_t ReadMemorySlow(TMachine& m, uint16_t a);
void WriteMemorySlow(TMachine& m, uint16_t a, uint8_t v);

inline uint8_t ReadMemory(TMachine& m, uint16_t a) {
    if (a < 0xD800) [[likely]]
        return m.Ram[a];
    return ReadMemorySlow(m, a);
}

inline void WriteMemory(TMachine& m, uint16_t a, uint8_t v) {
    if (a < 0xD800) [[likely]] {
        m.Ram[a] = v;
        return;
    }
    WriteMemorySlow(m, a, v);
}

// Word accesses are two full bus accesses, low byte first; the address after 0xFFFF is 0x0000.
template <class TBus> inline uint16_t ReadMemoryWord(TBus& bus, uint16_t a) {
    uint8_t low = ReadMemory(bus, a);
    uint8_t high = ReadMemory(bus, uint16_t(a + 1));
    return uint16_t(low | high << 8);
}

template <class TBus> inline void WriteMemoryWord(TBus& bus, uint16_t a, uint16_t v) {
    WriteMemory(bus, a, uint8_t(v));
    WriteMemory(bus, uint16_t(a + 1), uint8_t(v >> 8));
}

} // namespace qel
