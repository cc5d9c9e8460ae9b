// SPDX-License-Identifier: MIT
// The full 8080 instruction exerciser (2.9 billion instructions) and a run past 2^32 cycles: only in
// the optimised build.
#include "machine/run.h"
#include "tests/support/cpm.h"

#include <gtest/gtest.h>

#include <memory>

namespace qel::test {
namespace {

TEST(CpuExerciser, PrintsTheExpectedStream) {
    std::filesystem::path dir = CpuTestsDir();
    if (dir.empty()) GTEST_SKIP() << "QEL_CPU_TESTS_DIR is not set to the folder of the 8080 test programs";
    std::vector<uint8_t> expected = ReadFileBytes(dir / "expected" / "8080EXM.txt");
    auto m = std::make_unique<TMachine>();
    LoadCpmProgram(*m, ReadFileBytes(dir / "8080EXM.COM"));
    TCpmRun run = RunCpmProgram(*m);
    EXPECT_EQ(run.Output, std::string(expected.begin(), expected.end()));
    EXPECT_EQ(run.Instructions, 2919053708u);
    EXPECT_EQ(m->InstructionCount, run.Instructions); // past 2^32: the count is 64 bits wide
    EXPECT_EQ(run.Cycles, 23803411753u);
}

// The exerciser through RunMachine, as the window and the headless runner run programs.
TEST(CpuExerciser, PrintsTheExpectedStreamThroughRunMachine) {
    std::filesystem::path dir = CpuTestsDir();
    if (dir.empty()) GTEST_SKIP() << "QEL_CPU_TESTS_DIR is not set to the folder of the 8080 test programs";
    std::vector<uint8_t> expected = ReadFileBytes(dir / "expected" / "8080EXM.txt");
    auto m = std::make_unique<TMachine>();
    LoadCpmProgram(*m, ReadFileBytes(dir / "8080EXM.COM"));
    TCpmRun run = RunCpmProgramOnMachine(*m);
    EXPECT_EQ(run.Output, std::string(expected.begin(), expected.end()));
}

// A budget within one instruction of 2^32 still ends: the count since the call is 64 bits wide.
TEST(RunLong, BudgetNearTwoToTheThirtyTwoEnds) {
    auto m = std::make_unique<TMachine>();
    m->Ram[0] = 0xC3; // JMP 0000
    m->Cpu.PC = 0;
    m->TotalCycles = 0xFFFFFFF0u;
    TRunResult run = RunMachine(*m, 0xFFFFFFFFull);
    EXPECT_EQ(run.Reason, TStopReason::BudgetSpent);
    EXPECT_EQ(run.Cycles, 0x100000000ull + 4); // JMP takes 10 cycles: the first count past the budget
}

} // namespace
} // namespace qel::test
