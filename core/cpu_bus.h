// SPDX-License-Identifier: MIT
// How the processor reaches memory: a bus type provides ReadMemory(TBus&, address) and
// WriteMemory(TBus&, address, value); the word accesses are built from them here.
#pragma once

#include <cstdint>

namespace qel {

// Word accesses are two full bus accesses, low byte first; the address after 0xFFFF is 0x0000.
// Always inlined: one of them left as a call takes the run loop's bus by address, and the compiler then
// keeps the whole processor state in memory instead of in registers.
template <class TBus> [[gnu::always_inline]] inline uint16_t ReadMemoryWord(TBus& bus, uint16_t a) {
    uint8_t low = ReadMemory(bus, a);
    uint8_t high = ReadMemory(bus, uint16_t(a + 1));
    return uint16_t(low | high << 8);
}

template <class TBus> [[gnu::always_inline]] inline void WriteMemoryWord(TBus& bus, uint16_t a, uint16_t v) {
    WriteMemory(bus, a, uint8_t(v));
    WriteMemory(bus, uint16_t(a + 1), uint8_t(v >> 8));
}

} // namespace qel
