// The Intel 8080 interpreter as this machine runs it: one instruction per call, through the bus only.
// Differences from the data sheet: the twelve undefined opcodes are free NOPs, HLT does not halt,
// IN/OUT transfer nothing, DCR and the subtractions form the auxiliary carry as a borrow, DAA sets it
// when it adds 6, INR M / DCR M read their byte twice, and CALL writes the stack before reading its
// target. A fetch at 0x0551 beeps; a fetch at 0xFB6F runs the tape-load trap.
#pragma once

#include "machine/machine.h"

namespace qel {

void ExecuteInstruction(TMachine& m);

// The two fetch traps as the machine's bus type provides them to the instruction cases.
void OnBeep(TMachine& m);
void OnTapeLoadTrap(TMachine& m);

// Runs one instruction, then more as long as the cycles run since the start stay within the budget.
// Counting from the start keeps the comparison exact when TotalCycles wraps past 2^32.
void RunBurst(TMachine& m, uint32_t budget);

} // namespace qel
