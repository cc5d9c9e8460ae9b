// SPDX-License-Identifier: MIT
#include "machine/bus.h"

#include "machine/crt.h"
#include "machine/keyboard.h"

#include <algorithm>

namespace qel {

// Resets the processor and serves the addresses that the inline paths leave over, laying the
// device registers over plain memory; a reset leaves Ram and the devices as they are.
void ResetProcessor(TMachine& m) {
    m.Cpu.PC = ResetAddress;
    m.TrapServed = false;
    m.Cpu.INTE = 0;
    UnpackFlags(m.Cpu, 0);
    m.TotalCycles = 0;
    m.InstructionCount = 0;
}

// Keyboard ports repeat every four bytes: 0xD901 and 0xD905 both read the rows.
uint8_t ReadMemorySlow(TMachine& m, uint16_t a) {
    uint8_t value = a < RamEnd ? m.Ram[a] : m.RomImage[a - RomStart];
    if ((a & 0xFF03) == (KeyboardPage | 2))
        value = 0xFF;
    else if ((a & 0xFF03) == (KeyboardPage | 1))
        value = ReadKeyRows(m.Keyboard);
    else if ((a & 0xFF00) == CrtPage)
        value = CrtReadRegister(m.Crt, a);
    return value;
}

uint8_t PeekMemory(const TMachine& m, uint16_t a) {
    if (a < DevicePagesStart) return m.Ram[a];
    if ((a & 0xFF00) == CrtPage) {
        // The read may change the controller, so it works on a copy.
        TCrtState crt = m.Crt;
        return CrtReadRegister(crt, a);
    }
    // The keyboard port and the ROM window are read without side effects.
    return ReadMemorySlow(const_cast<TMachine&>(m), a);
}

// The tests are not exclusive: a device write below WritableEnd also lands in Ram.
void WriteMemorySlow(TMachine& m, uint16_t a, uint8_t v) {
    if (a < WritableEnd) m.Ram[a] = v;
    if ((a & 0xFF03) == KeyboardPage) m.Keyboard.KeyColumnSelect = v;
    if ((a & 0xFF00) == CrtPage) CrtWriteRegister(m.Crt, a, v);
}

} // namespace qel
