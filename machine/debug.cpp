// SPDX-License-Identifier: MIT
#include "machine/debug.h"

#include "core/cpu_exec.h"
#include "machine/bus.h"
#include "machine/run.h"

#include <algorithm>

namespace qel {
namespace {

constexpr uint8_t MarkOf(TBreakKind kind) { return uint8_t(1u << unsigned(kind)); }

// The machine's bus as the debugger sees it: every access goes through the machine's bus, and the
// accesses to a watched range are noted. Reads of the instruction's own bytes are its fetch.
// Like the fast loop's bus it keeps the registers in a copy of its own while it runs (so the compiler can
// hold them in host registers), and writes them back to the machine before anyone else looks.
struct TDebugBus {
    TCpuState Cpu;
    uint32_t TotalCycles;
    TMachine& M;
    TDebugger& D;
    uint16_t FetchPc = 0; // the instruction running; its own bytes are its fetch, not data reads
    bool Stop = false;
    bool WatchReads = false, WatchWrites = false; // any such watchpoint enabled
    uint64_t Instruction = 0;                     // the count of instructions, kept here while running
    TDebugBus(TMachine& m, TDebugger& d)
        : TotalCycles(m.TotalCycles), M(m), D(d), Instruction(d.Instructions) {
        TBurstBus::Copy(Cpu, m.Cpu);
    }
    ~TDebugBus() {
        Store();
        D.Instructions = Instruction;
    }
    void Store() {
        TBurstBus::Copy(M.Cpu, Cpu);
        M.TotalCycles = TotalCycles;
    }
    void Load() { TBurstBus::Copy(Cpu, M.Cpu); }
};

void NoteAccess(TDebugBus& bus, TBreakKind kind, uint16_t a) {
    TDebugger& d = bus.D;
    for (TBreakpoint& b : d.Breakpoints) {
        if (!b.Enabled || b.Kind != kind || a < b.First || a > b.Last || b.CountedAt == bus.Instruction)
            continue;
        b.CountedAt = bus.Instruction;
        if (++b.Hits <= b.IgnoreCount || bus.Stop) continue;
        bus.Stop = true;
        d.Hit = {b.Id, kind, a, bus.FetchPc};
    }
}

[[gnu::always_inline]] inline uint8_t ReadMemory(TDebugBus& bus, uint16_t a) {
    if (bus.WatchReads && (bus.D.Marks[a] & MarkOf(TBreakKind::Read))) [[unlikely]] {
        if (uint16_t(a - bus.FetchPc) >= InstructionBytes(PeekMemory(bus.M, bus.FetchPc)))
            NoteAccess(bus, TBreakKind::Read, a);
    }
    return qel::ReadMemory(bus.M, a);
}

[[gnu::always_inline]] inline void WriteMemory(TDebugBus& bus, uint16_t a, uint8_t v) {
    if (bus.WatchWrites && (bus.D.Marks[a] & MarkOf(TBreakKind::Write))) [[unlikely]]
        NoteAccess(bus, TBreakKind::Write, a);
    qel::WriteMemory(bus.M, a, v);
}

void OnInteChange(TDebugBus& bus, uint8_t level) {
    bus.Store();
    qel::OnInteChange(bus.M, level);
    bus.Load();
}

bool IsReturnInstruction(uint8_t opcode) { return opcode == 0xC9 || (opcode & 0xC7) == 0xC0; }

// The stop: the step ends, and running again from here runs the instruction at PC.
TRunResult Stop(TDebugger& d, uint16_t pc, uint64_t run) {
    d.Step = TStepMode::None;
    d.ResumeArmed = true;
    d.ResumePc = pc;
    return {TStopReason::Breakpoint, run};
}

void Arm(TDebugger& d, const TMachine& m, TStepMode mode) {
    d.Step = mode;
    d.ResumeArmed = true;
    d.ResumePc = m.Cpu.PC;
}

} // namespace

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
        if (!b.Enabled || b.Kind == TBreakKind::Step) continue;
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

TRunResult RunMachineDebug(TMachine& m, uint64_t budget) {
    TDebugger& d = *m.Debugger;
    TDebugBus bus(m, d);
    for (const TBreakpoint& b : d.Breakpoints) {
        bus.WatchReads |= b.Enabled && b.Kind == TBreakKind::Read;
        bus.WatchWrites |= b.Enabled && b.Kind == TBreakKind::Write;
    }
    uint64_t run = 0;
    do {
        uint16_t pc = bus.Cpu.PC;
        if (!d.ResumeArmed || pc != d.ResumePc) {
            if ((d.Step == TStepMode::RunTo && pc == d.StepTarget) ||
                (d.Step == TStepMode::Over && pc == d.StepTarget && bus.Cpu.SP >= d.StepSp)) {
                d.Hit = {0, TBreakKind::Step, pc, pc};
                return Stop(d, pc, run);
            }
            if (d.Marks[pc] & MarkOf(TBreakKind::Execute)) [[unlikely]] {
                for (TBreakpoint& b : d.Breakpoints) {
                    if (!b.Enabled || b.Kind != TBreakKind::Execute || pc < b.First || pc > b.Last) continue;
                    if (++b.Hits <= b.IgnoreCount) continue;
                    d.Hit = {b.Id, TBreakKind::Execute, pc, pc};
                    return Stop(d, pc, run);
                }
            }
        }
        if (pc == TapeLoadTrapAddress || pc == TapeSaveTrapAddress) [[unlikely]] {
            if (!m.TrapServed)
                return {pc == TapeLoadTrapAddress ? TStopReason::TapeLoad : TStopReason::TapeSave, run};
            m.TrapServed = false;
        }
        if (pc == BeepAddress && m.Listener) [[unlikely]] {
            bus.Store();
            m.Listener->Beep(m.TotalCycles);
            bus.Load();
            if (bus.Cpu.PC != pc) continue;
        }
        if (d.BeforeInstruction) {
            bus.Store();
            d.BeforeInstruction(m);
        }
        uint8_t opcode = d.Step == TStepMode::Out ? PeekMemory(m, pc) : 0;
        uint16_t sp = bus.Cpu.SP;
        bus.FetchPc = pc;
        uint32_t before = bus.TotalCycles;
        cpu::ExecuteInstructionOn(bus);
        run += uint32_t(bus.TotalCycles - before);
        ++bus.Instruction;
        d.ResumeArmed = false;
        if (bus.Stop) return Stop(d, bus.Cpu.PC, run);
        if (d.Step == TStepMode::Into || (d.Step == TStepMode::Out && IsReturnInstruction(opcode) &&
                                          bus.Cpu.SP != sp && bus.Cpu.SP > d.StepSp)) {
            d.Hit = {0, TBreakKind::Step, bus.Cpu.PC, pc};
            return Stop(d, bus.Cpu.PC, run);
        }
    } while (run <= budget);
    return {TStopReason::BudgetSpent, run};
}

} // namespace qel
