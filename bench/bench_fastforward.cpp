// SPDX-License-Identifier: MIT
// Fast-forward at the 1000x ceiling on the built-in monitor's busy keyboard loop, on the host's real
// clock: the processor's share of each 20 ms tick must stay within the host-time bound (12 ms), so the
// picture keeps its 50 frames a second and no key is lost. Ticks come every 20 ms as the window's timer
// sends them. The longest tick is reported in wall time (which includes any time the host gave to other
// processes) and, on the last line, in the thread's CPU time, which stays comparable on a busy machine.
#include "resources/resources.h"
#include "shell/pacing.h"
#include "tests/support/fake_host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

namespace {

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The pacing clock is real time here too: the burst owes 1000 x 20 ms of emulated time every tick.
class TRealHost : public qel::test::TFakeHost {
  public:
    int64_t PacingClockNs() override { return SteadyNs(); }
    int64_t BurstClockNs() override { return SteadyNs(); }
};

int64_t ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

int main() {
    using namespace qel;
    TRealHost host;
    TPacing pacing;
    auto m = std::make_unique<TMachine>();
    m->Listener = &host;
    StartUp(*m, pacing, FontResource(), RomResource(), SteadyNs());
    SetSpeedFactor(pacing, SteadyNs(), MaxSpeedFactor);
    double worstWall = 0, worstCpu = 0, total = 0;
    constexpr int Ticks = 250; // five seconds of ticks
    int64_t next = SteadyNs();
    for (int i = 0; i < Ticks; ++i) {
        next += TickNs;
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next)));
        int64_t start = SteadyNs(), startCpu = ThreadCpuNs();
        RunTick(*m, pacing, host);
        double cpu = double(ThreadCpuNs() - startCpu) * 1e-6;
        worstWall = std::max(worstWall, double(SteadyNs() - start) * 1e-6);
        worstCpu = std::max(worstCpu, cpu);
        total += cpu;
    }
    std::printf("speed reached: %.1fx\n", pacing.ReachedFactor);
    std::printf("mean tick ms at 1000x: %.2f\n", total / Ticks);
    std::printf("max tick wall ms at 1000x: %.2f\n", worstWall);
    std::printf("max tick ms at 1000x: %.2f\n", worstCpu);
    return 0;
}
