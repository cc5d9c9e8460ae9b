/*
 * Wraps the interpreter as plain functions and passes its beep and tape traps on.
 */
#include "core/cpu.h"

#include "core/cpu_exec.h"
#include "core/tape.h"

namespace qel {

void OnBeep(TMachine& m) { m.Host->Beep(); }
void OnTapeLoadTrap(TMachine& m) { TapeLoadTrap(m); }

void ExecuteInstruction(TMachine& m) { cpu::ExecuteInstructionOn(m); }

void RunBurst(TMachine& m, uint32_t budget) {
    uint32_t start = m.TotalCycles;
    // A budget of 0 still runs one instruction.
    do { cpu::ExecuteInstructionOn(m); } while (uint32_t(m.TotalCycles - start) <= budget);
}

} // namespace qel
