// SPDX-License-Identifier: MIT
// The host cost of the sound of one emulated second: a busy tone loop (the speaker toggled every 200
// cycles, a 4 kHz tone) with a beep every 0.2 s, made into the live stream in 20 ms ticks as the window
// does (rate set, stream made, ring drained). Only the sound is timed, not the processor.
#include "shell/sound/stream.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main() {
    using namespace qel;
    constexpr uint64_t Tick = EmulatedClockRate / 50, HalfPeriod = 200, BeepEvery = EmulatedClockRate / 5;
    TSampleRing ring(StreamRingCapacity);
    TSoundFeed feed(ring);
    ResetSynth(feed.Synth, 0);
    std::vector<int16_t> drain(ring.Capacity());
    uint64_t now = 0, nextToggle = HalfPeriod, nextBeep = 0;
    bool level = false;
    long checksum = 0;

    std::vector<double> micros;
    for (int second = 0; second < 40; ++second) {
        auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < 50; ++t) {
            SetStreamSpeed(feed, 1.0);
            uint64_t end = now + Tick;
            while (nextToggle < end || nextBeep < end) {
                if (nextBeep <= nextToggle) {
                    SynthBeep(feed.Synth, nextBeep);
                    nextBeep += BeepEvery;
                } else {
                    SynthSpeaker(feed.Synth, nextToggle, level = !level);
                    nextToggle += HalfPeriod;
                }
            }
            now = end;
            FeedStream(feed, now);
            size_t got = ring.Pop(drain);
            checksum += got ? drain[got / 2] : 0;
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("samples made: %llu (checksum %ld)\n", (unsigned long long)feed.Synth.SamplesMade, checksum);
    std::printf("events per emulated second: %llu\n",
                (unsigned long long)(EmulatedClockRate / HalfPeriod + EmulatedClockRate / BeepEvery));
    std::printf("audio us per emulated second: %.0f\n", micros[micros.size() / 2]);
    return 0;
}
