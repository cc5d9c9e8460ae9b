// SPDX-License-Identifier: MIT
#include "machine/run.h"

#include "machine/debug_bus.h"
#include "machine/run_loop.h"

#include <algorithm>
#include <cstring>

namespace qel {

// The processor's INTE pin: the listener hears it at the cycle the instruction started.
void OnInteChange(TMachine& m, uint8_t level) {
    if (m.Listener) m.Listener->InteChanged(m.TotalCycles, level != 0);
}

namespace {

// The largest budget one burst counts (TBurstBus counts in a signed 64-bit number).
constexpr uint64_t MaxBurstBudget = (uint64_t(1) << 62) - 1;

// A budget past what one burst counts: bursts of MaxBurstBudget until the whole budget is passed. Each
// burst ends on the first instruction past its part, exactly where one long run would be then.
TRunResult RunLongBudget(TMachine& m, uint64_t budget) {
    uint64_t run = 0;
    for (;;) {
        TRunResult part = RunMachine(m, std::min(budget - run, MaxBurstBudget));
        run += part.Cycles;
        if (part.Reason != TStopReason::BudgetSpent || run > budget) return {part.Reason, run};
    }
}

// The debugger's instantiation of the run loop, kept out of RunMachine's own code.
[[gnu::noinline]] TRunResult RunDebugBurst(TMachine& m, uint64_t budget) {
    TDebugBurstBus bus(m, budget, *m.Debugger);
    return RunBurst(bus, budget);
}

// The fast run: the bare loop, instantiated once.
[[gnu::noinline]] TRunResult RunFastBurst(TMachine& m, uint64_t budget) {
    TBurstBus bus(m, budget);
    return RunBurst(bus, budget);
}

// The idle loop. A program waiting for a key goes round a loop that reads the keyboard and the CRT
// status and changes nothing; within a run no device changes by itself, so once a round has come back
// to the same registers without changing a byte of memory or any device, every later round is the same
// one again. Those rounds are passed over whole: their cycles and instructions are counted, and the run
// goes on instruction by instruction for its last part, so it ends on the very instruction it would
// have. The look at the loop runs a few instructions on a bus that notes any change they make.
constexpr int LookInstructions = 64;       // a round longer than this is not looked for
constexpr uint64_t LookAgainCycles = 1024; // run between looks (a keyboard scan passes meanwhile)
constexpr int LooksWhenFound = 4;          // looks in a run after the last run found a loop
constexpr int LooksWhenCold = 2;           // looks in a run after none was found
constexpr uint8_t ColdLookEvery = 16;      // runs between single looks while none is found
constexpr uint64_t LookBudget = 4096;      // shorter runs do not look

struct TLookBus : TBurstBus {
    using TBurstBus::TBurstBus;
    bool Changed = false; // an access changed memory or a device, or INTE moved
};

// Ram reads and the ROM have no side effects; a device read may (the CRT status read clears its flags).
[[gnu::always_inline]] inline uint8_t ReadMemory(TLookBus& bus, uint16_t a) {
    TMachine& m = bus.Machine;
    if (a < DevicePagesStart || a >= RomStart) return ReadMemory(m, a);
    TCrtState crt = m.Crt;
    uint8_t value = ReadMemorySlow(m, a);
    if (std::memcmp(&crt, &m.Crt, sizeof crt) != 0) bus.Changed = true;
    return value;
}

[[gnu::always_inline]] inline void WriteMemory(TLookBus& bus, uint16_t a, uint8_t v) {
    TMachine& m = bus.Machine;
    if (a < DevicePagesStart) {
        if (m.Ram[a] != v) bus.Changed = true;
        m.Ram[a] = v;
        return;
    }
    TCrtState crt = m.Crt;
    TKeyboardState keyboard = m.Keyboard;
    uint8_t byte = m.Ram[a];
    WriteMemorySlow(m, a, v);
    if (std::memcmp(&crt, &m.Crt, sizeof crt) != 0 ||
        keyboard.KeyColumnSelect != m.Keyboard.KeyColumnSelect || byte != m.Ram[a])
        bus.Changed = true;
}

inline void OnInteChange(TLookBus& bus, uint8_t level) {
    bus.Changed = true;
    OnInteChange(static_cast<TBurstBus&>(bus), level);
}

bool SameRegisters(const TCpuState& a, const TCpuState& b) {
    return a.PC == b.PC && a.A == b.A && a.F == b.F && a.BC == b.BC && a.DE == b.DE && a.HL == b.HL &&
           a.SP == b.SP && a.INTE == b.INTE;
}

struct TLook {
    uint64_t Cycles = 0;      // run by the look itself
    uint64_t RoundCycles = 0; // a round found: its cycles and instructions
    uint64_t RoundInstructions = 0;
};

// Runs up to LookInstructions instructions (the first counts even past the budget), stopping before an
// instruction that needs the full loop (the beep, a tape trap, a fetch from a device page).
[[gnu::noinline]] TLook LookForRound(TMachine& m, uint64_t budget) {
    TLookBus bus(m, budget);
    const TCpuState start = bus.Cpu;
    const uint64_t instructions = bus.Instructions;
    TLook look;
    for (int i = 0; i < LookInstructions; ++i) {
        uint16_t pc = bus.Cpu.PC;
        if ((pc == BeepAddress && m.Listener) || pc == TapeLoadTrapAddress || pc == TapeSaveTrapAddress ||
            (pc >= DevicePagesStart && pc < RomStart))
            break;
        cpu::ExecuteFetchedOn(bus, ReadMemory(m, pc));
        ++bus.Instructions;
        if (bus.Changed || bus.TotalCycles >= 0) break;
        if (SameRegisters(bus.Cpu, start)) {
            look.RoundCycles = uint64_t(bus.TotalCycles + int64_t(budget) + 1);
            look.RoundInstructions = bus.Instructions - instructions;
            break;
        }
    }
    bus.Store();
    look.Cycles = uint64_t(bus.TotalCycles + int64_t(budget) + 1);
    return look;
}

// The fast run with looks for the idle loop (the budget is at least LookBudget).
[[gnu::noinline]] TRunResult RunPassingIdleRounds(TMachine& m, uint64_t budget) {
    TSpinMemo& spin = m.Spin;
    int looks = spin.Found ? LooksWhenFound : LooksWhenCold;
    spin.Found = false;
    uint64_t run = 0;
    for (int i = 0; i < looks; ++i) {
        TLook look = LookForRound(m, budget - run);
        run += look.Cycles;
        if (run > budget) return {TStopReason::BudgetSpent, run};
        if (look.RoundCycles) {
            spin.Found = true;
            uint64_t rounds = (budget - run) / look.RoundCycles;
            uint64_t passed = rounds * look.RoundCycles;
            m.TotalCycles = uint32_t(m.TotalCycles + passed);
            m.InstructionCount += rounds * look.RoundInstructions;
            spin.SkippedCycles += passed;
            run += passed;
            break;
        }
        if (i + 1 == looks) break;
        TRunResult part = RunFastBurst(m, std::min(LookAgainCycles, budget - run));
        run += part.Cycles;
        if (part.Reason != TStopReason::BudgetSpent || run > budget) return {part.Reason, run};
    }
    TRunResult rest = RunFastBurst(m, budget - run);
    return {rest.Reason, run + rest.Cycles};
}

} // namespace

TRunResult RunMachine(TMachine& m, uint64_t budget) {
    if (budget > MaxBurstBudget) [[unlikely]]
        return RunLongBudget(m, budget);
    if (m.Debugger) [[unlikely]]
        return RunDebugBurst(m, budget);
    if (m.Spin.Skip && budget >= LookBudget && (m.Spin.Found || ++m.Spin.Calls % ColdLookEvery == 0))
        return RunPassingIdleRounds(m, budget);
    return RunFastBurst(m, budget);
}

void ExecuteInstruction(TMachine& m) {
    TBurstBus bus(m, 0);
    cpu::ExecuteInstructionOn(bus);
    ++bus.Instructions;
    bus.Store();
}

} // namespace qel
