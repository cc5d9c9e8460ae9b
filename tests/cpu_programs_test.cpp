// SPDX-License-Identifier: MIT
// The classic 8080 test programs print exactly what an 8080 with this machine's flag rules prints.
#include "tests/support/cpm.h"

#include <gtest/gtest.h>

#include <memory>

namespace qel::test {
namespace {

struct TProgramCase {
    const char* Name;
    uint64_t Cycles;
};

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
}

// The same programs through RunMachine, the run path of the window and the headless runner, with the
// processor state held in the run's own copy while it goes.
TEST_P(CpuProgramTest, PrintsTheExpectedStreamThroughRunMachine) {
    std::filesystem::path dir = CpuTestsDir();
    if (dir.empty()) GTEST_SKIP() << "QEL_CPU_TESTS_DIR is not set to the folder of the 8080 test programs";
    std::string name = GetParam().Name;
    std::vector<uint8_t> expected = ReadFileBytes(dir / "expected" / (name + ".txt"));
    auto m = std::make_unique<TMachine>();
    LoadCpmProgram(*m, ReadFileBytes(dir / (name + ".COM")));
    TCpmRun run = RunCpmProgramOnMachine(*m, 9999); // budgets that end at odd places in the program
    EXPECT_EQ(run.Output, std::string(expected.begin(), expected.end()));
}

INSTANTIATE_TEST_SUITE_P(Programs, CpuProgramTest,
                         ::testing::Values(TProgramCase{"TST8080", 4914}, TProgramCase{"8080PRE", 7807},
                                           TProgramCase{"CPUTEST", 253114046}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace qel::test
