// SPDX-License-Identifier: MIT
// qel-audio-probe: the live audio stream on its own, for the end-to-end test. It plays beeps through
// the window's audio code, paced by a 20 ms timer on the real clock as the window's tick is, then
// prints the underruns and how often the stream was opened; or it checks a recording for the bursts
// the beeps make; or it feeds silence and counts how often its other threads woke once the stream had
// had time to close.
//   qel-audio-probe play BEEPS INTERVAL_S SECONDS [DEVICE LATENCY_MS]
//   qel-audio-probe devices                          (the server's output devices, a name a line)
//   qel-audio-probe check RAW_FILE BEEPS INTERVAL_S   (16-bit mono 48 kHz, as parec records)
//   qel-audio-probe quiet SECONDS
//   qel-audio-probe onsets RAW_FILE WAV_FILE NOTES [GAP_MS]   (the window's recording against the
//                              headless WAV: each note's onset and end after the first note's, within
//                              5 ms of the WAV's; notes are split by GAP_MS of silence, 20 by default;
//                              NOTES 0: as many as the WAV holds)
#include "hosts/qt/audio.h"
#include "shell/sound/stream.h"
#include "tests/support/sound_analysis.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

using namespace qel;

constexpr double FirstBeepSeconds = 0.5; // the device has started by then

int Play(int argc, char* argv[], int beeps, double interval, double seconds) {
    QCoreApplication app(argc, argv);
    TAudioOutput audio;
    if (argc == 7) audio.SetDevice(argv[5], std::atoi(argv[6]));
    audio.Start();
    TSoundFeed feed(audio.Stream());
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
        if (double(clock.nsecsElapsed()) * 1e-9 >= seconds) QCoreApplication::quit();
    });
    tick.start(20);
    app.exec();
    std::printf("underruns: %llu\ndropped: %llu\nopens: %llu\nreturns: %llu\naudio: %s\n",
                (unsigned long long)audio.Underruns(), (unsigned long long)feed.Sink.Dropped,
                (unsigned long long)audio.Opens(), (unsigned long long)audio.Returns(),
                audio.Failed() ? "silent" : "working");
    return 0;
}

// Context switches of the process's threads other than this one, from /proc.
long long OtherThreadsSwitches() {
    long long total = 0;
    QDir tasks(QStringLiteral("/proc/self/task"));
    const QString self = QString::number(::gettid());
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (task == self) continue;
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.contains("ctxt_switches:")) total += line.split(':').last().trimmed().toLongLong();
    }
    return total;
}

int Quiet(int argc, char* argv[], double seconds) {
    QCoreApplication app(argc, argv);
    TAudioOutput audio;
    audio.Start();
    TSoundFeed feed(audio.Stream());
    ResetSynth(feed.Synth, 0);
    QElapsedTimer clock;
    clock.start();
    long long before = -1;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        audio.SetFeeding(true);
        SetStreamSpeed(feed, 1.0);
        FeedStream(feed, uint64_t(double(clock.nsecsElapsed()) * 1e-9 * EmulatedClockRate));
        double now = double(clock.nsecsElapsed()) * 1e-9;
        if (before < 0 && now >= 1.0) before = OtherThreadsSwitches(); // closed by now
        if (now >= 1.0 + seconds) QCoreApplication::quit();
    });
    tick.start(20);
    app.exec();
    std::printf("wakes while quiet: %lld\nopens: %llu\naudio: %s\n", OtherThreadsSwitches() - before,
                (unsigned long long)audio.Opens(), audio.Failed() ? "silent" : "working");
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
        if (std::abs(tone - BeepSeconds) > 0.02 || gap < interval - 0.05 || gap > interval + 0.06) ok = false;
    }
    std::printf("%s\n", ok ? "OK" : "FAIL: the recording does not hold the beeps");
    return ok ? 0 : 1;
}

// The notes of a recording: bursts of tone split by gaps of at least gapMs of silence.
std::vector<test::TBurst> Notes(const std::vector<int16_t>& s, int gapMs) {
    return test::FindBursts(s, 1000, size_t(SampleRate * gapMs / 1000));
}

// notes 0: as many as the WAV holds (at least one).
int Onsets(const std::string& raw, const std::string& wav, int notes, int gapMs) {
    std::vector<int16_t> window = test::ReadRawSamples(raw);
    std::optional<std::vector<int16_t>> machine = test::ReadWavFile(wav, SampleRate);
    if (!machine) {
        std::printf("FAIL: %s is not a 48 kHz WAV\n", wav.c_str());
        return 1;
    }
    std::vector<test::TBurst> heard = Notes(window, gapMs), made = Notes(*machine, gapMs);
    if (notes == 0) notes = std::max<int>(1, int(made.size()));
    std::printf("window: %zu notes, headless: %zu notes (%d expected)\n", heard.size(), made.size(), notes);
    if (int(heard.size()) != notes || int(made.size()) != notes) {
        std::printf("FAIL: the note counts differ\n");
        return 1;
    }
    // The latency is constant: every onset and end after the first note's onset, against the WAV's.
    double worst = 0;
    auto at = [](size_t sample) { return double(sample) / SampleRate; };
    for (size_t i = 0; i < heard.size(); ++i) {
        double start = (at(heard[i].Start) - at(heard[0].Start)) - (at(made[i].Start) - at(made[0].Start));
        double end = (at(heard[i].End) - at(heard[0].Start)) - (at(made[i].End) - at(made[0].Start));
        std::printf("  note %zu: onset %+.1f ms, end %+.1f ms\n", i + 1, start * 1e3, end * 1e3);
        worst = std::max({worst, std::abs(start), std::abs(end)});
    }
    std::printf("worst difference: %.1f ms (latency %.0f ms)\n", worst * 1e3,
                (at(heard[0].Start) - at(made[0].Start)) * 1e3);
    bool ok = worst <= 0.005;
    std::printf("%s\n", ok ? "OK" : "FAIL: the window's notes leave the machine's time");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "devices" && argc == 2) {
        for (const TAudioDevice& device : ListAudioDevices())
            std::printf("%s\t%s\n", device.Name.c_str(), device.Description.c_str());
        return 0;
    }
    if (mode == "play" && (argc == 5 || argc == 7))
        return Play(argc, argv, std::atoi(argv[2]), std::atof(argv[3]), std::atof(argv[4]));
    if (mode == "check" && argc == 5) return Check(argv[2], std::atoi(argv[3]), std::atof(argv[4]));
    if (mode == "quiet" && argc == 3) return Quiet(argc, argv, std::atof(argv[2]));
    if (mode == "onsets" && (argc == 5 || argc == 6))
        return Onsets(argv[2], argv[3], std::atoi(argv[4]), argc == 6 ? std::atoi(argv[5]) : 20);
    std::fprintf(
        stderr,
        "usage: qel-audio-probe play BEEPS INTERVAL SECONDS | check RAW BEEPS INTERVAL | quiet SECONDS | "
        "onsets RAW WAV NOTES [GAP_MS]\n");
    return 2;
}
