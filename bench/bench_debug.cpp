// SPDX-License-Identifier: MIT
// The run loop with and without the debugger: the 8080 instruction exerciser for a fixed number of
// cycles through RunMachine, first with no debugger (the fast loop), then with one holding execution
// breakpoints and a write watchpoint that are never met (the debugger's loop). Its last line is the share
// of the fast loop's speed the debugger's loop keeps.
#include "machine/debug.h"
#include "machine/run.h"
#include "tests/support/cpm.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

double EmulatedMhz(const std::vector<uint8_t>& program, qel::TDebugger* debugger, uint64_t cycles) {
    auto m = std::make_unique<qel::TMachine>();
    qel::test::LoadCpmProgram(*m, program);
    m->Debugger = debugger;
    auto start = std::chrono::steady_clock::now();
    uint64_t run = 0;
    while (run < cycles) {
        qel::TRunResult r = qel::RunMachine(*m, cycles - run);
        run += r.Cycles;
        if (r.Reason != qel::TStopReason::BudgetSpent) {
            std::fprintf(stderr, "bench-debug: an unexpected stop\n");
            return 0;
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return double(run) / seconds / 1e6;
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
    double fast = EmulatedMhz(program, nullptr, Cycles);
    auto debugger = std::make_unique<qel::TDebugger>();
    qel::AddBreakpoint(*debugger, qel::TBreakKind::Execute, 0xC000, 0xC000);
    qel::AddBreakpoint(*debugger, qel::TBreakKind::Execute, 0x8000, 0x8010);
    qel::AddBreakpoint(*debugger, qel::TBreakKind::Write, 0xE800, 0xEFFF);
    double slow = EmulatedMhz(program, debugger.get(), Cycles);
    std::printf(
        "cycles: %llu\nwithout a debugger: %.1f emulated MHz\nwith breakpoints set: %.1f emulated MHz\n"
        "share kept: %.2f\n",
        (unsigned long long)Cycles, fast, slow, slow / fast);
    return 0;
}
