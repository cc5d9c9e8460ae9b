#include "machine/bus.h"

#include "machine/crt.h"
#include "machine/keyboard.h"

#include <algorithm>

namespace qel {

TMachine::TMachine(THost* host) : Host(host ? host : &DefaultHost) { ScreenBitmap.fill(0xFF); }

void ResetProcessor(TMachine& m) {
    m.Cpu.PC = 0xE000;
    m.Cpu.INTE = 0;
    m.Cpu.S = m.Cpu.Z = m.Cpu.AC = m.Cpu.P = m.Cpu.CY = 0;
    m.TotalCycles = 0;
}

uint8_t ReadMemorySlow(TMachine& m, uint16_t a) {
    uint8_t value = a < 0xE000 ? m.Ram[a] : m.RomImage[a - 0xE000];
    if ((a & 0xFF03) == 0xD902)
        value = 0xFF;
    else if ((a & 0xFF03) == 0xD901)
        value = ReadKeyRows(m.Keyboard);
    else if ((a & 0xFF00) == 0xD800)
        value = CrtReadRegister(m.Crt, a);
    return value;
}

void WriteMemorySlow(TMachine& m, uint16_t a, uint8_t v) {
    if (a < 0xF800) m.Ram[a] = v;
    if ((a & 0xFF03) == 0xD900) m.Keyboard.KeyColumnSelect = v;
    if ((a & 0xFF00) == 0xD800) CrtWriteRegister(m.Crt, a, v);
}

} // namespace qel
