// SPDX-License-Identifier: MIT
// The 64 KB address space: Ram below 0xE000, RomImage for reads at 0xE000-0xFFFF, the CRT controller
// page 0xD800-0xD8FF and the keyboard port page 0xD900-0xD9FF. Everything below 0xD800 is plain Ram and
// everything from 0xE000 reads the ROM image, both inline; only the device pages take the slow path.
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
    if (a >= RomStart) return m.RomImage[a - RomStart];
    return ReadMemorySlow(m, a);
}

inline void WriteMemory(TMachine& m, uint16_t a, uint8_t v) {
    if (a < DevicePagesStart) [[likely]] {
        m.Ram[a] = v;
        return;
    }
    WriteMemorySlow(m, a, v);
}

// The processor's bus for a run of instructions: a copy of the processor state, the cycle count and the
// instruction count held by the run itself, memory and devices through the machine. The copies are locals
// whose address never escapes, so a byte store into Ram cannot alias them and the compiler keeps them in
// registers across instructions (in TMachine, next to Ram, every store would force them back to memory).
// The cycle count runs up from minus the budget to 0, so the test for a spent budget is the sign of the
// sum just made. Store() writes the copies back: before anything outside the run (a listener, the host)
// looks at the machine.
struct TBurstBus {
    TCpuState Cpu;
    int64_t TotalCycles;   // below 0 while the budget lasts
    uint64_t Instructions; // TMachine::InstructionCount
    uint64_t End;          // the 64-bit cycle count at which TotalCycles reaches 0
    TMachine& Machine;

    // Instructions run while the cycles they take stay within the budget (at most 2^62).
    TBurstBus(TMachine& m, uint64_t budget)
        : TotalCycles(-int64_t(budget) - 1), Instructions(m.InstructionCount),
          End(uint64_t(m.TotalCycles) + budget + 1), Machine(m) {
        Load();
    }
    uint64_t Count() const { return End + uint64_t(TotalCycles); }
    void Store() {
        Copy(Machine.Cpu, Cpu);
        Machine.TotalCycles = uint32_t(Count());
        Machine.InstructionCount = Instructions;
    }
    void Load() { Copy(Cpu, Machine.Cpu); }
    // Register by register, the pairs as pairs, so that the compiler can hold each in one host register.
    static void Copy(TCpuState& to, const TCpuState& from) {
        to.INTE = from.INTE;
        to.A = from.A;
        to.BC = from.BC;
        to.DE = from.DE;
        to.HL = from.HL;
        to.SP = from.SP;
        to.PC = from.PC;
        to.F = from.F;
    }
};

[[gnu::always_inline]] inline uint8_t ReadMemory(TBurstBus& bus, uint16_t a) {
    return ReadMemory(bus.Machine, a);
}

[[gnu::always_inline]] inline void WriteMemory(TBurstBus& bus, uint16_t a, uint8_t v) {
    WriteMemory(bus.Machine, a, v);
}

// A listener sees the machine as it is, and a change it makes to Cpu holds.
inline void OnInteChange(TBurstBus& bus, uint8_t level) {
    if (TMachineListener* listener = bus.Machine.Listener) [[unlikely]] {
        bus.Store();
        listener->InteChanged(uint32_t(bus.Count()), level != 0);
        bus.Load();
    }
}

} // namespace qel
