// SPDX-License-Identifier: MIT
#include "machine/run.h"

#include "core/cpu_exec.h"
#include "machine/bus.h"
#include "machine/debug.h"

#include <algorithm>

namespace qel {

// The processor's INTE pin: the listener hears it at the cycle the instruction started.
void OnInteChange(TMachine& m, uint8_t level) {
    if (m.Listener) m.Listener->InteChanged(m.TotalCycles, level != 0);
}

namespace {

// The largest budget one burst counts (TBurstBus counts in a signed 64-bit number).
constexpr uint64_t MaxBurstBudget = (uint64_t(1) << 62) - 1;

// A fetch at BeepAddress; the listener sees the machine as it is, and a change it makes to Cpu holds.
[[gnu::always_inline]] inline void ReportBeep(TBurstBus& bus) {
    if (TMachineListener* listener = bus.Machine.Listener) {
        bus.Store();
        listener->Beep(uint32_t(bus.Count()));
        bus.Load();
    }
}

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

} // namespace

// The fetch below looks for each address only on its side of the device pages.
static_assert(BeepAddress < DevicePagesStart && TapeLoadTrapAddress >= DevicePagesStart &&
              TapeSaveTrapAddress >= DevicePagesStart);

TRunResult RunMachine(TMachine& m, uint64_t budget) {
    if (m.Debugger) [[unlikely]]
        return RunMachineDebug(m, budget);
    if (budget > MaxBurstBudget) [[unlikely]]
        return RunLongBudget(m, budget);
    TBurstBus bus(m, budget);
    TStopReason reason = TStopReason::BudgetSpent;
    do {
        // The opcode fetch, with the checks only a fetch needs: the beep in Ram, the tape trap in the ROM.
        uint16_t pc = bus.Cpu.PC;
        uint8_t opcode;
        if (pc < DevicePagesStart) [[likely]] {
            if (pc == BeepAddress) [[unlikely]] {
                ReportBeep(bus);
                if (bus.Cpu.PC != pc) continue;
            }
            opcode = m.Ram[pc];
        } else {
            if (pc == TapeLoadTrapAddress || pc == TapeSaveTrapAddress) [[unlikely]] {
                if (!m.TrapServed) {
                    reason = pc == TapeLoadTrapAddress ? TStopReason::TapeLoad : TStopReason::TapeSave;
                    break;
                }
                m.TrapServed = false;
            }
            opcode = ReadMemory(m, pc);
        }
        cpu::ExecuteFetchedOn(bus, opcode);
    } while (bus.TotalCycles < 0);
    bus.Store();
    return {reason, uint64_t(bus.TotalCycles + int64_t(budget) + 1)};
}

void ExecuteInstruction(TMachine& m) {
    TBurstBus bus(m, 0);
    cpu::ExecuteInstructionOn(bus);
    bus.Store();
}

} // namespace qel
