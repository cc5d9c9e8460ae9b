// The 64 KB address space: Ram below 0xE000, RomImage for reads at 0xE000-0xFFFF, the CRT controller
// page 0xD800-0xD8FF and the keyboard port page 0xD900-0xD9FF. Everything below 0xD800 is plain Ram,
// so the hot path is one comparison; the device pages and the ROM window take the slow path.
#pragma once

#include "core/cpu_bus.h"
#include "machine/machine.h"

namespace qel {

uint8_t ReadMemorySlow(TMachine& m, uint16_t a);
void WriteMemorySlow(TMachine& m, uint16_t a, uint8_t v);
// What a read at the address would give now, without a read's side effects (the CRT status flags stay):
// for the debugger's views and the memory dump.
uint8_t PeekMemory(const TMachine& m, uint16_t a);
// EI and DI changed the processor's INTE output (the processor calls this through its bus).
void OnInteChange(TMachine& m, uint8_t level);

inline uint8_t ReadMemory(TMachine& m, uint16_t a) {
    if (a < DevicePagesStart) [[likely]]
        return m.Ram[a];
    return ReadMemorySlow(m, a);
}

inline void WriteMemory(TMachine& m, uint16_t a, uint8_t v) {
    if (a < DevicePagesStart) [[likely]] {
        m.Ram[a] = v;
        return;
    }
    WriteMemorySlow(m, a, v);
}

} // namespace qel
