// SPDX-License-Identifier: MIT
// The monitor's own code: the built-in ROM started and left at its prompt, run at speed 1000 through
// RunTick (a virtual clock, 20 ms a tick) for a fixed span of emulated time. Reports the emulated clock
// rate by the process's CPU time; the wall-clock rate comes first.
#include "resources/resources.h"
#include "shell/pacing.h"
#include "tests/support/fake_host.h"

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

int main() {
    using namespace qel;
    constexpr double Speed = 1000;
    constexpr int EmulatedSeconds = 2000;
    test::TFakeHost host;
    TPacing pacing;
    auto m = std::make_unique<TMachine>();
    m->Listener = &host;
    StartUp(*m, pacing, FontResource(), RomResource(), 0);
    for (int i = 0; i < 50; ++i) { // one second at speed 1: the monitor starts and waits at its prompt
        host.NowNs += TickNs;
        RunTick(*m, pacing, host);
    }
    pacing.SpeedFactor = Speed;
    pacing.OriginNs = host.NowNs;
    pacing.OriginCycles = pacing.Cycles;
    uint64_t first = pacing.Cycles;
    int ticks = int(EmulatedSeconds * 1e9 / Speed / double(TickNs));
    auto wallStart = std::chrono::steady_clock::now();
    double cpuStart = CpuSeconds();
    for (int i = 0; i < ticks; ++i) {
        host.NowNs += TickNs;
        RunTick(*m, pacing, host);
    }
    double cpu = CpuSeconds() - cpuStart;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    uint64_t cycles = pacing.Cycles - first;
    std::printf("ticks: %d\ncycles: %llu\nwall seconds: %.3f\nwall MHz: %.1f\ncpu seconds: %.3f\n", ticks,
                (unsigned long long)cycles, wall, double(cycles) / wall / 1e6, cpu);
    std::printf("monitor MHz: %.1f\n", double(cycles) / cpu / 1e6);
    return 0;
}
