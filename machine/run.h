// SPDX-License-Identifier: MIT
// Running the machine: instructions until a cycle budget is spent or the machine needs its host, always
// stopping at an instruction boundary. The host answers a stop (machine/tape.h for the tape) and runs on.
#pragma once

#include "machine/machine.h"

#include <cstdint>

namespace qel {

enum class TStopReason : uint8_t {
    BudgetSpent, // the cycles run have passed the budget
    TapeLoad,    // PC is at TapeLoadTrapAddress: the monitor wants a tape block; nothing was fetched
    TapeSave,    // PC is at TapeSaveTrapAddress: the monitor hands over a block to save; nothing was fetched
    Breakpoint,  // the debugger stopped the run (machine/debug.h: TDebugger::Hit says why)
};

struct TRunResult {
    TStopReason Reason = TStopReason::BudgetSpent;
    uint64_t Cycles = 0; // cycles run by this call
};

// Runs one instruction, then more as long as the cycles run by this call stay within the budget, unless
// a trap stops it first. A fetch at BeepAddress reports a beep to the listener (a listener that moves PC
// moves the fetch). Counting in 64 bits from the call keeps the comparison exact when TotalCycles wraps
// past 2^32, whatever the budget. Each instruction run adds 1 to InstructionCount. With a debugger
// attached the run is the same, and the debugger may stop it at an instruction boundary (machine/debug.h).
TRunResult RunMachine(TMachine& m, uint64_t budget);

// One instruction as the processor alone runs it: no trap and no beep (an INTE change is reported). It
// counts in InstructionCount.
void ExecuteInstruction(TMachine& m);

} // namespace qel
