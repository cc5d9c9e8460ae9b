// SPDX-License-Identifier: MIT
#include "machine/tape.h"

#include "machine/bus.h"

namespace qel {
namespace {

void ClearTapeRegisters(TCpuState& c) {
    c.HL = 0;
    c.DE = 0;
    c.BC = 0;
}

// Reads the bytes of the tape in order; Next() is false once they have run out.
struct TTapeReader {
    std::span<const uint8_t> Bytes;
    size_t Position = 0;
    bool Next(uint8_t& b) {
        if (Position >= Bytes.size()) return false;
        b = Bytes[Position++];
        return true;
    }
};

bool ApplyBlock(TMachine& m, TTapeReader& tape) {
    TCpuState& c = m.Cpu;
    // The && chain stores bytes one at a time and stops at the first missing one: a file of just
    // 12 34 56 leaves HL = 1234 and DE = 5600.
    if (!tape.Next(c.H) || !tape.Next(c.L) || !tape.Next(c.D) || !tape.Next(c.E)) return false;
    if (c.DE >= c.HL) {
        // The counter is wider than an address so that a block ending at FFFF terminates; 16 bits
        // would wrap to 0 and loop forever.
        for (uint32_t i = c.HL; i <= c.DE; ++i) {
            uint8_t b = 0;
            if (!tape.Next(b)) return false;
            WriteMemory(m, uint16_t(i), b);
        }
    }
    uint8_t skipped = 0;
    return tape.Next(skipped) && tape.Next(skipped) && tape.Next(c.B) && tape.Next(c.C);
}

} // namespace

bool LoadTapeBlock(TMachine& m, std::span<const uint8_t> bytes) {
    ClearTapeRegisters(m.Cpu);
    TTapeReader tape{bytes};
    bool complete = ApplyBlock(m, tape);
    // RunBurst clears this flag as it passes the trap address, so one answer lets one fetch
    // through.
    m.TrapServed = complete;
    return complete;
}

void CancelTapeLoad(TMachine& m) {
    ClearTapeRegisters(m.Cpu);
    m.TrapServed = true;
}

TTapeSaveBlock PendingTapeSave(const TMachine& m) { return {m.Cpu.HL, m.Cpu.DE, m.Cpu.BC}; }

std::vector<uint8_t> TapeSaveFile(TMachine& m) {
    TTapeSaveBlock block = PendingTapeSave(m);
    std::vector<uint8_t> file;
    // Both ends count: 0100 to 01FF gives 256 bytes, and 0000 to FFFF gives 65536, too many for 16
    // bits.
    size_t length = block.Last >= block.First ? size_t(block.Last - block.First) + 1 : 0;
    file.reserve(4 + length + 4);
    auto word = [&file](uint16_t w) {
        file.push_back(uint8_t(w >> 8));
        file.push_back(uint8_t(w));
    };
    word(block.First);
    word(block.Last);
    // A bus read can change a device, hence the non-const machine.
    for (size_t i = 0; i < length; ++i) file.push_back(ReadMemory(m, uint16_t(block.First + i)));
    word(0);
    word(block.Checksum);
    return file;
}

void FinishTapeSave(TMachine& m, bool saved) {
    m.Cpu.A = saved ? 0x00 : 0xFF;
    m.TrapServed = true;
}

} // namespace qel
