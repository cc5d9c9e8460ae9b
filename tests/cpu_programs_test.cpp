// SPDX-License-Identifier: MIT
// The classic 8080 test programs print exactly what an 8080 with this machine's flag rules prints, one
// instruction at a time and through both run loops, and each run counts the instructions it ran.
#include "tests/support/cpm.h"
#include "tests/support/run_loops.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

namespace qel::test {
namespace {

struct TProgramCase {
    const char* Name;
    uint64_t Cycles;
    uint64_t Instructions;    // one at a time, BDOS on the host side
    uint64_t RunInstructions; // through RunMachine in budgets of 9999 cycles, BDOS as a routine in Ram
};

const TProgramCase Programs[] = {
    {"TST8080", 4914, 650, 1334},
    {"8080PRE", 7807, 1060, 1339},
    {"CPUTEST", 253114046, 33699959, 33705077},
};

void PrintTo(const TProgramCase& c, std::ostream* out) { *out << c.Name; }

class CpuProgramTest : public ::testing::TestWithParam<TProgramCase> {};

TEST_P(CpuProgramTest, PrintsTheExpectedStream) {
    std::filesystem::path dir = CpuTestsDir();
    if (dir.empty()) GTEST_SKIP() << "QEL_CPU_TESTS_DIR is not set to the folder of the 8080 test programs";
    std::string name = GetParam().Name;
    std::vector<uint8_t> program = ReadFileBytes(dir / (name + ".COM"));
    std::vector<uint8_t> expected = ReadFileBytes(dir / "expected" / (name + ".txt"));
    ASSERT_FALSE(program.empty());
    auto m = std::make_unique<TMachine>();
    LoadCpmProgram(*m, program);
    TCpmRun run = RunCpmProgram(*m);
    EXPECT_EQ(run.Output, std::string(expected.begin(), expected.end()));
    EXPECT_EQ(run.Cycles, GetParam().Cycles);
    EXPECT_EQ(run.Instructions, GetParam().Instructions);
    EXPECT_EQ(m->InstructionCount, run.Instructions);
}

INSTANTIATE_TEST_SUITE_P(Programs, CpuProgramTest, ::testing::ValuesIn(Programs),
                         [](const auto& test) { return std::string(test.param.Name); });

// The same programs through RunMachine, the run path of the window and the headless runner, with the
// processor state held in the run's own copy while it goes: the fast run and the debugger's.
class CpuProgramRunTest : public ::testing::TestWithParam<std::tuple<TProgramCase, TRunLoop>> {};

TEST_P(CpuProgramRunTest, PrintsTheExpectedStreamThroughRunMachine) {
    std::filesystem::path dir = CpuTestsDir();
    if (dir.empty()) GTEST_SKIP() << "QEL_CPU_TESTS_DIR is not set to the folder of the 8080 test programs";
    auto [program, loop] = GetParam();
    std::string name = program.Name;
    std::vector<uint8_t> expected = ReadFileBytes(dir / "expected" / (name + ".txt"));
    auto m = std::make_unique<TMachine>();
    std::unique_ptr<TQuietDebugger> debugger;
    UseRunLoop(*m, loop, debugger);
    LoadCpmProgram(*m, ReadFileBytes(dir / (name + ".COM")));
    TCpmRun run = RunCpmProgramOnMachine(*m, 9999); // budgets that end at odd places in the program
    EXPECT_EQ(run.Output, std::string(expected.begin(), expected.end()));
    EXPECT_EQ(m->InstructionCount, program.RunInstructions);
    if (debugger) { EXPECT_EQ(debugger->Traced, m->InstructionCount); }
}

INSTANTIATE_TEST_SUITE_P(Programs, CpuProgramRunTest,
                         ::testing::Combine(::testing::ValuesIn(Programs), ::testing::ValuesIn(RunLoops)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).Name) + Name(std::get<1>(test.param));
                         });

} // namespace
} // namespace qel::test
