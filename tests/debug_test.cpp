// SPDX-License-Identifier: MIT
// The debugger's breakpoints, watchpoints and steps on a small assembled program, the tape traps under
// breakpoints, the stop at an instruction count and the write observer.
#include "machine/debug.h"
#include "machine/run.h"
#include "machine/tape.h"
#include "tools/asm/assembler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace qel {
namespace {

using assembler::Assemble;
using assembler::TAssembly;

constexpr const char* Program = R"(
        ORG     0
        JMP     START
        ORG     8
        MVI     C,9             ; RST 1 lands here
        RET
        ORG     100H
START:  LXI     SP,STACK
PUSHB:  PUSH    B
POPB:   POP     B
        MVI     A,5
STORE:  STA     DATA
LOAD:   LDA     DATA2
CALLS:  CALL    SUBR
AFTER:  RST     1
AFTRST: XRA     A
CZ1:    CZ      SUBR             ; taken
NZ1:    CC      SUBR             ; not taken
CRT:    STA     0D801H
AFTCRT: MVI     B,3
LOOP:   DCR     B
        JNZ     LOOP
DONE:   JMP     DONE
SUBR:    MVI     D,1
        CALL    INNER
SUBEND: RET
INNER:  INR     D
        RET
DATA:   DB      0
DATA2:  DB      0
        DS      32
STACK:
TOP     EQU     STACK-1
)";

struct TDebugFixture {
    TAssembly A = Assemble(Program, "debug.asm");
    std::unique_ptr<TMachine> M = std::make_unique<TMachine>();
    TDebugger D;

    TDebugFixture() {
        std::copy_n(A.Memory.begin(), 0x1000, M->Ram.begin());
        M->Cpu.PC = 0;
        M->Debugger = &D;
    }
    uint16_t At(const char* name) const { return uint16_t(A.Symbols.at(name)); }
    TStopReason Run() { return RunMachine(*M, 100000).Reason; }
    void RunTo(const char* name) {
        qel::RunTo(D, *M, At(name));
        ASSERT_EQ(Run(), TStopReason::Breakpoint);
        ASSERT_EQ(M->Cpu.PC, At(name));
    }
};

struct TBreakCase {
    const char* Name;
    std::function<void(TDebugFixture&)> Setup; // breakpoints, steps, runs to a starting place
    TStopReason Reason;
    TBreakKind Kind;
    const char* HitAddress; // a symbol, "" for none
    const char* HitPc;      // the instruction that met it
    const char* Pc;         // where the run stopped
};

const TBreakCase BreakCases[] = {
    {"ExecutionBreakpoint",
     [](TDebugFixture& f) { AddBreakpoint(f.D, TBreakKind::Execute, f.At("SUBR"), f.At("SUBR")); },
     TStopReason::Breakpoint, TBreakKind::Execute, "SUBR", "SUBR", "SUBR"},
    {"WriteWatchStopsAfterTheStore",
     [](TDebugFixture& f) { AddBreakpoint(f.D, TBreakKind::Write, f.At("DATA"), f.At("DATA")); },
     TStopReason::Breakpoint, TBreakKind::Write, "DATA", "STORE", "LOAD"},
    {"ReadWatch",
     [](TDebugFixture& f) { AddBreakpoint(f.D, TBreakKind::Read, f.At("DATA2"), f.At("DATA2")); },
     TStopReason::Breakpoint, TBreakKind::Read, "DATA2", "LOAD", "CALLS"},
    {"FetchesAreNotReads",
     [](TDebugFixture& f) { AddBreakpoint(f.D, TBreakKind::Read, f.At("START"), f.At("SUBEND")); },
     TStopReason::BudgetSpent, TBreakKind::Step, "", "", "DONE"},
    {"WriteThroughPush",
     [](TDebugFixture& f) { AddBreakpoint(f.D, TBreakKind::Write, f.At("STACK") - 1, f.At("STACK") - 1); },
     TStopReason::Breakpoint, TBreakKind::Write, "TOP", "PUSHB", "POPB"},
    {"WriteToTheCrtPage", [](TDebugFixture& f) { AddBreakpoint(f.D, TBreakKind::Write, 0xD800, 0xD8FF); },
     TStopReason::Breakpoint, TBreakKind::Write, "", "CRT", "AFTCRT"},
    {"StepOverCall",
     [](TDebugFixture& f) {
         f.RunTo("CALLS");
         StepOver(f.D, *f.M);
     },
     TStopReason::Breakpoint, TBreakKind::Step, "AFTER", "AFTER", "AFTER"},
    {"StepOverRst",
     [](TDebugFixture& f) {
         f.RunTo("AFTER");
         StepOver(f.D, *f.M);
     },
     TStopReason::Breakpoint, TBreakKind::Step, "AFTRST", "AFTRST", "AFTRST"},
    {"StepOverTakenConditionalCall",
     [](TDebugFixture& f) {
         f.RunTo("CZ1");
         StepOver(f.D, *f.M);
     },
     TStopReason::Breakpoint, TBreakKind::Step, "NZ1", "NZ1", "NZ1"},
    {"StepOverUntakenConditionalCall",
     [](TDebugFixture& f) {
         f.RunTo("NZ1");
         StepOver(f.D, *f.M);
     },
     TStopReason::Breakpoint, TBreakKind::Step, "CRT", "CRT", "CRT"},
    {"StepIntoCall",
     [](TDebugFixture& f) {
         f.RunTo("CALLS");
         StepInto(f.D, *f.M);
     },
     TStopReason::Breakpoint, TBreakKind::Step, "SUBR", "CALLS", "SUBR"},
    {"StepOutOverANestedCall",
     [](TDebugFixture& f) {
         f.RunTo("SUBR");
         StepOut(f.D, *f.M);
     },
     TStopReason::Breakpoint, TBreakKind::Step, "AFTER", "SUBEND", "AFTER"},
    {"BreakpointInsideAStepOverStopsFirst",
     [](TDebugFixture& f) {
         f.RunTo("CALLS");
         AddBreakpoint(f.D, TBreakKind::Execute, f.At("INNER"), f.At("INNER"));
         StepOver(f.D, *f.M);
     },
     TStopReason::Breakpoint, TBreakKind::Execute, "INNER", "INNER", "INNER"},
    {"RunToAddress", [](TDebugFixture& f) { qel::RunTo(f.D, *f.M, f.At("LOOP")); }, TStopReason::Breakpoint,
     TBreakKind::Step, "LOOP", "LOOP", "LOOP"},
};

void PrintTo(const TBreakCase& c, std::ostream* out) { *out << c.Name; }

class BreakTable : public ::testing::TestWithParam<TBreakCase> {};

TEST_P(BreakTable, StopsWhereAndWhyExpected) {
    TDebugFixture f;
    ASSERT_TRUE(f.A.Ok()) << assembler::FormatError(f.A.Errors[0]);
    const TBreakCase& c = GetParam();
    c.Setup(f);
    ASSERT_EQ(f.Run(), c.Reason);
    EXPECT_EQ(f.M->Cpu.PC, f.At(c.Pc));
    if (c.Reason != TStopReason::Breakpoint) return;
    EXPECT_EQ(f.D.Hit.Kind, c.Kind);
    EXPECT_EQ(f.D.Hit.Pc, f.At(c.HitPc));
    if (*c.HitAddress)
        EXPECT_EQ(f.D.Hit.Address, f.At(c.HitAddress));
    else
        EXPECT_EQ(f.D.Hit.Address & 0xFF00, 0xD800);
    if (c.Kind != TBreakKind::Step) { EXPECT_EQ(f.D.Hit.Id, f.D.Breakpoints.back().Id); }
}

INSTANTIATE_TEST_SUITE_P(Cases, BreakTable, ::testing::ValuesIn(BreakCases),
                         [](const auto& test) { return std::string(test.param.Name); });

TEST(Debugger, HitCountsIgnoreCountAndResumePastTheBreakpoint) {
    TDebugFixture f;
    int id = AddBreakpoint(f.D, TBreakKind::Execute, f.At("LOOP"), f.At("LOOP"));
    FindBreakpoint(f.D, id)->IgnoreCount = 1;
    ASSERT_EQ(f.Run(), TStopReason::Breakpoint);
    EXPECT_EQ(f.M->Cpu.B, 2); // the first pass was counted, not stopped at
    EXPECT_EQ(FindBreakpoint(f.D, id)->Hits, 2u);
    ASSERT_EQ(f.Run(), TStopReason::Breakpoint); // runs the instruction at the breakpoint, then loops back
    EXPECT_EQ(f.M->Cpu.B, 1);
    EXPECT_EQ(FindBreakpoint(f.D, id)->Hits, 3u);
    EXPECT_FALSE(ToggleExecutionBreakpoint(f.D, f.At("LOOP")));
    EXPECT_EQ(f.Run(), TStopReason::BudgetSpent);
    EXPECT_EQ(f.M->Cpu.PC, f.At("DONE"));
}

TEST(Debugger, StepIntoRunsOneInstructionAndAWatchCountsOncePerInstruction) {
    TDebugFixture f;
    f.RunTo("PUSHB");
    int id = AddBreakpoint(f.D, TBreakKind::Write, f.At("STACK") - 2, f.At("STACK") - 1);
    StepInto(f.D, *f.M);
    ASSERT_EQ(f.Run(), TStopReason::Breakpoint);
    EXPECT_EQ(f.M->Cpu.PC, f.At("POPB"));
    EXPECT_EQ(f.D.Hit.Kind, TBreakKind::Write);   // the watch met on the step reports itself
    EXPECT_EQ(FindBreakpoint(f.D, id)->Hits, 1u); // two bytes written, one hit
    StepInto(f.D, *f.M);
    ASSERT_EQ(f.Run(), TStopReason::Breakpoint);
    EXPECT_EQ(f.D.Hit.Kind, TBreakKind::Step);
    EXPECT_EQ(f.M->Cpu.PC, f.At("POPB") + 1);
}

// The tape traps stop the run under a breakpoint on them too: the breakpoint first, then the trap, and
// the host's answer lets the instruction there run.
TEST(Debugger, TrapsStillWorkWithBreakpointsOnThem) {
    for (uint16_t trap : {TapeLoadTrapAddress, TapeSaveTrapAddress}) {
        SCOPED_TRACE(trap);
        auto m = std::make_unique<TMachine>();
        TDebugger d;
        m->Debugger = &d;
        m->RomImage.fill(0x00); // NOPs
        m->Cpu.PC = uint16_t(trap - 2);
        m->Cpu.A = 0xFF;
        AddBreakpoint(d, TBreakKind::Execute, trap, trap);
        ASSERT_EQ(RunMachine(*m, 1000).Reason, TStopReason::Breakpoint);
        EXPECT_EQ(m->Cpu.PC, trap);
        TStopReason expected = trap == TapeLoadTrapAddress ? TStopReason::TapeLoad : TStopReason::TapeSave;
        ASSERT_EQ(RunMachine(*m, 1000).Reason, expected);
        EXPECT_EQ(m->Cpu.PC, trap);
        if (trap == TapeLoadTrapAddress)
            CancelTapeLoad(*m);
        else
            FinishTapeSave(*m, true);
        ASSERT_EQ(RunMachine(*m, 40).Reason, TStopReason::BudgetSpent);
        EXPECT_GT(m->Cpu.PC, trap);
        EXPECT_EQ(d.Breakpoints[0].Hits, 1u);
    }
}

// A byte written several times by different instructions, the last time by LAST: the write observer
// finds that instruction and its count, and a run from the same start that stops at that count stands
// just before it, with the registers it had then.
constexpr const char* WritesProgram = R"(
        ORG     0
        LXI     SP,STACK
        MVI     B,3
LOOP:   MOV     A,B
        ADI     10H
        STA     DATA            ; 13H, 12H, 11H
        DCR     B
        JNZ     LOOP
        LXI     H,5566H
LAST:   SHLD    DATA-1          ; DATA-1 gets 66H, DATA 55H
        PUSH    H               ; writes elsewhere
        MVI     C,7
DONE:   JMP     DONE
        DS      16
STACK:
        DS      1
DATA:   DB      0
)";

struct TWritesFixture {
    TAssembly A = Assemble(WritesProgram, "writes.asm");
    std::unique_ptr<TMachine> M = std::make_unique<TMachine>();
    TDebugger D;
    TWritesFixture() {
        std::copy_n(A.Memory.begin(), 0x100, M->Ram.begin());
        M->Debugger = &D;
    }
    uint16_t At(const char* name) const { return uint16_t(A.Symbols.at(name)); }
};

TEST(Debugger, WriteObserverFindsTheLastWriteAndAStopAtItsCountStandsBeforeIt) {
    TWritesFixture first;
    ASSERT_TRUE(first.A.Ok()) << assembler::FormatError(first.A.Errors[0]);
    std::vector<TWriteEvent> toData;
    int writes = 0;
    first.D.OnWrite = [&](const TWriteEvent& e) {
        ++writes;
        if (e.Address == first.At("DATA")) toData.push_back(e);
    };
    qel::RunTo(first.D, *first.M, first.At("DONE"));
    ASSERT_EQ(RunMachine(*first.M, 100000).Reason, TStopReason::Breakpoint);
    EXPECT_EQ(writes, 3 + 2 + 2); // three STA, SHLD, PUSH
    ASSERT_EQ(toData.size(), 4u);
    EXPECT_EQ(toData[0].Old, 0x00);
    EXPECT_EQ(toData[0].New, 0x13);
    EXPECT_EQ(toData[2].Old, 0x12);
    EXPECT_EQ(toData[2].New, 0x11);
    const TWriteEvent last = toData.back();
    EXPECT_EQ(last.Pc, first.At("LAST"));
    EXPECT_EQ(last.Old, 0x11);
    EXPECT_EQ(last.New, 0x55);
    EXPECT_EQ(last.Instruction, 2 + 3 * 5 + 1u); // LXI, MVI, three passes of five, LXI
    EXPECT_EQ(first.M->InstructionCount, last.Instruction + 3);

    TWritesFixture second; // the same start again
    second.D.StopAtInstruction = last.Instruction;
    ASSERT_EQ(RunMachine(*second.M, 100000).Reason, TStopReason::Breakpoint);
    EXPECT_EQ(second.D.Hit.Kind, TBreakKind::Count);
    EXPECT_EQ(second.D.Hit.Pc, first.At("LAST"));
    EXPECT_EQ(second.M->Cpu.PC, first.At("LAST"));
    EXPECT_EQ(second.M->InstructionCount, last.Instruction);
    EXPECT_EQ(second.M->Cpu.HL, 0x5566);
    EXPECT_EQ(second.M->Ram[second.At("DATA")], 0x11);
    EXPECT_EQ(second.D.StopAtInstruction, NoInstructionStop); // met once
    StepInto(second.D, *second.M);
    ASSERT_EQ(RunMachine(*second.M, 100000).Reason, TStopReason::Breakpoint);
    EXPECT_EQ(second.M->Ram[second.At("DATA")], 0x55);
    EXPECT_EQ(RunMachine(*second.M, 1000).Reason, TStopReason::BudgetSpent);
    EXPECT_EQ(second.M->Cpu.PC, first.At("DONE"));
}

// The count stop comes before any other stop at the same instruction, also at the place a run resumes
// from, and a run from there goes on past both.
TEST(Debugger, AStopAtACountComesFirst) {
    TDebugFixture f;
    int id = AddBreakpoint(f.D, TBreakKind::Execute, f.At("LOOP"), f.At("LOOP"));
    ASSERT_EQ(f.Run(), TStopReason::Breakpoint);
    ASSERT_EQ(f.D.Hit.Id, id);
    uint64_t count = f.M->InstructionCount;
    f.D.StopAtInstruction = count; // where it stands: the stop is at once, nothing run
    TRunResult now = RunMachine(*f.M, 100000);
    EXPECT_EQ(now.Reason, TStopReason::Breakpoint);
    EXPECT_EQ(now.Cycles, 0u);
    EXPECT_EQ(f.D.Hit.Kind, TBreakKind::Count);
    EXPECT_EQ(f.M->InstructionCount, count);
    f.D.StopAtInstruction = count + 2; // DCR B, JNZ LOOP: back at the breakpoint
    ASSERT_EQ(f.Run(), TStopReason::Breakpoint);
    EXPECT_EQ(f.D.Hit.Kind, TBreakKind::Count);
    EXPECT_EQ(f.M->Cpu.PC, f.At("LOOP"));
    EXPECT_EQ(FindBreakpoint(f.D, id)->Hits, 1u); // not met: the count stopped first
    ASSERT_EQ(f.Run(), TStopReason::Breakpoint);  // the next pass meets the breakpoint
    EXPECT_EQ(f.D.Hit.Id, id);
    EXPECT_EQ(f.M->InstructionCount, count + 4);
}

} // namespace
} // namespace qel
