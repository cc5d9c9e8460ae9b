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
