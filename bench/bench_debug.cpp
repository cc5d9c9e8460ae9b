// SPDX-License-Identifier: MIT
// The run loop with and without the debugger: the 8080 instruction exerciser for a fixed number of
// cycles through RunMachine, first with no debugger (the fast run), then with one holding execution
// breakpoints and a write watchpoint that are never met (the debugger's run). Reports the emulated clock
// rate of each by the process's CPU time (comparable on a loaded host); its last line is the share of the
// fast run's speed the debugger's run keeps.
#include "machine/debug.h"
#include "machine/run.h"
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

struct TRate {
    double WallMhz = 0, CpuMhz = 0;
};

TRate EmulatedMhz(const std::vector<uint8_t>& program, qel::TDebugger* debugger, uint64_t cycles) {
    auto m = std::make_unique<qel::TMachine>();
    qel::test::LoadCpmProgram(*m, program);
    m->Debugger = debugger;
    auto wallStart = std::chrono::steady_clock::now();
    double cpuStart = CpuSeconds();
    uint64_t run = 0;
    while (run < cycles) {
        qel::TRunResult r = qel::RunMachine(*m, cycles - run);
        run += r.Cycles;
        if (r.Reason != qel::TStopReason::BudgetSpent) {
            std::fprintf(stderr, "bench-debug: an unexpected stop\n");
            return {};
        }
    }
    double cpu = CpuSeconds() - cpuStart;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return {double(run) / wall / 1e6, double(run) / cpu / 1e6};
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path dir = argc > 1 ? argv[1] : QEL_CPU_TESTS_DIR;
    std::vector<uint8_t> program = qel::test::ReadFileBytes(dir / "8080EXM.COM");
    if (program.empty()) {
        std::fprintf(stderr, "bench-debug: cannot read %s\n", (dir / "8080EXM.COM").c_str());
        return 2;
    }
    constexpr uint64_t Cycles = 2'000'000'000;
    TRate fast = EmulatedMhz(program, nullptr, Cycles);
    auto debugger = std::make_unique<qel::TDebugger>();
    qel::AddBreakpoint(*debugger, qel::TBreakKind::Execute, 0xC000, 0xC000);
    qel::AddBreakpoint(*debugger, qel::TBreakKind::Execute, 0x8000, 0x8010);
    qel::AddBreakpoint(*debugger, qel::TBreakKind::Write, 0xE800, 0xEFFF);
    TRate slow = EmulatedMhz(program, debugger.get(), Cycles);
    if (fast.CpuMhz == 0 || slow.CpuMhz == 0) return 1;
    std::printf("cycles: %llu\nwithout a debugger: %.1f wall MHz, %.1f emulated MHz\n"
                "with breakpoints set: %.1f wall MHz, %.1f emulated MHz\nshare kept: %.2f\n",
                (unsigned long long)Cycles, fast.WallMhz, fast.CpuMhz, slow.WallMhz, slow.CpuMhz,
                slow.CpuMhz / fast.CpuMhz);
    return 0;
}
