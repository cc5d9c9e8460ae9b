// SPDX-License-Identifier: MIT
// qel-audio-probe: the live audio stream on its own, for the end-to-end test. It plays beeps through
// the window's audio code, paced by a 20 ms timer on the real clock as the window's tick is, then
// prints the underruns; or it checks a recording for the bursts the beeps make.
//   qel-audio-probe play BEEPS INTERVAL_S SECONDS
//   qel-audio-probe check RAW_FILE BEEPS INTERVAL_S   (16-bit mono 48 kHz, as parec records)
#include "hosts/qt/audio.h"
#include "shell/sound/stream.h"
#include "tests/support/sound_analysis.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace qel;

constexpr double FirstBeepSeconds = 0.5; // the device has started by then

int Play(int argc, char* argv[], int beeps, double interval, double seconds) {
    QCoreApplication app(argc, argv);
    TAudioOutput audio;
    audio.Start();
    TSoundFeed feed(audio.Ring());
    ResetSynth(feed.Synth, 0);
    QElapsedTimer clock;
    clock.start();
    int beepsDone = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        audio.SetFeeding(true);
        SetStreamSpeed(feed, 1.0);
        uint64_t now = uint64_t(double(clock.nsecsElapsed()) * 1e-9 * EmulatedClockRate);
        for (; beepsDone < beeps; ++beepsDone) {
            uint64_t at = uint64_t((FirstBeepSeconds + interval * beepsDone) * EmulatedClockRate);
            if (at > now) break;
            SynthBeep(feed.Synth, at);
        }
        FeedStream(feed, now);
        if (clock.nsecsElapsed() * 1e-9 >= seconds) QCoreApplication::quit();
    });
    tick.start(20);
    app.exec();
    std::printf("underruns: %llu\ndropped: %llu\naudio: %s\n", (unsigned long long)audio.Underruns(),
                (unsigned long long)feed.Sink.Dropped, audio.Failed() ? "silent" : "working");
    return 0;
}

// Each beep must be there, on its own and about 0.1 s of tone. A busy host may delay a burst or punch
// a short hole into it (an underrun), so holes shorter than 0.1 s do not split a burst, and a burst's
// length is the tone it holds.
int Check(const std::string& path, int beeps, double interval) {
    std::vector<int16_t> s = test::ReadRawSamples(path);
    std::vector<test::TBurst> bursts = test::FindBursts(s, 1000, SampleRate / 10);
    std::vector<test::TBurst> pieces = test::FindBursts(s, 1000, SampleRate / 100);
    std::printf("recorded %.2f s, %zu bursts\n", double(s.size()) / SampleRate, bursts.size());
    bool ok = int(bursts.size()) == beeps;
    for (size_t i = 0; i < bursts.size(); ++i) {
        double tone = 0;
        for (const test::TBurst& p : pieces)
            if (p.Start >= bursts[i].Start && p.End <= bursts[i].End) tone += p.Seconds(SampleRate);
        double gap =
            i ? bursts[i].StartSeconds(SampleRate) - bursts[i - 1].StartSeconds(SampleRate) : interval;
        std::printf("  burst %zu at %.3f s, %.3f s of tone\n", i + 1, bursts[i].StartSeconds(SampleRate),
                    tone);
        if (std::abs(tone - BeepSeconds) > 0.02 || gap < interval - 0.05) ok = false;
    }
    std::printf("%s\n", ok ? "OK" : "FAIL: the recording does not hold the beeps");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "play" && argc == 5)
        return Play(argc, argv, std::atoi(argv[2]), std::atof(argv[3]), std::atof(argv[4]));
    if (mode == "check" && argc == 5) return Check(argv[2], std::atoi(argv[3]), std::atof(argv[4]));
    std::fprintf(stderr, "usage: qel-audio-probe play BEEPS INTERVAL SECONDS | check RAW BEEPS INTERVAL\n");
    return 2;
}
