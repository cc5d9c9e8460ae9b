// SPDX-License-Identifier: MIT
// The debugger's side of the machine: execution breakpoints, read and write watchpoints on address ranges,
// hit counts, stepping (into, over, out, run to an address), a stop at an instruction count, a trace and
// an observer of every write. RunMachine takes the debugger's instantiation of the run loop only while
// TMachine::Debugger points at one, so a machine without a debugger keeps the fast one.
//
// Stops come back from RunMachine as TStopReason::Breakpoint at an instruction boundary; TDebugger::Hit
// says why. An execution breakpoint stops before the instruction at its address runs. A watchpoint stops
// after the instruction that touched its range has completed (PC is then at the next instruction), and
// Hit.Address is the first address the instruction touched in the range. Reads of an instruction's own
// bytes (its fetch) are not data reads. Running again from a breakpoint's address runs that instruction
// rather than stopping there at once. The tape traps work as without a debugger, also under a breakpoint:
// the breakpoint stops first, the trap on the next run. Stopping or not, the machine computes exactly what
// it computes without a debugger.
#pragma once

#include "machine/machine.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace qel {

enum class TBreakKind : uint8_t {
    Execute, // the processor is about to run the instruction at an address in the range
    Read,    // an instruction read data from the range
    Write,   // an instruction wrote to the range (a PUSH, a CALL's return address, a device page too)
    Step,    // a step or run-to-address has finished
    Count,   // TMachine::InstructionCount reached StopAtInstruction: the next instruction has not run
};

struct TBreakpoint {
    int Id = 0;
    TBreakKind Kind = TBreakKind::Execute;
    uint16_t First = 0, Last = 0; // the range, both ends included
    bool Enabled = true;
    uint64_t Hits = 0;          // times the range was met while enabled, stops or not
    uint64_t IgnoreCount = 0;   // the first IgnoreCount hits are counted but do not stop
    uint64_t CountedAt = ~0ull; // the instruction whose hit was counted last
};

// Why the last Breakpoint stop happened.
struct TBreakHit {
    int Id = 0; // the breakpoint's Id; 0 for a step
    TBreakKind Kind = TBreakKind::Step;
    uint16_t Address = 0; // the breakpoint's or watched address met
    uint16_t Pc = 0;      // the instruction that met it
};

enum class TStepMode : uint8_t { None, Into, Over, Out, RunTo };

// One byte written by an instruction, as the write observer hears it before the byte is stored.
struct TWriteEvent {
    uint16_t Address = 0;
    uint8_t Old = 0;          // the byte Ram held at the address
    uint8_t New = 0;          // the byte written (a device page hears it too; the ROM window drops it)
    uint16_t Pc = 0;          // the instruction that wrote it
    uint64_t Instruction = 0; // TMachine::InstructionCount before that instruction: StopAtInstruction
                              // set to it stops just before the instruction
};

// StopAtInstruction when no such stop is wanted.
constexpr uint64_t NoInstructionStop = ~uint64_t(0);

struct TDebugger {
    std::vector<TBreakpoint> Breakpoints;
    TBreakHit Hit;
    // Called before each instruction runs (a trace); empty: none.
    std::function<void(const TMachine&)> BeforeInstruction;
    // Called for every byte an instruction writes (a record of writes); empty: none.
    std::function<void(const TWriteEvent&)> OnWrite;
    // Stop before the instruction that runs when TMachine::InstructionCount equals this (a Count hit,
    // which takes precedence over other stops there). Met once: the stop sets it back to none.
    uint64_t StopAtInstruction = NoInstructionStop;

    // Kept by the functions below.
    std::array<uint8_t, 65536> Marks{}; // per address: which kinds of enabled breakpoint cover it
    int NextId = 1;
    TStepMode Step = TStepMode::None;
    uint16_t StepTarget = 0;  // Over and RunTo: the address to stop at
    uint16_t StepSp = 0;      // Over: stop at StepTarget once SP is at least this; Out: once SP is above it
    bool ResumeArmed = false; // the next instruction, if it is at ResumePc, passes its breakpoint
    uint16_t ResumePc = 0;
    uint64_t Instructions = 0; // run under the debugger; a watchpoint counts one hit per instruction
};

// Adds a breakpoint over first..last (a watchpoint for Read and Write) and returns its Id.
int AddBreakpoint(TDebugger& d, TBreakKind kind, uint16_t first, uint16_t last);
bool RemoveBreakpoint(TDebugger& d, int id);
TBreakpoint* FindBreakpoint(TDebugger& d, int id);
// The enabled execution breakpoint at an address, if any: its Id, otherwise 0.
int ExecutionBreakpointAt(const TDebugger& d, uint16_t address);
// Sets an execution breakpoint at the address, or removes the ones there; true when one is now set.
bool ToggleExecutionBreakpoint(TDebugger& d, uint16_t address);
// Rebuilds Marks after Breakpoints was changed by hand.
void UpdateMarks(TDebugger& d);

// The steps: each takes effect on the next run of the machine and stops it with a Step hit (a breakpoint
// met on the way stops it first and ends the step). Over runs a CALL, a conditional call or an RST whole
// and stops at the instruction after it (on the same stack level); on any other instruction it is Into.
// Out runs until a return takes the stack above where it stands now. RunTo stops before the instruction
// at the address.
void StepInto(TDebugger& d, const TMachine& m);
void StepOver(TDebugger& d, const TMachine& m);
void StepOut(TDebugger& d, const TMachine& m);
void RunTo(TDebugger& d, const TMachine& m, uint16_t address);
void CancelStep(TDebugger& d);

// The bytes an 8080 instruction with this opcode takes: 1, 2 or 3.
int InstructionBytes(uint8_t opcode);
// CALL, the conditional calls and RST: the instructions step over runs whole.
bool IsCallInstruction(uint8_t opcode);

} // namespace qel
