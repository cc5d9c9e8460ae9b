// SPDX-License-Identifier: MIT
// The run loop's bus while a debugger is attached: the fast run's bus (the same locals, the same counts,
// the same memory map) with the debugger's hooks (machine/run_loop.h) and its watch on data accesses.
// Reads of the instruction's own bytes are its fetch, not data reads. Only run.cpp and debug.cpp include
// this header.
#pragma once

#include "machine/bus.h"
#include "machine/debug.h"

namespace qel {

constexpr uint8_t MarkOf(TBreakKind kind) { return uint8_t(1u << unsigned(kind)); }

struct TDebugBurstBus : TBurstBus {
    TDebugger& D;
    uint64_t Noted;         // TDebugger::Instructions, kept here while running
    uint16_t FetchPc = 0;   // the instruction running
    uint16_t FetchSp = 0;   // SP before it ran
    uint8_t FetchBytes = 1; // its length: reads of its own bytes are its fetch
    bool Stop = false;      // a watchpoint stops the run once the instruction has completed
    bool WatchReads = false, WatchWrites = false; // any such watchpoint enabled
    bool ObserveWrites = false;                   // D.OnWrite is set

    TDebugBurstBus(TMachine& m, uint64_t budget, TDebugger& d);
    ~TDebugBurstBus() { D.Instructions = Noted; }
    TDebugBurstBus(const TDebugBurstBus&) = delete;
    TDebugBurstBus& operator=(const TDebugBurstBus&) = delete;
};

// A watched range met by an access of the instruction running: its hit counted, once an instruction.
void NoteAccess(TDebugBurstBus& bus, TBreakKind kind, uint16_t a);
// The hook before an instruction: a stop at the instruction count, a step's end, an execution breakpoint.
bool StopBeforeSlow(TDebugBurstBus& bus, uint16_t pc);
// The hook after an instruction: a watchpoint met, a step into or out finished.
bool StopAfter(TDebugBurstBus& bus, uint16_t pc, uint8_t opcode);
// The trace: the debugger's callback sees the machine as it stands before the instruction.
void Trace(TDebugBurstBus& bus);

[[gnu::always_inline]] inline bool StopBefore(TDebugBurstBus& bus, uint16_t pc) {
    const TDebugger& d = bus.D;
    if (bus.Instructions == d.StopAtInstruction || d.Step == TStepMode::RunTo || d.Step == TStepMode::Over ||
        (d.Marks[pc] & MarkOf(TBreakKind::Execute))) [[unlikely]]
        return StopBeforeSlow(bus, pc);
    return false;
}

[[gnu::always_inline]] inline void BeforeExecute(TDebugBurstBus& bus, uint16_t pc, uint8_t opcode) {
    if (bus.D.BeforeInstruction) Trace(bus);
    bus.FetchPc = pc;
    bus.FetchSp = bus.Cpu.SP;
    bus.FetchBytes = uint8_t(InstructionBytes(opcode));
}

[[gnu::always_inline]] inline uint8_t ReadMemory(TDebugBurstBus& bus, uint16_t a) {
    if (bus.WatchReads && (bus.D.Marks[a] & MarkOf(TBreakKind::Read))) [[unlikely]] {
        if (uint16_t(a - bus.FetchPc) >= bus.FetchBytes) NoteAccess(bus, TBreakKind::Read, a);
    }
    return ReadMemory(bus.Machine, a);
}

[[gnu::always_inline]] inline void WriteMemory(TDebugBurstBus& bus, uint16_t a, uint8_t v) {
    if (bus.WatchWrites && (bus.D.Marks[a] & MarkOf(TBreakKind::Write))) [[unlikely]]
        NoteAccess(bus, TBreakKind::Write, a);
    if (bus.ObserveWrites) [[unlikely]]
        bus.D.OnWrite({a, bus.Machine.Ram[a], v, bus.FetchPc, bus.Instructions});
    WriteMemory(bus.Machine, a, v);
}

} // namespace qel
