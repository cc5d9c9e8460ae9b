// SPDX-License-Identifier: MIT
// The processor's instructions, one at a time: results, flags, cycles and PC, including every place
// where this machine's 8080 differs from the data sheet.
#include "core/cpu_tables.h"
#include "machine/bus.h"
#include "machine/run.h"
#include "machine/tape.h"
#include "tests/support/cpu_fixture.h"
#include "tests/support/run_loops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace qel::test {
namespace {

struct TCase {
    const char* Name;
    std::vector<uint8_t> Code;
    const char* Setup;
    const char* Expected;
};

class InstructionTest : public ::testing::TestWithParam<TCase> {};

TEST_P(InstructionTest, GivesTheStatedResult) {
    const TCase& c = GetParam();
    EXPECT_EQ(RunOne(c.Code, c.Setup, c.Expected), "");
}

const TCase Cases[] = {
    // Instruction cycle.
    {"NopAtTopWraps", {0x00}, "PC=FFFF", "PC=0000 cycles=4"},
    {"UndefinedIsFree", {0x08}, "A=12 B=34 S=1 CY=1", "PC=0101 A=12 B=34 S=1 CY=1 cycles=0"},
    {"UndefinedDdSkipsOneByte", {0xDD, 0xCD, 0x00, 0x02}, "SP=8000", "PC=0101 SP=8000 cycles=0"},
    {"CyclesWrap", {0x00}, "TotalCycles=FFFFFFFE", "TotalCycles=2"},
    // Register pairs.
    {"LxiB", {0x01, 0x34, 0x12}, "", "B=12 C=34 PC=0103 cycles=10"},
    {"InxCarriesIntoHigh", {0x03}, "BC=00FF", "B=01 C=00 cycles=5"},
    {"InxSpWraps", {0x33}, "SP=FFFF Z=1", "SP=0000 Z=1"},
    {"DcxBorrowsFromHigh", {0x0B}, "BC=0100", "B=00 C=FF"},
    {"DadHCarries", {0x29}, "HL=8000 Z=1", "HL=0000 CY=1 Z=1 cycles=10"},
    {"DadClearsCarry", {0x09}, "HL=1000 BC=0234 CY=1", "HL=1234 CY=0"},
    // INR and DCR: class 3 keeps CY; DCR's AC is a borrow.
    {"InrB", {0x04}, "B=0F CY=1", "B=10 S=0 Z=0 AC=1 P=0 CY=1 cycles=5"},
    {"InrAWraps", {0x3C}, "A=FF CY=1", "A=00 S=0 Z=1 AC=1 P=1 CY=1"},
    {"DcrCBorrowSense", {0x0D}, "C=10", "C=0F S=0 Z=0 AC=1 P=1"},
    {"DcrDToZero", {0x15}, "D=01 AC=1", "D=00 Z=1 AC=0 P=1"},
    {"DcrEWraps", {0x1D}, "E=00 CY=1", "E=FF S=1 Z=0 AC=1 P=1 CY=1"},
    {"InrM", {0x34}, "HL=2000 [2000]=7F", "[2000]=80 S=1 AC=1 cycles=10"},
    {"MviM", {0x36, 0x5A}, "HL=2000", "[2000]=5A PC=0102 cycles=10"},
    {"MviA", {0x3E, 0x99}, "", "A=99 PC=0102 cycles=7"},
    // Loads and stores.
    {"StaxD", {0x12}, "A=77 DE=2000", "[2000]=77 cycles=7"},
    {"LdaxB", {0x0A}, "BC=2000 [2000]=42", "A=42 cycles=7"},
    {"Shld", {0x22, 0x00, 0x20}, "HL=1234", "[2000]=34 [2001]=12 PC=0103 cycles=16"},
    {"Lhld", {0x2A, 0x00, 0x20}, "[2000]=CD [2001]=AB", "HL=ABCD cycles=16"},
    {"Sta", {0x32, 0x00, 0x20}, "A=55", "[2000]=55 cycles=13"},
    {"Lda", {0x3A, 0x00, 0x20}, "[2000]=66", "A=66 cycles=13"},
    // Rotates change A and CY only.
    {"Rlc", {0x07}, "A=81", "A=03 CY=1 cycles=4"},
    {"Rrc", {0x0F}, "A=01", "A=80 CY=1"},
    {"Ral", {0x17}, "A=80 CY=0 Z=1", "A=00 CY=1 Z=1"},
    {"Rar", {0x1F}, "A=01 CY=1", "A=80 CY=1"},
    // DAA: AC is 1 exactly when 6 is added.
    {"Daa9A", {0x27}, "A=9A", "A=00 S=0 Z=1 AC=1 P=1 CY=1 cycles=4"},
    {"Daa0A", {0x27}, "A=0A", "A=10 AC=1 CY=0"},
    {"Daa15", {0x27}, "A=15", "A=15 S=0 Z=0 AC=0 P=0 CY=0"},
    {"DaaCarryForces60", {0x27}, "A=20 CY=1", "A=80 CY=1"},
    {"DaaHalfCarryAlone", {0x27}, "A=03 AC=1", "A=09 AC=1"},
    {"DaaFA", {0x27}, "A=FA", "A=60 AC=1 CY=1"},
    {"Cma", {0x2F}, "A=5A Z=1 CY=1", "A=A5 Z=1 CY=1 cycles=4"},
    {"Stc", {0x37}, "CY=0", "CY=1"},
    {"Cmc", {0x3F}, "CY=1", "CY=0"},
    // Moves and HLT.
    {"MovMA", {0x77}, "HL=1234 A=55", "[1234]=55 cycles=7"},
    {"MovAM", {0x7E}, "HL=1234 [1234]=99", "A=99 cycles=7"},
    {"MovBB", {0x40}, "B=12", "B=12 cycles=5"},
    {"HltDoesNotHalt", {0x76}, "", "PC=0101 cycles=7"},
    // Accumulator operations.
    {"AddHalfCarry", {0x80}, "A=0F B=01", "A=10 S=0 Z=0 AC=1 P=0 CY=0 cycles=4"},
    {"AddCarry", {0x80}, "A=80 B=80", "A=00 S=0 Z=1 AC=0 P=1 CY=1"},
    {"AdcWithCarry", {0x88}, "A=FF B=00 CY=1", "A=00 Z=1 AC=1 P=1 CY=1"},
    {"SubBorrowSense", {0x90}, "A=10 B=01", "A=0F S=0 Z=0 AC=1 P=1 CY=0"},
    {"SubAClearsAc", {0x97}, "A=3C AC=1", "A=00 S=0 Z=1 AC=0 P=1 CY=0"},
    {"SbbWithCarry", {0x98}, "A=00 B=FF CY=1", "A=00 Z=1 AC=1 P=1 CY=1"},
    {"Sbi", {0xDE, 0x0F}, "A=10 CY=1", "A=00 Z=1 AC=1 CY=0 PC=0102 cycles=7"},
    {"Cmp", {0xB8}, "A=05 B=07", "A=05 S=1 Z=0 AC=1 P=0 CY=1"},
    {"CpiEqual", {0xFE, 0x42}, "A=42", "Z=1 CY=0 AC=0 PC=0102"},
    {"XraA", {0xAF}, "A=5A CY=1 AC=1", "A=00 S=0 Z=1 P=1 CY=0 AC=0"},
    {"OraA", {0xB7}, "A=81 CY=1 AC=1", "A=81 S=1 Z=0 P=1 CY=0 AC=0"},
    {"AnaAcFromBit3", {0xA0}, "A=08 B=F0 CY=1", "A=00 Z=1 AC=1 CY=0"},
    {"AniAcClear", {0xE6, 0x07}, "A=F0 AC=1", "A=00 Z=1 AC=0 CY=0 PC=0102"},
    {"AddM", {0x86}, "A=01 HL=2000 [2000]=02", "A=03 cycles=7"},
    // Control transfer.
    {"JnzNotTaken", {0xC2, 0x00, 0x20}, "Z=1", "PC=0103 cycles=10"},
    {"JnzTaken", {0xC2, 0x00, 0x20}, "Z=0", "PC=2000 cycles=10"},
    {"Call", {0xCD, 0x00, 0x20}, "SP=8000", "[7FFE]=03 [7FFF]=01 SP=7FFE PC=2000 cycles=17"},
    {"CnzNotTaken", {0xC4, 0x00, 0x20}, "Z=1 SP=8000", "SP=8000 PC=0103 cycles=11"},
    {"CnzTaken", {0xC4, 0x00, 0x20}, "Z=0 SP=8000", "SP=7FFE PC=2000 cycles=17"},
    {"RzNotTaken", {0xC8}, "Z=0 SP=8000", "SP=8000 PC=0101 cycles=5"},
    {"RzTaken", {0xC8}, "Z=1 SP=8000 [8000]=34 [8001]=12", "SP=8002 PC=1234 cycles=11"},
    {"Ret", {0xC9}, "SP=8000 [8000]=34 [8001]=12", "SP=8002 PC=1234 cycles=10"},
    {"Rst7", {0xFF}, "SP=8000", "[7FFE]=01 [7FFF]=01 SP=7FFE PC=0038 cycles=11"},
    {"PushPswFlagsClear", {0xF5}, "A=12 SP=8000", "[7FFF]=12 [7FFE]=02 cycles=11"},
    {"PushPswFlagsSet", {0xF5}, "A=12 SP=8000 S=1 Z=1 AC=1 P=1 CY=1", "[7FFE]=D7"},
    {"PopPswAllOnes", {0xF1}, "SP=8000 [8000]=FF [8001]=AA", "A=AA S=1 Z=1 AC=1 P=1 CY=1 SP=8002"},
    {"PopPswAllZeros", {0xF1}, "SP=8000 [8000]=00 [8001]=AA S=1 CY=1", "S=0 Z=0 AC=0 P=0 CY=0"},
    {"PushWrapsToTop", {0xC5}, "BC=1234 SP=0001", "[0000]=12 SP=FFFF"},
    {"Xthl", {0xE3}, "HL=1234 SP=8000 [8000]=CD [8001]=AB", "HL=ABCD [8000]=34 [8001]=12 SP=8000 cycles=18"},
    {"Xchg", {0xEB}, "HL=1234 DE=5678", "HL=5678 DE=1234 cycles=4"},
    {"Pchl", {0xE9}, "HL=1234", "PC=1234 cycles=5"},
    {"Sphl", {0xF9}, "HL=1234", "SP=1234 cycles=5"},
    {"OutTransfersNothing", {0xD3, 0x10}, "A=55", "A=55 PC=0102 cycles=10"},
    {"InTransfersNothing", {0xDB, 0x10}, "A=55 Z=1", "A=55 Z=1 PC=0102 cycles=10"},
    {"Ei", {0xFB}, "", "INTE=1 cycles=4"},
    {"Di", {0xF3}, "INTE=1", "INTE=0 cycles=4"},
    // CALL writes the stack over its own operand, then jumps to the return address written there.
    {"CallOverwritesOwnOperand", {0xCD, 0x00, 0x20}, "SP=0103", "SP=0101 PC=0103 [0101]=03 [0102]=01"},
};

INSTANTIATE_TEST_SUITE_P(Cases, InstructionTest, ::testing::ValuesIn(Cases),
                         [](const auto& test) { return std::string(test.param.Name); });

// Every undefined opcode changes nothing but PC, by one, and costs nothing.
TEST(Instruction, UndefinedOpcodesAreFreeNops) {
    const uint8_t undefined[] = {0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0xCB, 0xD9, 0xDD, 0xED, 0xFD};
    for (uint8_t op : undefined) {
        SCOPED_TRACE(op);
        EXPECT_EQ(CycleTable[op], 0);
        EXPECT_EQ(RunOne({op, 0xC3, 0x00, 0x20}, "A=11 SP=8000 HL=1234 CY=1 Z=1",
                         "PC=0101 A=11 SP=8000 HL=1234 CY=1 Z=1 cycles=0"),
                  "");
    }
}

TEST(Instruction, TwoByteOperandWrapsThroughTheRomWindow) {
    auto m = std::make_unique<TMachine>();
    m->RomImage[0x1FFE] = 0x21; // LXI H at 0xFFFE
    m->RomImage[0x1FFF] = 0x34;
    m->Ram[0x0000] = 0x12;
    m->Cpu.PC = 0xFFFE;
    ExecuteInstruction(*m);
    EXPECT_EQ(m->Cpu.HL, 0x1234);
    EXPECT_EQ(m->Cpu.PC, 0x0001);
}

TEST(Instruction, WritesIntoTheTopOfTheRomWindowAreDropped) {
    EXPECT_EQ(RunOne({0x32, 0x00, 0xF8}, "A=55", "[F800]=00"), "");          // STA F800
    EXPECT_EQ(RunOne({0xC5}, "BC=1234 SP=0001", "[FFFF]=00 [0000]=12"), ""); // PUSH wraps: low byte dropped
}

class BeepCounter : public TMachineListener {
  public:
    std::vector<uint32_t> Beeps; // the cycle of each
    void Beep(uint32_t cycle) override { Beeps.push_back(cycle); }
};

// The run loops' own behaviour (the fetch checks, the listener, the traps, the counts), the same for the
// fast run and the debugger's.
class RunLoopTest : public ::testing::TestWithParam<TRunLoop> {
  protected:
    std::unique_ptr<TMachine> M = std::make_unique<TMachine>();
    std::unique_ptr<TQuietDebugger> Debugger;
    void SetUp() override { UseRunLoop(*M, GetParam(), Debugger); }
    void Place(uint16_t address, std::initializer_list<uint8_t> code) {
        for (uint8_t byte : code) {
            if (address >= RomStart)
                M->RomImage[address - RomStart] = byte;
            else
                M->Ram[address] = byte;
            ++address;
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Loops, RunLoopTest, ::testing::ValuesIn(RunLoops),
                         [](const auto& test) { return std::string(Name(test.param)); });

TEST_P(RunLoopTest, FetchAt0551BeepsButDataAccessDoesNot) {
    BeepCounter listener;
    M->Listener = &listener;
    Place(0x0100, {0x3A, 0x51, 0x05}); // LDA 0551
    Place(0x0103, {0xC3, 0x51, 0x05}); // JMP 0551
    Place(0x0551, {0xC3, 0x51, 0x05}); // JMP 0551
    M->Cpu.PC = 0x0100;
    RunMachine(*M, 0);
    RunMachine(*M, 0);
    EXPECT_TRUE(listener.Beeps.empty());
    RunMachine(*M, 0);
    RunMachine(*M, 0);
    EXPECT_EQ(listener.Beeps, (std::vector<uint32_t>{23, 33})); // LDA 13, JMP 10, then the beeping JMPs
    ExecuteInstruction(*M);                                     // the processor alone knows no beep
    EXPECT_EQ(listener.Beeps.size(), 2u);
}

// Within one burst a listener sees the machine as it stands at the event (the run holds the processor
// state in copies of its own), and a register it sets holds.
class MachineWatcher : public TMachineListener {
  public:
    TMachine* M = nullptr;
    std::vector<std::string> Events;
    void Record(const char* what, uint32_t cycle) {
        char line[96];
        std::snprintf(line, sizeof line, "%s %u: TotalCycles=%u PC=%04X A=%02X count=%llu", what, cycle,
                      M->TotalCycles, M->Cpu.PC, M->Cpu.A, (unsigned long long)M->InstructionCount);
        Events.push_back(line);
    }
    void Beep(uint32_t cycle) override {
        Record("beep", cycle);
        M->Cpu.B = 0x77;
    }
    void InteChanged(uint32_t cycle, bool level) override { Record(level ? "EI" : "DI", cycle); }
};

TEST_P(RunLoopTest, ListenersSeeTheMachineAsItStandsWithinABurst) {
    MachineWatcher watcher;
    watcher.M = M.get();
    M->Listener = &watcher;
    Place(0x0100, {0x3E, 0x01, 0xFB, 0x3E, 0x02, 0xC3, 0x51, 0x05}); // MVI A,1; EI; MVI A,2; JMP 0551
    Place(0x0551, {0xF3, 0x3E, 0x03});                               // DI; MVI A,3
    M->Cpu.PC = 0x0100;
    M->TotalCycles = 0xFFFFFFF0u; // the count wraps within the burst
    TRunResult run = RunMachine(*M, 38);
    EXPECT_EQ(run.Cycles, 39u);
    EXPECT_EQ(watcher.Events, (std::vector<std::string>{
                                  "EI 4294967287: TotalCycles=4294967287 PC=0103 A=01 count=1",
                                  "beep 12: TotalCycles=12 PC=0551 A=02 count=4",
                                  "DI 12: TotalCycles=12 PC=0552 A=02 count=4",
                              }));
    EXPECT_EQ(M->Cpu.B, 0x77);
    EXPECT_EQ(M->Cpu.A, 0x03);
    EXPECT_EQ(M->TotalCycles, 0xFFFFFFF0u + 39);
    EXPECT_EQ(M->InstructionCount, 6u);
}

// A listener that moves PC at the beep moves the fetch: the instruction at the new PC runs next, and the
// one at 0551 does not.
class BeepRedirect : public TMachineListener {
  public:
    TMachine* M = nullptr;
    void Beep(uint32_t) override { M->Cpu.PC = 0x0200; }
};

TEST_P(RunLoopTest, ABeepListenerThatMovesPcMovesTheFetch) {
    BeepRedirect redirect;
    redirect.M = M.get();
    M->Listener = &redirect;
    Place(0x0100, {0xC3, 0x51, 0x05});             // JMP 0551
    Place(0x0551, {0x3C, 0xC3, 0x51, 0x05});       // INR A; JMP 0551
    Place(0x0200, {0x3E, 0x42, 0xC3, 0x02, 0x02}); // MVI A,42; JMP 0202
    M->Cpu.PC = 0x0100;
    M->Cpu.A = 0x10;
    TRunResult run = RunMachine(*M, 100);
    EXPECT_EQ(M->Cpu.A, 0x42);
    EXPECT_EQ(M->Cpu.PC, 0x0202);
    EXPECT_EQ(run.Cycles, 10u + 7 + 10 * 9);
    EXPECT_EQ(M->InstructionCount, 11u); // the beep itself is no instruction
}

// The tape traps stop before the fetch: PC stays and no cycles count until the host answers, and once
// answered the instruction there runs; the next visit stops again.
struct TTrapCase {
    const char* Name;
    uint16_t Trap;
    TStopReason Reason;
    void (*Answer)(TMachine&);
};

const TTrapCase TrapCases[] = {
    {"LoadCancelled", TapeLoadTrapAddress, TStopReason::TapeLoad, [](TMachine& m) { CancelTapeLoad(m); }},
    {"LoadAnswered", TapeLoadTrapAddress, TStopReason::TapeLoad,
     [](TMachine& m) {
         const uint8_t block[] = {0x20, 0x00, 0x20, 0x01, 0xAA, 0xBB, 0x00, 0x00, 0x01, 0x65};
         ASSERT_TRUE(LoadTapeBlock(m, block));
         EXPECT_EQ(m.Ram[0x2000], 0xAA);
         EXPECT_EQ(m.Ram[0x2001], 0xBB);
     }},
    {"Save", TapeSaveTrapAddress, TStopReason::TapeSave, [](TMachine& m) { FinishTapeSave(m, true); }},
};

class TrapTest : public ::testing::TestWithParam<std::tuple<TTrapCase, TRunLoop>> {};

TEST_P(TrapTest, StopsBeforeTheFetchUntilAnsweredAndAgainOnTheNextVisit) {
    auto [c, loop] = GetParam();
    auto m = std::make_unique<TMachine>();
    std::unique_ptr<TQuietDebugger> debugger;
    UseRunLoop(*m, loop, debugger);
    m->RomImage.fill(0x00); // NOPs up to the trap, a NOP at it
    size_t after = c.Trap + 1 - RomStart;
    m->RomImage[after] = 0xC3; // JMP trap
    m->RomImage[after + 1] = uint8_t(c.Trap);
    m->RomImage[after + 2] = uint8_t(c.Trap >> 8);
    m->Cpu.PC = uint16_t(c.Trap - 2);
    m->TotalCycles = 100;

    TRunResult stop = RunMachine(*m, 1000);
    EXPECT_EQ(stop.Reason, c.Reason);
    EXPECT_EQ(stop.Cycles, 8u);
    EXPECT_EQ(m->Cpu.PC, c.Trap);
    EXPECT_EQ(m->TotalCycles, 108u);
    EXPECT_EQ(m->InstructionCount, 2u);
    TRunResult again = RunMachine(*m, 1000); // asked again while unanswered, nothing run
    EXPECT_EQ(again.Reason, c.Reason);
    EXPECT_EQ(again.Cycles, 0u);
    EXPECT_EQ(m->TotalCycles, 108u);
    EXPECT_EQ(m->InstructionCount, 2u);

    c.Answer(*m);
    TRunResult next = RunMachine(*m, 1000); // the NOP at the trap, the jump back, the trap once more
    EXPECT_EQ(next.Reason, c.Reason);
    EXPECT_EQ(next.Cycles, 14u);
    EXPECT_EQ(m->Cpu.PC, c.Trap);
    EXPECT_EQ(m->InstructionCount, 4u);
}

INSTANTIATE_TEST_SUITE_P(Traps, TrapTest,
                         ::testing::Combine(::testing::ValuesIn(TrapCases), ::testing::ValuesIn(RunLoops)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).Name) + Name(std::get<1>(test.param));
                         });

// MVI B,5; a loop of DCR B and JNZ five times; JMP to the load trap: 12 instructions, 92 cycles, in one
// burst or in bursts of one instruction.
TEST_P(RunLoopTest, CountsEveryInstructionItRuns) {
    for (uint64_t budget : {uint64_t(0), uint64_t(7), uint64_t(1) << 40}) {
        SCOPED_TRACE(budget);
        M->InstructionCount = 1000;
        M->TotalCycles = 0;
        Place(0x0100, {0x06, 0x05, 0x05, 0xC2, 0x02, 0x01, 0xC3, 0x6F, 0xFB});
        M->Cpu.PC = 0x0100;
        int calls = 0;
        while (RunMachine(*M, budget).Reason == TStopReason::BudgetSpent) ASSERT_LT(++calls, 100);
        EXPECT_EQ(M->InstructionCount, 1012u);
        EXPECT_EQ(M->TotalCycles, 92u);
        if (budget == 0) { EXPECT_EQ(calls, 12); }
        if (Debugger) { EXPECT_EQ(Debugger->Traced, 12u * (budget == 0 ? 1 : budget == 7 ? 2 : 3)); }
    }
    ExecuteInstruction(*M); // the processor alone counts too
    EXPECT_EQ(M->InstructionCount, 1013u);
}

// A budget past what one burst counts (2^62) is run as several; the count goes on across them.
TEST_P(RunLoopTest, CountsAcrossTheBurstsOfAHugeBudget) {
    Place(0x0100, {0xC3, 0x6F, 0xFB}); // JMP to the load trap
    M->Cpu.PC = 0x0100;
    M->InstructionCount = uint64_t(1) << 40;
    EXPECT_EQ(RunMachine(*M, ~uint64_t(0)).Reason, TStopReason::TapeLoad);
    EXPECT_EQ(M->InstructionCount, (uint64_t(1) << 40) + 1);
}

TEST(Instruction, ResetSetsPcInteFlagsAndCountsOnly) {
    auto m = std::make_unique<TMachine>();
    ApplyState(*m, "A=1 BC=2 DE=3 HL=4 SP=5 PC=6 INTE=1 S=1 Z=1 AC=1 P=1 CY=1 TotalCycles=99");
    m->InstructionCount = 12345;
    ResetProcessor(*m);
    EXPECT_EQ(m->InstructionCount, 0u);
    EXPECT_EQ(CheckState(*m, "A=1 BC=2 DE=3 HL=4 SP=5 PC=E000 INTE=0 S=0 Z=0 AC=0 P=0 CY=0 TotalCycles=0", 0),
              "");
}

} // namespace
} // namespace qel::test
