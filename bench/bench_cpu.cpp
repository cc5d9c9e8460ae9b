// SPDX-License-Identifier: MIT
// Runs the 8080 instruction exerciser through RunMachine, the machine's own run path, with BDOS as a
// routine in Ram, checks what it printed, and reports the emulated clock rate by the process's CPU time
// (comparable on a loaded host); the wall-clock rate comes first.
#include "tests/support/cpm.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path dir = argc > 1 ? argv[1] : QEL_CPU_TESTS_DIR;
    std::vector<uint8_t> program = qel::test::ReadFileBytes(dir / "8080EXM.COM");
    std::vector<uint8_t> expected = qel::test::ReadFileBytes(dir / "expected" / "8080EXM.txt");
    if (program.empty() || expected.empty()) {
        std::fprintf(stderr, "bench-cpu: cannot read 8080EXM.COM and expected/8080EXM.txt in %s\n",
                     dir.c_str());
        return 2;
    }
    auto m = std::make_unique<qel::TMachine>();
    qel::test::LoadCpmProgram(*m, program);
    auto wallStart = std::chrono::steady_clock::now();
    double cpuStart = CpuSeconds();
    qel::test::TCpmRun run = qel::test::RunCpmProgramOnMachine(*m);
    double cpu = CpuSeconds() - cpuStart;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::fwrite(run.Output.data(), 1, run.Output.size(), stdout);
    if (run.Output != std::string(expected.begin(), expected.end())) {
        std::fprintf(stderr, "bench-cpu: the exerciser printed something other than expected/8080EXM.txt\n");
        return 1;
    }
    std::printf(
        "\noutput: as expected\ncycles: %llu\nwall seconds: %.3f\nwall MHz: %.1f\ncpu seconds: %.3f\n",
        (unsigned long long)run.Cycles, wall, double(run.Cycles) / wall / 1e6, cpu);
    std::printf("emulated MHz: %.1f\n", double(run.Cycles) / cpu / 1e6);
    return 0;
}
