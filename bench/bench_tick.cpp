// SPDX-License-Identifier: MIT
// One whole pacing tick at speed 1.0 (keyboard poll, a frame of a busy screen, 20 ms of emulated time)
// on the built-in monitor, timed on the host. The share of a 20 ms tick interval is the host load. The
// monitor waits for a key meanwhile: the tick is timed with its idle rounds passed over (as every run
// does) and with every instruction run.
#include "machine/bus.h"
#include "resources/resources.h"
#include "shell/pacing.h"
#include "tests/support/fake_host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The median and 95th percentile of 2000 ticks, in microseconds.
std::pair<double, double> TimeTicks(bool passIdleRounds) {
    using namespace qel;
    test::TFakeHost host;
    TPacing pacing;
    auto m = std::make_unique<TMachine>();
    m->Listener = &host;
    m->Spin.Skip = passIdleRounds;
    StartUp(*m, pacing, FontResource(), RomResource(), 0);
    for (int i = 0; i < 50; ++i) { // one second: the monitor starts and waits at its prompt
        host.NowNs += TickNs;
        RunTick(*m, pacing, host);
    }
    // A busy screen: text everywhere, with a field attribute every 13 cells.
    for (int i = 0; i < ScreenColumns * ScreenRows; ++i)
        m->Ram[VideoStart + i] = i % 13 == 0 ? uint8_t(0x80 | (i / 13 % 64)) : uint8_t(0x20 + i % 95);

    std::vector<double> micros;
    for (int i = 0; i < 2000; ++i) {
        host.NowNs += TickNs;
        auto start = std::chrono::steady_clock::now();
        RunTick(*m, pacing, host);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    return {micros[micros.size() / 2], micros[micros.size() * 95 / 100]};
}

} // namespace

int main() {
    auto [median, slow] = TimeTicks(true);
    std::printf("tick us (median): %.1f\ntick us (95th percentile): %.1f\n", median, slow);
    std::printf("tick load percent: %.2f\n", median / 20000.0 * 100.0);
    auto [fullMedian, fullSlow] = TimeTicks(false);
    std::printf("every instruction run: tick us (median): %.1f, 95th percentile: %.1f\n", fullMedian,
                fullSlow);
    return 0;
}
