// SPDX-License-Identifier: MIT
#include "machine/debug.h"

#include "machine/debug_bus.h"

#include <algorithm>

namespace qel {
namespace {

// Decides where a debugged run stops, through hooks called before and after each instruction and
// on data accesses. Breakpoint edits rebuild the per-address Marks, which let the hooks reject
// most addresses without walking the list. The step functions only record a mode, a target and a
// stack level in TDebugger, and the hooks test these as the machine runs. Every stop goes through
// Stop, which ends the pending step and arms ResumePc so that the next run can leave the address
// it stopped at.
bool IsReturnInstruction(uint8_t opcode) { return opcode == 0xC9 || (opcode & 0xC7) == 0xC0; }

// The stop: the step ends, and running again from here runs the instruction at PC.
bool Stop(TDebugger& d, uint16_t pc) {
    d.Step = TStepMode::None;
    d.ResumeArmed = true;
    d.ResumePc = pc;
    return true;
}

void Arm(TDebugger& d, const TMachine& m, TStepMode mode) {
    d.Step = mode;
    d.ResumeArmed = true;
    d.ResumePc = m.Cpu.PC;
}

} // namespace

// The masks drop the register, pair or condition bits: LDA is 0x3A, and 0x3A & 0xE7 gives 0x22, so
// it takes 3 bytes. Opcodes that match nothing count as 1.
int InstructionBytes(uint8_t op) {
    if ((op & 0xC7) == 0x06 || (op & 0xC7) == 0xC6 || op == 0xD3 || op == 0xDB) return 2; // MVI, ALU, IO
    if ((op & 0xCF) == 0x01 || (op & 0xE7) == 0x22) return 3; // LXI; SHLD LHLD STA LDA
    if ((op & 0xC7) == 0xC2 || (op & 0xC7) == 0xC4 || op == 0xC3 || op == 0xCD) return 3; // jumps, calls
    return 1;
}

bool IsCallInstruction(uint8_t op) { return op == 0xCD || (op & 0xC7) == 0xC4 || (op & 0xC7) == 0xC7; }

void UpdateMarks(TDebugger& d) {
    d.Marks.fill(0);
    for (const TBreakpoint& b : d.Breakpoints) {
        if (!b.Enabled || b.Kind == TBreakKind::Step || b.Kind == TBreakKind::Count) continue;
        // The counter is wider than 16 bits because a range ending at 0xFFFF would otherwise wrap
        // to 0 and never finish.
        for (uint32_t a = b.First; a <= b.Last; ++a) d.Marks[a] |= MarkOf(b.Kind);
    }
}

int AddBreakpoint(TDebugger& d, TBreakKind kind, uint16_t first, uint16_t last) {
    TBreakpoint b;
    b.Id = d.NextId++;
    b.Kind = kind;
    b.First = std::min(first, last);
    b.Last = std::max(first, last);
    d.Breakpoints.push_back(b);
    UpdateMarks(d);
    return b.Id;
}

bool RemoveBreakpoint(TDebugger& d, int id) {
    auto found = std::find_if(d.Breakpoints.begin(), d.Breakpoints.end(),
                              [id](const TBreakpoint& b) { return b.Id == id; });
    if (found == d.Breakpoints.end()) return false;
    d.Breakpoints.erase(found);
    UpdateMarks(d);
    return true;
}

// The pointer leads into the Breakpoints vector, so adding or removing a breakpoint can invalidate
// it.
TBreakpoint* FindBreakpoint(TDebugger& d, int id) {
    for (TBreakpoint& b : d.Breakpoints)
        if (b.Id == id) return &b;
    return nullptr;
}

int ExecutionBreakpointAt(const TDebugger& d, uint16_t address) {
    if (!(d.Marks[address] & MarkOf(TBreakKind::Execute))) return 0;
    for (const TBreakpoint& b : d.Breakpoints)
        if (b.Enabled && b.Kind == TBreakKind::Execute && address >= b.First && address <= b.Last)
            return b.Id;
    return 0;
}

// Each removal rebuilds Marks, so the loop ends once no enabled breakpoint covers the address. A
// wider range covering it is removed whole.
bool ToggleExecutionBreakpoint(TDebugger& d, uint16_t address) {
    bool removed = false;
    while (int id = ExecutionBreakpointAt(d, address)) removed = RemoveBreakpoint(d, id);
    if (removed) return false;
    AddBreakpoint(d, TBreakKind::Execute, address, address);
    return true;
}

void StepInto(TDebugger& d, const TMachine& m) { Arm(d, m, TStepMode::Into); }

void StepOver(TDebugger& d, const TMachine& m) {
    uint16_t pc = m.Cpu.PC;
    uint8_t opcode = PeekMemory(m, pc);
    if (!IsCallInstruction(opcode)) return StepInto(d, m);
    Arm(d, m, TStepMode::Over);
    // For a CALL at 0x1000 the target is 0x1003. The saved SP keeps a deeper recursive pass
    // through that address from ending the step.
    d.StepTarget = uint16_t(pc + InstructionBytes(opcode));
    d.StepSp = m.Cpu.SP;
}

void StepOut(TDebugger& d, const TMachine& m) {
    Arm(d, m, TStepMode::Out);
    d.StepSp = m.Cpu.SP;
}

void RunTo(TDebugger& d, const TMachine& m, uint16_t address) {
    Arm(d, m, TStepMode::RunTo);
    d.StepTarget = address;
}

void CancelStep(TDebugger& d) { d.Step = TStepMode::None; }

TDebugBurstBus::TDebugBurstBus(TMachine& m, uint64_t budget, TDebugger& d)
    : TBurstBus(m, budget), D(d), Noted(d.Instructions), ObserveWrites(bool(d.OnWrite)) {
    for (const TBreakpoint& b : d.Breakpoints) {
        WatchReads |= b.Enabled && b.Kind == TBreakKind::Read;
        WatchWrites |= b.Enabled && b.Kind == TBreakKind::Write;
    }
}

void NoteAccess(TDebugBurstBus& bus, TBreakKind kind, uint16_t a) {
    TDebugger& d = bus.D;
    for (TBreakpoint& b : d.Breakpoints) {
        if (!b.Enabled || b.Kind != kind || a < b.First || a > b.Last || b.CountedAt == bus.Noted) continue;
        b.CountedAt = bus.Noted;
        // The hit is counted before bus.Stop is tested, so later watchpoints still count while the
        // first to stop keeps its Hit. With IgnoreCount 2, the third hit stops.
        if (++b.Hits <= b.IgnoreCount || bus.Stop) continue;
        bus.Stop = true;
        d.Hit = {b.Id, kind, a, bus.FetchPc};
    }
}

bool StopBeforeSlow(TDebugBurstBus& bus, uint16_t pc) {
    TDebugger& d = bus.D;
    if (bus.Instructions == d.StopAtInstruction) {
        // Cleared because the count has not moved, and the next run would stop here again.
        d.StopAtInstruction = NoInstructionStop;
        d.Hit = {0, TBreakKind::Count, pc, pc};
        return Stop(d, pc);
    }
    if (d.ResumeArmed && pc == d.ResumePc) return false;
    if ((d.Step == TStepMode::RunTo && pc == d.StepTarget) ||
        (d.Step == TStepMode::Over && pc == d.StepTarget && bus.Cpu.SP >= d.StepSp)) {
        d.Hit = {0, TBreakKind::Step, pc, pc};
        return Stop(d, pc);
    }
    if (d.Marks[pc] & MarkOf(TBreakKind::Execute)) {
        for (TBreakpoint& b : d.Breakpoints) {
            if (!b.Enabled || b.Kind != TBreakKind::Execute || pc < b.First || pc > b.Last) continue;
            if (++b.Hits <= b.IgnoreCount) continue;
            d.Hit = {b.Id, TBreakKind::Execute, pc, pc};
            return Stop(d, pc);
        }
    }
    return false;
}

bool StopAfter(TDebugBurstBus& bus, uint16_t pc, uint8_t opcode) {
    TDebugger& d = bus.D;
    // Moving to a new number lets the next instruction count its own watchpoint hits.
    ++bus.Noted;
    d.ResumeArmed = false;
    if (bus.Stop) return Stop(d, bus.Cpu.PC);
    // An untaken conditional return leaves SP unchanged. With StepSp 0x7000, a nested return comes
    // back to 0x7000 and runs on, while the routine's own return reaches 0x7002 and stops.
    if (d.Step == TStepMode::Into || (d.Step == TStepMode::Out && IsReturnInstruction(opcode) &&
                                      bus.Cpu.SP != bus.FetchSp && bus.Cpu.SP > d.StepSp)) {
        d.Hit = {0, TBreakKind::Step, bus.Cpu.PC, pc};
        return Stop(d, bus.Cpu.PC);
    }
    return false;
}

void Trace(TDebugBurstBus& bus) {
    bus.Store();
    bus.D.BeforeInstruction(bus.Machine);
}

} // namespace qel
