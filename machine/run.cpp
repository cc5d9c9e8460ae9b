#include "machine/run.h"

#include "core/cpu_exec.h"
#include "machine/bus.h"
#include "machine/debug.h"

namespace qel {

// The processor's INTE pin: the listener hears it at the cycle the instruction started.
void OnInteChange(TMachine& m, uint8_t level) {
    if (m.Listener) m.Listener->InteChanged(m.TotalCycles, level != 0);
}

TRunResult RunMachine(TMachine& m, uint64_t budget) {
    if (m.Debugger) [[unlikely]]
        return RunMachineDebug(m, budget);
    uint64_t run = 0;
    do {
        uint16_t pc = m.Cpu.PC;
        if (pc == TapeLoadTrapAddress) [[unlikely]] {
            if (!m.TrapServed) return {TStopReason::TapeLoad, run};
            m.TrapServed = false;
        }
        if (pc == TapeSaveTrapAddress) [[unlikely]] {
            if (!m.TrapServed) return {TStopReason::TapeSave, run};
            m.TrapServed = false;
        }
        if (pc == BeepAddress) [[unlikely]] {
            if (m.Listener) m.Listener->Beep(m.TotalCycles);
        }
        uint32_t before = m.TotalCycles;
        cpu::ExecuteInstructionOn(m);
        run += uint32_t(m.TotalCycles - before);
    } while (run <= budget);
    return {TStopReason::BudgetSpent, run};
}

void ExecuteInstruction(TMachine& m) { cpu::ExecuteInstructionOn(m); }

} // namespace qel
