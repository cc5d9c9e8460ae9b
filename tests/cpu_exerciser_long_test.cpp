// The full 8080 instruction exerciser: 2.9 billion instructions, so only in the optimised build.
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
    EXPECT_EQ(run.Cycles, 23803411753u);
}

} // namespace
} // namespace qel::test
