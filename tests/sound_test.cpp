// SPDX-License-Identifier: MIT
// The synthesizer, ring buffer and WAV writer, measured on the samples they make.
#include "shell/sound/sample_ring.h"
#include "shell/sound/stream.h"
#include "shell/sound/synth.h"
#include "shell/sound/wav_writer.h"
#include "tests/support/sound_analysis.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>
#include <vector>

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::FindBursts;
using test::TBurst;

class TVectorSink : public TSampleSink {
  public:
    std::vector<int16_t> Samples;
    void Write(std::span<const int16_t> s) override { Samples.insert(Samples.end(), s.begin(), s.end()); }
};

struct TEvent {
    uint64_t Cycle;
    enum { Beep, Speaker } Kind;
    bool Level = false;
};

constexpr uint64_t CyclesOf(double emulatedSeconds) { return uint64_t(emulatedSeconds * EmulatedClockRate); }

// The samples of a run of events up to `end`, at this speed factor. With `advanceEvery` set the stream
// is also made up to every multiple of it, as the window does after each burst.
std::vector<int16_t> Render(const std::vector<TEvent>& events, uint64_t end, double speed = 1.0,
                            uint64_t advanceEvery = 0) {
    TVectorSink sink;
    TSynth synth;
    synth.Sink = &sink;
    synth.CyclesPerSecond = int64_t(EmulatedClockRate * speed);
    ResetSynth(synth, 0);
    uint64_t nextAdvance = advanceEvery;
    for (const TEvent& e : events) {
        while (advanceEvery && nextAdvance <= e.Cycle) {
            SynthAdvance(synth, nextAdvance);
            nextAdvance += advanceEvery;
        }
        if (e.Kind == TEvent::Beep)
            SynthBeep(synth, e.Cycle);
        else
            SynthSpeaker(synth, e.Cycle, e.Level);
    }
    SynthAdvance(synth, end);
    SynthFlush(synth);
    return sink.Samples;
}

std::vector<TEvent> SquareWave(uint64_t halfPeriod, uint64_t from, uint64_t to) {
    std::vector<TEvent> events;
    bool level = false;
    for (uint64_t c = from; c < to; c += halfPeriod) events.push_back({c, TEvent::Speaker, level = !level});
    return events;
}

std::vector<TEvent> Beeps(std::initializer_list<double> seconds) {
    std::vector<TEvent> events;
    for (double s : seconds) events.push_back({CyclesOf(s), TEvent::Beep});
    return events;
}

// INTE toggled every halfPeriod cycles: the tone's frequency is the clock over two half periods, times
// the speed factor once resampled to real time.
TEST(SynthTest, SpeakerSquareWaveHasTheFrequencyOfItsCycleCount) {
    struct TCase {
        uint64_t HalfPeriod;
        double Speed;
    };
    for (TCase c :
         {TCase{800, 1}, TCase{3637, 1}, TCase{161, 1}, TCase{800, 2}, TCase{800, 0.5}, TCase{1313, 4}}) {
        SCOPED_TRACE(testing::Message() << "half period " << c.HalfPeriod << " speed " << c.Speed);
        uint64_t end = CyclesOf(1.0);
        std::vector<int16_t> s = Render(SquareWave(c.HalfPeriod, 0, end), end, c.Speed);
        ASSERT_EQ(s.size(), size_t(SampleRate / c.Speed));
        double expected = EmulatedClockRate / (2.0 * double(c.HalfPeriod)) * c.Speed;
        double measured = test::ToneFrequency(s, s.size() / 10, s.size()) * SampleRate;
        EXPECT_NEAR(measured, expected, expected * 0.002);
        EXPECT_GT(test::PeakMagnitude(s, s.size() / 10, s.size()), 8000);
    }
}

// Each sample is the speaker's average level over its span: a pulse shorter than a sample adds the
// share of the sample it covers (a point sampler would give all or nothing).
TEST(SynthTest, ASampleIsTheAverageLevelOverItsSpan) {
    const double fullScale = 0.6 * 32767; // a sample spent wholly high, with no filter history
    for (uint64_t width : {3, 10, 20, 33}) {
        // Sample 30 spans cycles [1000, 1033.3): the pulse starts at its start.
        std::vector<int16_t> s =
            Render({{1000, TEvent::Speaker, true}, {1000 + width, TEvent::Speaker, false}}, CyclesOf(0.01));
        EXPECT_NEAR(s[30], fullScale * double(width) / (100.0 / 3), 2) << width << " cycles";
        EXPECT_EQ(s[29], 0);
    }
}

// Ten beeps: ten bursts of 0.1 s of emulated time, each at the emulated moment of its beep.
TEST(SynthTest, EveryBeepIsABurstAtItsMoment) {
    for (double speed : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "speed " << speed);
        std::vector<TEvent> events;
        for (int i = 0; i < 10; ++i) events.push_back({CyclesOf(0.1 + 0.3 * i), TEvent::Beep});
        std::vector<int16_t> s = Render(events, CyclesOf(3.3), speed);
        std::vector<TBurst> bursts = FindBursts(s, 1000, SampleRate / 100);
        ASSERT_EQ(bursts.size(), 10u);
        for (int i = 0; i < 10; ++i) {
            EXPECT_NEAR(bursts[i].StartSeconds(SampleRate) * speed, 0.1 + 0.3 * i, 0.002);
            EXPECT_NEAR(bursts[i].Seconds(SampleRate) * speed, BeepSeconds, 0.005);
        }
        double tone = test::ToneFrequency(s, bursts[0].Start, bursts[0].End) * SampleRate;
        EXPECT_NEAR(tone, BeepFrequency * speed, 5 * speed);
    }
}

TEST(SynthTest, ABeepDuringABeepExtendsTheTone) {
    std::vector<int16_t> s = Render(Beeps({0.2, 0.25, 0.32}), CyclesOf(1.0));
    std::vector<TBurst> bursts = FindBursts(s, 1000, SampleRate / 100);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_NEAR(bursts[0].StartSeconds(SampleRate), 0.2, 0.002);
    EXPECT_NEAR(bursts[0].Seconds(SampleRate), 0.12 + BeepSeconds, 0.005);
    // One tone throughout: no restart of its phase, so the crossings stay evenly spaced.
    EXPECT_NEAR(test::ToneFrequency(s, bursts[0].Start, bursts[0].End) * SampleRate, BeepFrequency, 2);
}

// A steady speaker level, high or low, is silence once the filter has settled; so is the end of a tone.
TEST(SynthTest, SteadyLevelIsSilence) {
    struct TCase {
        const char* Name;
        bool StartLevel;
        std::vector<TEvent> Events;
    };
    std::vector<TCase> cases = {
        {"low from the start", false, {}},
        {"high from the start", true, {}},
        {"raised once", false, {{CyclesOf(0.1), TEvent::Speaker, true}}},
        {"after a tone, left high", false, SquareWave(1000, CyclesOf(0.05), CyclesOf(0.2) + 1000)},
        {"after a beep", false, Beeps({0.05})},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TVectorSink sink;
        TSynth synth;
        synth.Sink = &sink;
        ResetSynth(synth, 0, c.StartLevel);
        for (const TEvent& e : c.Events)
            e.Kind == TEvent::Beep ? SynthBeep(synth, e.Cycle) : SynthSpeaker(synth, e.Cycle, e.Level);
        SynthAdvance(synth, CyclesOf(1.0));
        SynthFlush(synth);
        ASSERT_EQ(sink.Samples.size(), size_t(SampleRate));
        EXPECT_EQ(test::PeakMagnitude(sink.Samples, SampleRate / 2, SampleRate), 0);
    }
}

// The samples depend on the events alone, not on how often the stream is made up to date in between;
// the long rests (speaker low, then high) are where a long advance writes the silence at once.
TEST(SynthTest, SamplesDoNotDependOnWhenTheStreamIsAdvanced) {
    std::vector<TEvent> events = SquareWave(997, CyclesOf(0.01), CyclesOf(0.6));
    for (TEvent e : Beeps({0.05, 0.13, 0.4, 1.3})) events.push_back(e);
    events.push_back({CyclesOf(0.95), TEvent::Speaker, true});
    events.push_back({CyclesOf(1.6), TEvent::Speaker, false});
    std::sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.Cycle < b.Cycle; });
    std::vector<int16_t> whole = Render(events, CyclesOf(2.0));
    for (uint64_t every : {1ull, 33ull, 32000ull, 77777ull})
        EXPECT_EQ(Render(events, CyclesOf(2.0), 1.0, every), whole) << "advanced every " << every;
}

TEST(SynthTest, RateChangesActFromTheNextSample) {
    TVectorSink sink;
    TSynth synth;
    synth.Sink = &sink;
    ResetSynth(synth, 1000);
    SynthAdvance(synth, 1000 + CyclesOf(0.5));
    SetSynthRate(synth, EmulatedClockRate * 2);
    SynthAdvance(synth, 1000 + CyclesOf(1.5));
    SynthFlush(synth);
    EXPECT_EQ(sink.Samples.size(), size_t(SampleRate / 2 + SampleRate / 2));
}

TEST(SynthTest, GainMutesWithAGlide) {
    TVectorSink sink;
    TSynth synth;
    synth.Sink = &sink;
    ResetSynth(synth, 0);
    for (const TEvent& e : SquareWave(800, 0, CyclesOf(1.0))) {
        if (e.Cycle >= CyclesOf(0.5)) synth.Gain = 0;
        SynthSpeaker(synth, e.Cycle, e.Level);
    }
    SynthAdvance(synth, CyclesOf(1.0));
    SynthFlush(synth);
    const std::vector<int16_t>& s = sink.Samples;
    const size_t mute = SampleRate / 2, ms = SampleRate / 1000;
    int before = test::PeakMagnitude(s, mute - 2 * ms, mute);
    int early = test::PeakMagnitude(s, mute, mute + ms);
    int late = test::PeakMagnitude(s, mute + 3 * ms, mute + 4 * ms);
    EXPECT_GT(before, 8000);
    EXPECT_LT(early, before);
    EXPECT_LT(late, early / 2);
    EXPECT_GT(late, 0);
    EXPECT_EQ(test::PeakMagnitude(s, mute + 6 * ms, s.size()), 0);
}

TEST(SynthTest, UnwrapExtendsThe32BitCountAcrossItsWrap) {
    struct TCase {
        uint64_t Near;
        uint32_t Stamp;
        uint64_t Expected;
    };
    for (TCase c : {TCase{1000, 900, 900}, TCase{1000, 1100, 1100},
                    TCase{0x1'0000'0010, 0xFFFF'FFF0, 0xFFFF'FFF0}, TCase{0xFFFF'FFF0, 0x10, 0x1'0000'0010},
                    TCase{0x5'1234'5678, 0x1234'0000, 0x5'1234'0000}, TCase{10, 0xFFFF'FF00, 0}}) {
        EXPECT_EQ(UnwrapCycle(c.Near, c.Stamp), c.Expected) << std::hex << c.Near << " " << c.Stamp;
    }
}

// The live stream: resampled up to 4x, muted beyond; its rate trimmed by at most 0.2 % toward the fill.
TEST(FeedTest, FollowsTheSpeedFactorAndTrimsTowardTheTargetFill) {
    EXPECT_EQ(StreamRate(1.0, 0.0), EmulatedClockRate);
    EXPECT_EQ(StreamRate(2.0, 0.0), 2 * EmulatedClockRate);
    EXPECT_EQ(StreamRate(1.0, 0.5), EmulatedClockRate + EmulatedClockRate / 1000);
    EXPECT_EQ(StreamRate(1.0, 100.0), EmulatedClockRate + EmulatedClockRate / 500);
    EXPECT_EQ(StreamRate(1.0, -100.0), EmulatedClockRate - EmulatedClockRate / 500);

    // Ticks of 20 ms of real time, as the window runs them, with a 1 kHz tone of emulated time.
    for (double speed : {1.0, 4.0, 4.5}) {
        SCOPED_TRACE(testing::Message() << "speed " << speed);
        TSampleRing ring(StreamRingCapacity);
        TSoundFeed feed(ring);
        ResetSynth(feed.Synth, 0);
        std::vector<int16_t> out(ring.Capacity()), heard;
        const uint64_t tick = uint64_t(0.02 * speed * EmulatedClockRate), halfPeriod = 800;
        uint64_t next = halfPeriod;
        bool level = false;
        for (int t = 1; t <= 50; ++t) {
            SetStreamSpeed(feed, speed);
            for (; next < tick * t; next += halfPeriod) SynthSpeaker(feed.Synth, next, level = !level);
            FeedStream(feed, tick * t);
            size_t got = ring.Pop(out);
            heard.insert(heard.end(), out.begin(), out.begin() + got);
        }
        EXPECT_NEAR(double(heard.size()), SampleRate, SampleRate * TrimLimit + 1);
        double tone = test::ToneFrequency(heard, heard.size() / 2, heard.size()) * SampleRate;
        if (speed <= MaxResampledSpeed)
            EXPECT_NEAR(tone, 1000 * speed, 1000 * speed * 0.003);
        else
            EXPECT_EQ(test::PeakMagnitude(heard, heard.size() / 2, heard.size()), 0);
    }
}

// The device's side: it starts once the target fill is waiting, counts a dry ring as an underrun only
// while the emulation feeds it, and drops what lies far beyond the target after a stall.
TEST(StreamReaderTest, PlaysFromTheTargetFillAndCountsUnderrunsOnlyWhileFed) {
    TStreamShared shared;
    TStreamReader reader;
    shared.Volume = 1.0f;
    std::vector<int16_t> ones(StreamTargetFill, 1000), out(480);
    auto read = [&] {
        ReadStream(shared, reader, out);
        return test::PeakMagnitude(out, 0, out.size());
    };
    shared.Ring.Push(std::span(ones).first(StreamTargetFill - 1));
    EXPECT_EQ(read(), 0); // not yet: one sample short
    EXPECT_EQ(shared.Ring.Size(), StreamTargetFill - 1);
    shared.Ring.Push(std::span(ones).first(1));
    read();
    EXPECT_EQ(shared.Ring.Size(), StreamTargetFill - out.size());
    EXPECT_EQ(out[out.size() - 1], 1000); // the volume's glide is over within 5 ms

    for (bool feeding : {false, true}) {
        shared.Feeding = feeding;
        shared.Ring.Push(std::span(ones)); // enough to start again
        uint64_t before = shared.Underruns;
        while (shared.Ring.Size() > 0) read();
        read(); // dry
        read(); // still dry: the same spell
        EXPECT_EQ(shared.Underruns - before, feeding ? 1u : 0u) << "feeding " << feeding;
    }

    std::vector<int16_t> lots(StreamMaxFill + 1000, 1000);
    shared.Ring.Push(lots);
    read();
    EXPECT_EQ(shared.Ring.Size(), StreamTargetFill - out.size());
}

TEST(StreamReaderTest, VolumeScalesAndMuteGlidesToSilence) {
    TStreamShared shared;
    TStreamReader reader;
    std::vector<int16_t> loud(StreamRingCapacity, 10000), out(SampleRate / 100);
    shared.Ring.Push(loud);
    shared.Volume = 0.5f;
    ReadStream(shared, reader, out);
    EXPECT_EQ(out.back(), 5000);
    shared.Muted = true;
    ReadStream(shared, reader, out);
    EXPECT_GT(out[0], 0); // a glide down...
    EXPECT_LT(out[100], out[0]);
    EXPECT_EQ(out.back(), 0); // ...to silence within 5 ms
}

// The emulation's side lets the stream close: after half a second of silence (or while muted) the ring
// gets nothing more; the first sound wakes the device (Wake moves on) and goes into the ring from its
// first sounding sample (the silence before it in the same write would only delay it).
TEST(StreamQuietTest, SilenceStopsTheRingAndTheNextSoundWakesTheDevice) {
    TStreamShared shared;
    TSoundFeed feed(shared);
    std::vector<int16_t> silence(SampleRate / 50, 0), sound(SampleRate / 50, 0), out(StreamRingCapacity);
    sound[100] = 500;
    size_t pushed = 0;
    for (int tick = 0; tick < 25; ++tick) { // 0.5 s
        EXPECT_FALSE(shared.Quiet) << tick;
        feed.Sink.Write(silence);
        pushed += shared.Ring.Pop(out);
    }
    EXPECT_EQ(pushed, QuietAfterSamples - silence.size()); // played up to the block that made it quiet
    EXPECT_TRUE(shared.Quiet && feed.Sink.Quiet);
    feed.Sink.Write(silence);
    EXPECT_EQ(shared.Ring.Size(), 0u);

    uint32_t wake = shared.Wake;
    feed.Sink.Write(sound);
    EXPECT_FALSE(shared.Quiet);
    EXPECT_NE(shared.Wake, wake);
    ASSERT_EQ(shared.Ring.Size(), sound.size() - 100); // the block that holds the sound, from the sound on
    shared.Ring.Pop(out);
    EXPECT_EQ(out[0], 500);

    shared.Muted = true; // muted, sound counts as silence
    for (int tick = 0; tick < 25; ++tick) feed.Sink.Write(sound);
    EXPECT_TRUE(shared.Quiet);
    shared.Ring.Pop(out);
    feed.Sink.Write(sound);
    EXPECT_EQ(shared.Ring.Size(), 0u);
    shared.Muted = false;
    feed.Sink.Write(sound);
    EXPECT_FALSE(shared.Quiet);
    EXPECT_EQ(shared.Ring.Size(), sound.size() - 100);
}

TEST(SampleRingTest, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit) {
    TSampleRing ring(6);
    ASSERT_EQ(ring.Capacity(), 8u);
    std::vector<int16_t> in = {1, 2, 3, 4, 5, 6}, out(8);
    EXPECT_EQ(ring.Push(in), 6u);
    EXPECT_EQ(ring.Pop(std::span(out).first(4)), 4u);
    EXPECT_EQ(std::vector(out.begin(), out.begin() + 4), std::vector<int16_t>({1, 2, 3, 4}));
    std::vector<int16_t> more = {7, 8, 9, 10, 11, 12, 13};
    EXPECT_EQ(ring.Push(more), 6u); // two were waiting
    EXPECT_EQ(ring.Size(), 8u);
    EXPECT_EQ(ring.Pop(out), 8u);
    EXPECT_EQ(out, std::vector<int16_t>({5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(ring.Pop(out), 0u);
}

// One thread pushes a counting sequence in uneven pieces while another pops it: nothing lost,
// repeated or reordered.
TEST(SampleRingTest, OneProducerAndOneConsumerOnTheirOwnThreads) {
    TSampleRing ring(1000);
    constexpr int Total = 2'000'000;
    std::thread producer([&] {
        std::mt19937 random(1);
        std::vector<int16_t> piece(700);
        int next = 0;
        while (next < Total) {
            size_t n = std::min<size_t>(1 + random() % piece.size(), Total - next);
            for (size_t i = 0; i < n; ++i) piece[i] = int16_t(next + i);
            size_t pushed = 0;
            while (pushed < n) pushed += ring.Push(std::span(piece).subspan(pushed, n - pushed));
            next += int(n);
        }
    });
    std::mt19937 random(2);
    std::vector<int16_t> piece(500);
    int expected = 0, wrong = 0;
    while (expected < Total) {
        size_t got = ring.Pop(std::span(piece).first(1 + random() % piece.size()));
        for (size_t i = 0; i < got; ++i) wrong += piece[i] != int16_t(expected++);
    }
    producer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ring.Size(), 0u);
}

class WavWriterTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qel-wav-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Folder = pattern;
    }
    void TearDown() override { fs::remove_all(Folder); }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (auto& entry : fs::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path Folder;
};

TEST_F(WavWriterTest, WritesA16BitMonoPcmFileAndNothingElse) {
    std::vector<int16_t> samples = {0, 1, -1, 32767, -32768, 1234};
    std::string error;
    ASSERT_TRUE(WriteWavFile((Folder / "out.wav").string(), samples, error)) << error;
    EXPECT_EQ(test::ReadWavFile((Folder / "out.wav").string(), SampleRate), samples);
    EXPECT_EQ(Files(), std::vector<std::string>({"out.wav"}));
    EXPECT_EQ(fs::status(Folder / "out.wav").permissions() & fs::perms::others_read, fs::perms::others_read);
}

TEST_F(WavWriterTest, TheTargetHoldsOnlyAFinishedFile) {
    std::string path = (Folder / "out.wav").string();
    std::string error;
    ASSERT_TRUE(WriteWavFile(path, std::vector<int16_t>{5, 6}, error));
    {
        TWavWriter writer;
        ASSERT_TRUE(writer.Open(path, error)) << error;
        writer.Write(std::vector<int16_t>(5000, 7));
        EXPECT_EQ(test::ReadWavFile(path, SampleRate), std::vector<int16_t>({5, 6})); // the old one, whole
    }                                                                                 // dropped unfinished
    EXPECT_EQ(test::ReadWavFile(path, SampleRate), std::vector<int16_t>({5, 6}));
    EXPECT_EQ(Files(), std::vector<std::string>({"out.wav"}));
}

TEST_F(WavWriterTest, ABadPathIsAClearError) {
    fs::create_directory(Folder / "sub");
    for (fs::path path : {Folder / "missing" / "out.wav", Folder / "sub", fs::path()}) {
        std::string error;
        EXPECT_FALSE(WriteWavFile(path.string(), std::vector<int16_t>{1}, error)) << path;
        EXPECT_NE(error.find(path.empty() ? "empty file name" : path.string()), std::string::npos) << error;
    }
    EXPECT_EQ(Files(), std::vector<std::string>({"sub"}));
}

} // namespace
} // namespace qel
