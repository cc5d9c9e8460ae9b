// SPDX-License-Identifier: MIT
// The session every host drives: boot, keys, load-and-run, pause, snapshots, and a run that is the same
// every time for the same commands.
#include "shell/session.h"

#include "machine/debug.h"
#include "shell/snapshot.h"
#include "util/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

namespace qel {
namespace {

std::vector<uint8_t> ReadExample(const std::string& name) {
    std::ifstream in(std::string(QEL_EXAMPLES_DIR) + "/" + name + ".rkp", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Ticks the session on a virtual clock from tick `from` to `to` (exclusive); returns the last result.
TTickResult Ticks(TSession& s, int64_t from, int64_t to) {
    TTickResult last;
    for (int64_t t = from; t < to; ++t) last = s.Tick((t + 1) * TickNs);
    return last;
}

bool Shows(const TSession& s, const std::string& text) {
    return s.ScreenText().find(text) != std::string::npos;
}

// Text typed as its keys fall due gives the latch what the whole time line, built and sorted first,
// gives: at every step, through repeated keys, line ends, characters no key types and overlapping keys.
TEST(TypedText, PlaysAsItsSortedTimeLine) {
    const std::string texts[] = {"HELLO, WORLD\r\nD 0,3F\rAA\n\nBB", "aabbaabb\xD0\x96xyz 112211..//--", "",
                                 "\x01\x02"};
    const TTypingPace paces[] = {PastePace, {60'000'000, 20'000'000, 10'000'000}, {5'000'000, 40'000'000, 0}};
    for (const std::string& text : texts)
        for (const TTypingPace& pace : paces) {
            SCOPED_TRACE(text);
            TKeyTimeline timeline;
            size_t skipped = size_t(TypeText(text, pace, timeline));
            timeline.Sort();
            TKeyLatch lineLatch, textLatch;
            TKeyPlayer line, lazy;
            line.Start(timeline.Keys, 7);
            TTextCount count = lazy.StartText(text, pace, 7);
            EXPECT_EQ(count.Keys * 2, timeline.Keys.size());
            EXPECT_EQ(count.Skipped, skipped);
            for (int64_t now = 0; line.Playing() || lazy.Playing(); now += 1'000'000) {
                line.PlayUntil(lineLatch, now);
                lazy.PlayUntil(textLatch, now);
                ASSERT_EQ(lineLatch.Tick(), textLatch.Tick()) << now;
                ASSERT_EQ(line.Playing(), lazy.Playing()) << now;
            }
        }
}

TEST(TypedText, CancelLetsGoOfEveryKey) {
    TKeyLatch latch;
    TKeyPlayer player;
    player.StartText(std::string(1 << 20, 'A'), {60'000'000, 20'000'000, 0}, 0);
    player.PlayUntil(latch, 50'000'000);
    EXPECT_TRUE(player.Playing());
    player.Cancel(latch);
    EXPECT_FALSE(player.Playing());
    for (int i = 0; i < 40; ++i) latch.Tick(); // the presses already queued keep their minimum times
    EXPECT_TRUE(latch.Idle());
    EXPECT_TRUE(latch.Applied().none());
}

TEST(Session, BootsToThePromptAndTypesKeysOntoTheScreen) {
    TSession s;
    Ticks(s, 0, 50);
    EXPECT_TRUE(Shows(s, "QEL MONITOR")) << s.ScreenText();
    EXPECT_TRUE(Shows(s, "        >\n"));

    EXPECT_EQ(s.TypeText("D 0,F\xC3\xA9"), 1); // the accented letter has no key
    EXPECT_TRUE(s.Typing());
    Ticks(s, 50, 150);
    EXPECT_FALSE(s.Typing());
    EXPECT_TRUE(Shows(s, "> D 0,F")) << s.ScreenText();
    std::vector<TNote> notes = s.TakeNotes();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front().Kind, TNoteKind::TypingStarted);
    EXPECT_EQ(notes.front().Number, 5);
    EXPECT_EQ(notes.front().Number2, 1);
    EXPECT_TRUE(s.TakeNotes().empty());

    // Keys by matrix position: Enter (column 1, row 2) runs the dump.
    s.MatrixKey(1, 2, true);
    Ticks(s, 150, 155);
    s.MatrixKey(1, 2, false);
    Ticks(s, 155, 200);
    EXPECT_TRUE(Shows(s, "0000: 00 00 00")) << s.ScreenText();
}

TEST(LoadAndRun, TheLineStartsAtTheBlocksFirstAddress) {
    struct TCase {
        std::vector<uint8_t> File;
        std::string Script;
    };
    for (const TCase& c : std::vector<TCase>{
             {{0x30, 0x00, 0x30, 0x07, 0x3E}, "<wait 300ms>I<Enter>G3000<Enter>"},
             {{0xAB, 0xCD, 0xAB, 0xCD}, "<wait 300ms>I<Enter>GABCD<Enter>"},
             {{0x00, 0x05, 0x00}, ""}, // no whole header
             {{}, ""},
         })
        EXPECT_EQ(LoadAndRunScript(c.File), c.Script);
}

TEST(Session, StartGameLoadsAndRunsAnExample) {
    TSession s;
    Ticks(s, 0, 30);
    std::vector<uint8_t> hello = ReadExample("hello");
    ASSERT_FALSE(hello.empty());
    std::string error;
    ASSERT_TRUE(s.StartGame(hello, "hello.rkp", error)) << error;
    Ticks(s, 30, 200);
    EXPECT_TRUE(Shows(s, "HELLO FROM QEL!")) << s.ScreenText();
    bool loaded = false;
    for (const TNote& n : s.TakeNotes()) loaded |= n.Kind == TNoteKind::GameLoaded && n.Text == "hello.rkp";
    EXPECT_TRUE(loaded);
}

TEST(Session, AGameCutShortIsRefusedAndNothingIsTyped) {
    std::vector<uint8_t> hello = ReadExample("hello");
    ASSERT_GT(hello.size(), 50u);
    for (size_t size : {size_t(0), size_t(3), size_t(50), hello.size() - 1}) {
        SCOPED_TRACE(size);
        TSession s;
        Ticks(s, 0, 30);
        std::string before = s.ScreenText();
        std::string error;
        EXPECT_FALSE(s.StartGame(std::span(hello).first(size), "cut.rkp", error));
        EXPECT_EQ(error, "Read beyond end of file"); // as the tape trap says it
        EXPECT_FALSE(s.Typing());
        Ticks(s, 30, 100);
        EXPECT_EQ(s.ScreenText(), before);
    }
}

TEST(Session, ATapeThatEndsEarlyStopsTheLoadAndRun) {
    // A game checked whole, but the tape the monitor reads first is cut short: the start is not typed.
    TSessionOptions options;
    options.AskForTapes = false;
    TSession s(options);
    Ticks(s, 0, 30);
    std::vector<uint8_t> hello = ReadExample("hello");
    std::string error;
    s.QueueTape({std::vector<uint8_t>(hello.begin(), hello.begin() + 50), "hello.rkp", {}});
    ASSERT_TRUE(s.StartGame(hello, "hello.rkp", error));
    Ticks(s, 30, 200);
    EXPECT_FALSE(Shows(s, "HELLO FROM QEL!"));
    EXPECT_FALSE(s.Typing());
    bool refused = false, tapeError = false;
    for (const TNote& n : s.TakeNotes()) {
        refused |= n.Kind == TNoteKind::GameNotLoaded && n.Text == "hello.rkp";
        tapeError |= n.Kind == TNoteKind::TapeError && n.Text2 == "Read beyond end of file";
        EXPECT_NE(n.Kind, TNoteKind::GameLoaded);
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(tapeError);
    // The bytes before the end are stored, as the tape trap stores them.
    EXPECT_TRUE(std::equal(hello.begin() + 4, hello.begin() + 50, s.Machine().Ram.begin()));
}

TEST(Session, NothingRunsWhilePaused) {
    TSession s;
    Ticks(s, 0, 50);
    s.SetPaused(true, 50 * TickNs);
    EXPECT_TRUE(s.Paused());
    s.TypeText("D");
    uint32_t frames = s.Machine().FrameCounter;
    std::vector<uint8_t> frame(s.Frame().begin(), s.Frame().end());
    TSessionStats before = s.Stats();
    for (int64_t t = 50; t < 150; ++t) { // long enough for the cursor to blink several times
        TTickResult r = s.Tick((t + 1) * TickNs);
        EXPECT_FALSE(r.Ran);
        EXPECT_FALSE(r.FrameDrawn);
    }
    EXPECT_EQ(s.Machine().FrameCounter, frames);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), s.Frame().begin()));
    EXPECT_EQ(s.Stats().Cycles, before.Cycles);
    EXPECT_FALSE(Shows(s, "> D"));

    // Resumed, nothing of the paused time is caught up and the typing goes on where it stood.
    s.SetPaused(false, 150 * TickNs);
    Ticks(s, 150, 151);
    EXPECT_LT(s.Stats().Cycles - before.Cycles, uint64_t(2 * ClockHz * TickNs / 1'000'000'000));
    Ticks(s, 151, 200);
    EXPECT_TRUE(Shows(s, "> D")) << s.ScreenText();
}

TEST(Session, ABreakpointPausesAndContinueRunsOn) {
    TSession s;
    AddBreakpoint(s.Debugger(), TBreakKind::Execute, ResetAddress, ResetAddress);
    TTickResult r = Ticks(s, 0, 5);
    EXPECT_EQ(r.Wait, TSessionWait::Break);
    EXPECT_TRUE(s.Paused());
    EXPECT_EQ(s.Machine().Cpu.PC, ResetAddress);
    s.Debugger().Breakpoints.clear();
    UpdateMarks(s.Debugger());
    s.Continue(5 * TickNs);
    EXPECT_FALSE(s.Paused());
    EXPECT_EQ(s.Waiting(), TSessionWait::None);
    r = Ticks(s, 5, 60);
    EXPECT_TRUE(r.Ran);
    EXPECT_TRUE(Shows(s, "QEL MONITOR"));
}

TEST(Session, SnapshotRoundTripGoesOnAsTheSavedRunWould) {
    TSession a;
    Ticks(a, 0, 40);
    a.TypeText("D 0,3F\n");
    Ticks(a, 40, 100);
    ASSERT_FALSE(a.Typing());
    ASSERT_TRUE(a.KeysSettled());
    std::vector<uint8_t> snap = a.SaveSnapshot(100 * TickNs);

    TSession b;
    std::string error;
    ASSERT_TRUE(b.LoadSnapshot(snap, 0, error)) << error;
    EXPECT_EQ(b.ScreenText(), a.ScreenText());
    EXPECT_TRUE(Shows(b, "0030: 00")) << b.ScreenText();
    Ticks(a, 100, 140);
    Ticks(b, 0, 40);
    EXPECT_EQ(b.Machine().Cpu.PC, a.Machine().Cpu.PC);
    EXPECT_EQ(b.Stats().Cycles, a.Stats().Cycles);
    EXPECT_TRUE(b.Machine().Ram == a.Machine().Ram);
    EXPECT_TRUE(std::equal(a.Frame().begin(), a.Frame().end(), b.Frame().begin()));

    std::vector<uint8_t> bad = snap;
    bad[bad.size() / 2] ^= 1;
    std::string before = b.ScreenText();
    EXPECT_FALSE(b.LoadSnapshot(bad, 0, error));
    EXPECT_NE(error.find("checksum"), std::string::npos) << error;
    EXPECT_EQ(b.ScreenText(), before);
}

TEST(Session, TwoSessionsGivenTheSameCommandsRunAlike) {
    std::vector<uint8_t> snake = ReadExample("snake");
    ASSERT_FALSE(snake.empty());
    auto run = [&snake] {
        TSession s;
        std::vector<int16_t> samples;
        std::string error;
        Ticks(s, 0, 20);
        EXPECT_TRUE(s.StartGame(snake, "snake.rkp", error));
        for (int64_t t = 20; t < 300; ++t) {
            s.Tick((t + 1) * TickNs);
            samples.insert(samples.end(), s.Samples().begin(), s.Samples().end());
            if (t == 200) s.KeyDown(0x27);
            if (t == 210) s.KeyUp(0x27);
        }
        return std::tuple(s.ScreenshotPng(), samples, s.SaveSnapshot(300 * TickNs));
    };
    auto first = run(), second = run();
    EXPECT_EQ(std::get<0>(first), std::get<0>(second));
    EXPECT_EQ(std::get<1>(first), std::get<1>(second));
    EXPECT_FALSE(std::get<1>(first).empty());
    EXPECT_EQ(std::get<2>(first), std::get<2>(second));
}

// A host that rests when the session lets it (only the blink changing) keeps the machine of a host that
// ticks on time: the ticks it let pass run when it wakes, each at its own time, and keys typed while it
// rests wake it and come at the same tick. A key ends the rest until half a second of quiet again.
TEST(Session, ARestingHostRunsTheSameMachine) {
    TSession onTime, resting;
    int64_t wake = 0; // the tick the resting host calls next
    int rested = 0, compared = 0;
    for (int64_t t = 0; t < 500; ++t) {
        SCOPED_TRACE("tick " + std::to_string(t));
        for (TSession* s : {&onTime, &resting}) {
            if (t == 200 || t == 330) s->KeyDown('D');
            if (t == 205 || t == 335) s->KeyUp('D');
        }
        if (t == 200 || t == 205 || t == 330 || t == 335) wake = std::min(wake, t); // input wakes the host
        onTime.Tick((t + 1) * TickNs);
        if (t < wake) continue;
        TTickResult r = resting.Tick((t + 1) * TickNs);
        if (r.RestTicks > 0) ++rested;
        if ((t >= 200 && t < 225) || (t >= 330 && t < 355)) { EXPECT_EQ(r.RestTicks, 0); }
        wake = t + 1 + r.RestTicks;
        ASSERT_EQ(resting.SaveSnapshot((t + 1) * TickNs), onTime.SaveSnapshot((t + 1) * TickNs));
        ASSERT_EQ(resting.ScreenshotPng(), onTime.ScreenshotPng());
        ++compared;
    }
    EXPECT_TRUE(Shows(resting, "> DD")) << resting.ScreenText();
    EXPECT_GT(rested, 30);
    EXPECT_LT(compared, 250);
}

TEST(Session, ATapeReadWaitsForTheHostsAnswer) {
    TSession s;
    Ticks(s, 0, 30);
    s.TypeText("I\n");
    TTickResult r = Ticks(s, 30, 100);
    EXPECT_EQ(r.Wait, TSessionWait::TapeLoad);
    EXPECT_FALSE(r.Ran);
    uint64_t cycles = s.Stats().Cycles;
    Ticks(s, 100, 110);
    EXPECT_EQ(s.Stats().Cycles, cycles); // nothing runs while it waits
    std::vector<uint8_t> hello = ReadExample("hello");
    std::string error;
    EXPECT_FALSE(s.AnswerTapeLoad(std::span(hello).first(10), error));
    EXPECT_EQ(error, "Read beyond end of file");
    EXPECT_EQ(s.Waiting(), TSessionWait::TapeLoad);
    EXPECT_TRUE(s.AnswerTapeLoad(hello, error)) << error;
    EXPECT_EQ(s.Waiting(), TSessionWait::None);
    Ticks(s, 110, 160);
    EXPECT_TRUE(std::equal(hello.begin() + 4, hello.end() - 4, s.Machine().Ram.begin()));
}

} // namespace
} // namespace qel

namespace qel {
namespace {

// What a run shows and sounds, tick by tick.
struct TTrace {
    std::vector<uint32_t> Frames;
    std::vector<int16_t> Samples;
    bool operator==(const TTrace&) const = default;
};

void Trace(TSession& s, int64_t from, int64_t to, TTrace& trace) {
    for (int64_t t = from; t < to; ++t) {
        s.Tick((t + 1) * TickNs);
        trace.Frames.push_back(Crc32(s.Frame().data(), s.Frame().size()));
        trace.Samples.insert(trace.Samples.end(), s.Samples().begin(), s.Samples().end());
    }
}

// A state saved at any moment of a load-and-run (typing the load, the tape read, typing the start, the
// game running) and loaded into a fresh session goes on to the same frames and samples: the typing, the
// tape queue, load-and-run's progress, the latch and the sound's phase are in the state.
TEST(SessionState, ALoadAndRunSavedAnywhereFinishesIdentically) {
    std::vector<uint8_t> tones = ReadExample("tones");
    ASSERT_FALSE(tones.empty());
    for (int64_t at : {1, 12, 25, 40, 60, 90}) {
        SCOPED_TRACE("saved " + std::to_string(at) + " ticks into the load-and-run");
        TSession a;
        Ticks(a, 0, 60);
        std::string error;
        a.TypeText("D 0,1\n"); // typing under way, cut off by the game's own line
        Ticks(a, 60, 64);
        ASSERT_TRUE(a.StartGame(tones, "tones", error)) << error;
        TTrace before;
        Trace(a, 64, 64 + at, before);
        std::vector<uint8_t> state = a.SaveSnapshot((64 + at) * TickNs);

        TSession b;
        ASSERT_TRUE(b.LoadSnapshot(state, (64 + at) * TickNs, error)) << error;
        TTrace one, other;
        Trace(a, 64 + at, 300, one);
        Trace(b, 64 + at, 300, other);
        EXPECT_TRUE(one == other);
        EXPECT_EQ(b.ScreenText(), a.ScreenText());
        EXPECT_EQ(b.SaveSnapshot(300 * TickNs), a.SaveSnapshot(300 * TickNs));
        EXPECT_NE(std::count_if(one.Samples.begin(), one.Samples.end(), [](int16_t v) { return v != 0; }), 0);
    }
}

// The state's one list holds every field of the machine: a field added to one of these structures and
// not to the list changes its size here first (add it to VisitSnapshot in shell/snapshot.cpp, then here).
TEST(SessionState, EveryMachineFieldIsInTheStateList) {
    EXPECT_EQ(sizeof(TCpuState), 14u);
    EXPECT_EQ(sizeof(TCrtState), 15u);
    EXPECT_EQ(sizeof(TKeyboardState), 9u);
    EXPECT_EQ(RunningStateSize(), 17u + 4 + 4 + 1 + 15 + 9 + 8 + 65536 + 8);
    constexpr size_t known = sizeof(TCpuState) + 4 + 8 + 65536 + 2 * ImageSize + sizeof(TCrtState) +
                             sizeof(TKeyboardState) + 4 + ScreenStride * ScreenHeight + sizeof(TFrameMemo) +
                             sizeof(TSpinMemo) + sizeof(void*) + 1 + sizeof(void*);
    EXPECT_LE(sizeof(TMachine), known + 64) << "a new field of TMachine: add it to VisitSnapshot";
}

} // namespace
} // namespace qel

namespace qel {
namespace {

// A resting host never hears a sound later than one that ticks on time: a program that waits 80 frames
// in an idle loop (the CRT status read) and then clicks the speaker is run ahead before a rest is granted,
// so the click comes in the tick it belongs to, and the silence of the ticks let pass is not handed over.
TEST(SessionRest, ASoundAfterAnIdleWaitComesAtItsOwnTick) {
    const uint8_t program[] = {0x06, 80,   0x3A, 0x01, 0xD8, 0xE6, 0x20, 0xCA, 0x02, 0x30,
                               0x05, 0xC2, 0x02, 0x30, 0xFB, 0xF3, 0xC3, 0x00, 0x30};
    auto onsets = [&](bool rests, int& rested) {
        TSession s;
        Ticks(s, 0, 60);
        TMachine& m = s.Edit();
        std::copy(std::begin(program), std::end(program), m.Ram.begin() + 0x3000);
        m.Cpu.PC = 0x3000;
        std::vector<int64_t> heard;
        int64_t wake = 60;
        for (int64_t t = 60; t < 600; ++t) {
            if (rests && t < wake) continue;
            TTickResult r = s.Tick((t + 1) * TickNs);
            wake = t + 1 + (rests ? r.RestTicks : 0);
            rested += r.RestTicks > 0 ? 1 : 0;
            EXPECT_EQ(r.NextTickNs, (t + 2 + r.RestTicks) * TickNs);
            bool loud = std::any_of(s.Samples().begin(), s.Samples().end(), [](int16_t v) { return v != 0; });
            if (loud && (heard.empty() || heard.back() + 1 < t)) heard.push_back(t);
        }
        return heard;
    };
    int restedOnTime = 0, rested = 0;
    std::vector<int64_t> onTime = onsets(false, restedOnTime), resting = onsets(true, rested);
    EXPECT_GE(onTime.size(), 5u);
    EXPECT_EQ(resting, onTime);
    EXPECT_GT(rested, 20); // it did rest between the clicks
}

} // namespace
} // namespace qel

namespace qel {
namespace {

// The whole frame converted afresh, for comparison.
std::vector<uint8_t> Converted(const TSession& s, TPixelFormat format, bool dark) {
    TFrameBuffer whole;
    whole.Format = format;
    whole.DarkBorder = dark;
    whole.Pixels.resize(size_t(ScreenWidth) * BytesPerPixel(format) * ScreenHeight);
    whole.Stride = size_t(ScreenWidth) * BytesPerPixel(format);
    ConvertLines(s.Frame().data(), whole, 0, ScreenHeight - 1);
    return whole.Pixels;
}

// A host's copy of the frame, brought up to date by bands, is at every tick the whole frame converted
// afresh, in each format and border; an unchanged picture converts nothing, and a change of format or
// border converts the whole frame once.
TEST(SessionFrame, TheHostsCopyFollowsByBandsAndOnlyWhenChanged) {
    for (TPixelFormat format : {TPixelFormat::Bgr24, TPixelFormat::Xrgb8888, TPixelFormat::Rgba8888}) {
        TSession s;
        TFrameBuffer copy;
        copy.Format = format;
        int unchanged = 0, bands = 0;
        for (int64_t t = 0; t < 200; ++t) {
            if (t == 100) s.TypeText("D 0,2F\n");
            if (t == 150) copy.DarkBorder = true;
            s.Tick((t + 1) * TickNs);
            TFrameTake take = s.TakeFrame(copy);
            if (!take.Changed) ++unchanged;
            if (take.Changed && (take.FirstLine > 0 || take.LastLine < ScreenHeight - 1)) ++bands;
            ASSERT_TRUE(copy.Pixels == Converted(s, format, copy.DarkBorder)) << int(format) << " tick " << t;
            if (t == 150) {
                EXPECT_EQ(std::tie(take.FirstLine, take.LastLine), std::tuple(0, ScreenHeight - 1));
            }
        }
        EXPECT_FALSE(s.TakeFrame(copy).Changed);
        EXPECT_GT(unchanged, 100);
        EXPECT_GT(bands, 5);
        // The dark border is black, the picture's own border white.
        EXPECT_EQ(copy.Pixels[0], 0);
        EXPECT_EQ(Converted(s, format, false)[0], 0xFF);
    }
}

// F9 brings the speed back to 1x; the load figure is the ticks' share of host time over a second, so a
// host that runs its ticks back to back after a rest reads what they cost, not 100.
TEST(SessionControls, NormalSpeedAndTheLoadFigure) {
    TSession s;
    int64_t clock = 0, reads = 0;
    s.BurstClock = [&] { return clock + 10'000 * reads++; }; // every look at the clock costs 10 us
    s.SetSpeed(13.0, 0);
    s.Control(TControl::NormalSpeed, true);
    s.Control(TControl::NormalSpeed, false);
    EXPECT_EQ(s.Speed(), 1.0);
    for (int64_t t = 0; t < 300; ++t) {
        // Five ticks at once, then none for 80 ms, as a resting host runs them.
        if (t % 5 == 0) clock = (t + 5) * TickNs;
        reads = 0;
        s.Tick((t + 1) * TickNs);
        clock += 10'000 * reads;
    }
    const double load = s.Stats().LoadPercent;
    EXPECT_GT(load, 0.01);
    EXPECT_LT(load, 5.0);
}

// Only a real change by hand starts the history afresh: a field written back with its own value does not.
TEST(SessionEdits, OnlyARealChangeRestartsTheHistory) {
    TSession s;
    Ticks(s, 0, 120);
    const uint64_t serial = s.InstructionSerial();
    ASSERT_GT(serial, 0u);
    EXPECT_FALSE(s.SetRegister(TRegister::A, s.Machine().Cpu.A));
    EXPECT_FALSE(s.SetRegister(TRegister::PC, s.Machine().Cpu.PC));
    EXPECT_FALSE(s.PokeMemory(0x1234, s.Machine().Ram[0x1234]));
    EXPECT_EQ(s.InstructionSerial(), serial);
    EXPECT_TRUE(s.StepBack(10, 120 * TickNs)); // the past is still there
    s.SetPaused(false, 120 * TickNs);
    Ticks(s, 120, 130);
    EXPECT_TRUE(s.PokeMemory(0x1234, uint8_t(s.Machine().Ram[0x1234] + 1)));
    Ticks(s, 130, 131);
    EXPECT_FALSE(s.StepBack(s.InstructionSerial() + 1, 131 * TickNs)); // the history began at the edit
}

} // namespace
} // namespace qel

namespace qel {
namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Today's file: the monitor saved six ticks after "D 0,1F" and Enter were queued to type, nothing of it on
// the screen yet. Loaded into a fresh session, the typing in its session block goes on and the dump
// appears; the older files, whose session block holds nothing of a run (version 2) or none (version 1),
// load with nothing typed.
TEST(SessionState, TodaysStoredFileTypesOnWhereItWasSaved) {
    const std::string data = QEL_SNAPSHOT_TEST_DATA;
    std::string raw = FileText(data + "/monitor-v3-typing.qelsnap");
    ASSERT_FALSE(raw.empty());
    std::vector<uint8_t> bytes(raw.begin(), raw.end());
    TSession s;
    std::string error;
    ASSERT_TRUE(s.LoadSnapshot(bytes, 5 * TickNs, error)) << error;
    EXPECT_EQ(s.ScreenText(), FileText(data + "/monitor-v3-typing.screen.txt"));
    EXPECT_TRUE(s.Typing());
    Ticks(s, 5, 5 + 334);
    EXPECT_EQ(s.ScreenText(), FileText(data + "/monitor-v3-typed.screen.txt"));
    for (const char* old : {"/monitor-v1.qelsnap", "/monitor-v2.qelsnap"}) {
        std::string file = FileText(data + old);
        TSession o;
        ASSERT_TRUE(o.LoadSnapshot(std::vector<uint8_t>(file.begin(), file.end()), 0, error)) << old << error;
        EXPECT_FALSE(o.Typing()) << old;
    }
}

} // namespace
} // namespace qel
