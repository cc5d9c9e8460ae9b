// SPDX-License-Identifier: MIT
#include "machine/run.h"

#include "machine/debug_bus.h"
#include "machine/run_loop.h"

#include <algorithm>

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

} // namespace

TRunResult RunMachine(TMachine& m, uint64_t budget) {
    if (budget > MaxBurstBudget) [[unlikely]]
        return RunLongBudget(m, budget);
    if (m.Debugger) [[unlikely]]
        return RunDebugBurst(m, budget);
    TBurstBus bus(m, budget);
    return RunBurst(bus, budget);
}

void ExecuteInstruction(TMachine& m) {
    TBurstBus bus(m, 0);
    cpu::ExecuteInstructionOn(bus);
    ++bus.Instructions;
    bus.Store();
}

} // namespace qel
