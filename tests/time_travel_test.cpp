// SPDX-License-Identifier: MIT
// Time travel: movies replay a run byte for byte, a rewind played on with the same keys comes to the same
// state, stepping back and forward again returns to the same state, and the last write of a byte is
// found; bad movie files are refused and change nothing.
#include "shell/session.h"

#include "machine/debug.h"
#include "machine/tape.h"
#include "util/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace qel {
namespace {

std::vector<uint8_t> ReadExample(const std::string& name) {
    std::ifstream in(std::string(QEL_EXAMPLES_DIR) + "/" + name + ".rkp", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TCoreState Core(const TSession& s) {
    TCoreState core;
    CaptureCore(s.Machine(), 0, 0, core);
    return core;
}

// A session on a virtual clock: tick k happens at (k + 1) x 20 ms.
struct TRun {
    TRun() = default;
    explicit TRun(const TSessionOptions& options) : S(options) {}
    TSession S;
    int64_t Tick = 0;
    std::vector<int16_t> Samples;
    void Run(int64_t ticks) {
        for (int64_t end = Tick + ticks; Tick < end; ++Tick) {
            S.Tick((Tick + 1) * TickNs);
            Samples.insert(Samples.end(), S.Samples().begin(), S.Samples().end());
        }
    }
    void Tap(uint8_t key) {
        S.KeyDown(key);
        Run(1);
        S.KeyUp(key);
        Run(5);
    }
    int64_t Now() const { return (Tick + 1) * TickNs; }
};

TEST(Movie, ReplaysARunByteForByte) {
    TRun run;
    run.S.StartRecording(0);
    run.Run(50);
    run.S.TypeText("D 0,1F\n");
    run.Run(150);
    std::string error;
    ASSERT_TRUE(run.S.StartGame(ReadExample("hello"), "hello", error)) << error;
    run.Run(200);
    run.Tap(uint8_t('G')); // a key pressed by hand as well
    run.S.HardReset(run.Now());
    run.Run(100);
    std::vector<uint8_t> movie = run.S.StopRecording();

    TRun replay;
    ASSERT_TRUE(replay.S.StartReplay(movie, 0, error)) << error;
    while (replay.S.Replaying()) replay.Run(1);
    EXPECT_EQ(replay.S.ScreenText(), run.S.ScreenText());
    EXPECT_TRUE(SameCore(Core(replay.S), Core(run.S)));
    ASSERT_EQ(replay.Samples.size(), run.Samples.size());
    size_t firstDiff =
        std::mismatch(replay.Samples.begin(), replay.Samples.end(), run.Samples.begin()).first -
        replay.Samples.begin();
    EXPECT_EQ(firstDiff, replay.Samples.size()) << "samples differ from sample " << firstDiff;
    EXPECT_EQ(replay.S.ScreenshotPng(), run.S.ScreenshotPng());
    for (const TNote& note : replay.S.TakeNotes()) EXPECT_NE(note.Kind, TNoteKind::ReplayDiverged);
}

TEST(Movie, ADifferentRunIsReportedWhereItDiverges) {
    TRun run;
    run.S.StartRecording(0);
    run.Run(120);
    run.Tap(uint8_t('A'));
    run.Run(60);
    TMovie movie;
    std::string error;
    ASSERT_TRUE(DecodeMovie(run.S.StopRecording(), movie, error)) << error;
    // Another version of the machine would run differently: here, a key it did not see.
    for (TInputEvent& e : movie.Events)
        if (e.Kind == TInputKind::TickStart) e.Keys.reset();
    TRun replay;
    ASSERT_TRUE(replay.S.StartReplay(EncodeMovie(movie), 0, error)) << error;
    while (replay.S.Replaying()) replay.Run(1);
    std::vector<TNote> notes = replay.S.TakeNotes();
    auto diverged = std::find_if(notes.begin(), notes.end(),
                                 [](const TNote& n) { return n.Kind == TNoteKind::ReplayDiverged; });
    ASSERT_NE(diverged, notes.end());
    EXPECT_GE(diverged->Number, 120);
    EXPECT_LE(diverged->Number, 200);
}

// A session that keeps no history has nothing to go back to, and still records a movie that replays.
TEST(Movie, RecordedInASessionThatKeepsNoHistory) {
    TSessionOptions options;
    options.History = false;
    TRun run(options);
    run.S.StartRecording(0);
    run.Run(60);
    std::string error;
    ASSERT_TRUE(run.S.StartGame(ReadExample("hello"), "hello", error)) << error;
    run.Run(200);
    run.Tap(uint8_t('G'));
    std::vector<uint8_t> movie = run.S.StopRecording();
    EXPECT_TRUE(run.S.History().Empty());
    EXPECT_EQ(run.S.History().Bytes(), 0u);
    run.S.SetPaused(true, run.Now());
    EXPECT_FALSE(run.S.StepBack(1, run.Now()));

    TRun replay;
    ASSERT_TRUE(replay.S.StartReplay(movie, 0, error)) << error;
    while (replay.S.Replaying()) replay.Run(1);
    EXPECT_EQ(replay.S.ScreenText(), run.S.ScreenText());
    EXPECT_TRUE(SameCore(Core(replay.S), Core(run.S)));
    for (const TNote& note : replay.S.TakeNotes()) EXPECT_NE(note.Kind, TNoteKind::ReplayDiverged);
}

TEST(Movie, BadFilesAreRefusedAndChangeNothing) {
    TRun run;
    run.S.StartRecording(0);
    run.Run(60);
    run.Tap(uint8_t('A'));
    std::vector<uint8_t> good = run.S.StopRecording();

    TRun target;
    target.Run(80);
    TCoreState before = Core(target.S);
    std::vector<uint8_t> foreign = good;
    foreign[3] = 'X';
    std::vector<uint8_t> newer = good;
    newer[8] = 9;
    std::vector<uint8_t> flipped = good;
    flipped[flipped.size() / 2] ^= 0x10;
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Says;
    } cases[] = {
        {"empty", {}, "not a QEL movie"},
        {"foreign", foreign, "not a QEL movie"},
        {"another version", newer, "version 9"},
        {"bit flipped", flipped, "corrupt"},
    };
    for (const TCase& c : cases) {
        std::string error;
        EXPECT_FALSE(target.S.StartReplay(c.Bytes, target.Now(), error)) << c.Name;
        EXPECT_NE(error.find(c.Says), std::string::npos) << c.Name << ": " << error;
    }
    for (size_t cut : {size_t(12), size_t(40), good.size() / 2, good.size() - 1}) {
        std::string error;
        std::vector<uint8_t> truncated(good.begin(), good.begin() + ptrdiff_t(cut));
        EXPECT_FALSE(target.S.StartReplay(truncated, target.Now(), error)) << cut;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(target.S.Replaying());
    EXPECT_TRUE(SameCore(Core(target.S), before));
}

// A movie's bytes as written: the file EncodeMovie makes, with its checksum, so only the rules refuse it.
std::vector<uint8_t> Recorded(int ticks) {
    TRun run;
    run.S.StartRecording(0);
    run.Run(ticks / 2);
    run.Tap(uint8_t('A'));
    run.Run(ticks / 2);
    return run.S.StopRecording();
}

// A crafted movie ends at once: refused whole before it runs, or stopped where it asks for more than a
// tick runs. Either way the replay takes no more ticks than the movie has, and says why.
TEST(Movie, ImpossibleEventsAreRefusedBeforeTheyRun) {
    TMovie good;
    std::string error;
    ASSERT_TRUE(DecodeMovie(Recorded(60), good, error)) << error;
    const uint64_t far = uint64_t(1) << 50;
    auto edited = [&](auto edit) {
        TMovie m = good;
        edit(m);
        return EncodeMovie(m);
    };
    size_t mid = good.Events.size() / 2;
    while (good.Events[mid].Kind != TInputKind::TickEnd) ++mid;
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Says; // when the file is refused; null: the replay stops where it diverges
    } cases[] = {
        {"every event 2^50 cycles on", edited([&](TMovie& m) {
             for (TInputEvent& e : m.Events) e.Cycles += far;
         }),
         nullptr},
        {"one tick 2^50 cycles long", edited([&](TMovie& m) {
             for (size_t i = mid; i < m.Events.size(); ++i) m.Events[i].Cycles += far;
         }),
         "a tick longer than the machine runs"},
        {"a tick that ends before it began", edited([&](TMovie& m) { m.Events[mid].Cycles = 0; }),
         "an event before the one it follows"},
        {"a tick begun twice", edited([&](TMovie& m) { m.Events[mid].Kind = TInputKind::TickStart; }),
         "a tick begun twice"},
        {"a tick of a thousand events", edited([&](TMovie& m) {
             TInputEvent cancel = m.Events[mid];
             cancel.Kind = TInputKind::TapeCancel;
             m.Events.insert(m.Events.begin() + ptrdiff_t(mid), 1000, cancel);
         }),
         "too many events in one tick"},
        {"a pacing origin out of reach", edited([&](TMovie& m) { m.Events[mid].OriginNs = INT64_MIN / 2; }),
         "bad pacing"},
        {"a speed of zero", edited([&](TMovie& m) { m.Events[mid].Speed = 0; }), "bad speed"},
        {"a tape block longer than a tape file", edited([&](TMovie& m) {
             TInputEvent block = m.Events[mid];
             block.Kind = TInputKind::TapeBlock;
             block.Blob = std::make_shared<const std::vector<uint8_t>>(MaxTapeFileSize + 1, 0);
             m.Events.insert(m.Events.begin() + ptrdiff_t(mid), block);
         }),
         "bad tape block"},
        {"an event stamped with another tick", edited([&](TMovie& m) { m.Events[mid].Tick += 1; }),
         "an event out of its tick"},
        {"no checkpoint at the 50th tick", edited([&](TMovie& m) { m.Checkpoints.clear(); }),
         "a checkpoint missing"},
        {"checkpoints out of order",
         edited([&](TMovie& m) { m.Checkpoints.push_back(m.Checkpoints.front()); }), "bad checkpoints"},
        {"more checkpoints than ticks", edited([&](TMovie& m) {
             m.Checkpoints.assign(good.Events.size(), {1, 0});
         }),
         "bad checkpoints"},
    };
    for (const TCase& c : cases) {
        TRun replay;
        std::string why;
        bool started = replay.S.StartReplay(c.Bytes, 0, why);
        if (c.Says) {
            EXPECT_FALSE(started) << c.Name;
            EXPECT_NE(why.find(c.Says), std::string::npos) << c.Name << ": " << why;
            continue;
        }
        ASSERT_TRUE(started) << c.Name << ": " << why;
        while (replay.S.Replaying() && replay.Tick <= int64_t(good.Events.size())) replay.Run(1);
        EXPECT_FALSE(replay.S.Replaying()) << c.Name;
        std::vector<TNote> notes = replay.S.TakeNotes();
        EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const TNote& n) {
            return n.Kind == TNoteKind::ReplayDiverged;
        })) << c.Name;
        EXPECT_LE(replay.S.Stats().Cycles, MaxTickCycles) << c.Name;
    }
}

// An event count is weighed against the bytes that hold it before anything is reserved for it.
TEST(Movie, ACountTheBytesCannotHoldIsRefused) {
    TMovie movie;
    std::string error;
    ASSERT_TRUE(DecodeMovie(Recorded(10), movie, error)) << error;
    std::vector<uint8_t> bytes = EncodeMovie(TMovie{movie.Start, {}, {}});
    // The count (one byte, 0) becomes 2^62, with the checksum made again.
    bytes.resize(bytes.size() - 4);
    size_t count = bytes.size() - 2;
    ASSERT_EQ(bytes[count], 0);
    const uint8_t huge[] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x40};
    bytes.erase(bytes.begin() + ptrdiff_t(count));
    bytes.insert(bytes.begin() + ptrdiff_t(count), std::begin(huge), std::end(huge));
    bytes.resize(bytes.size() + (1 << 16), 0); // bytes enough for many events, never for that many
    uint32_t crc = Crc32(bytes.data(), bytes.size());
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(crc >> (8 * i)));
    TRun replay;
    EXPECT_FALSE(replay.S.StartReplay(bytes, 0, error));
    EXPECT_NE(error.find("bad event count"), std::string::npos) << error;
}

// At its limit the recorder stops taking events at the last whole tick: the file is never larger than
// the limit, and it replays to the state at that tick without a divergence.
TEST(Movie, RecordingStopsAtTheLimitWithAWholeMovie) {
    TMovie movie;
    std::string error;
    ASSERT_TRUE(DecodeMovie(Recorded(200), movie, error)) << error;
    EXPECT_TRUE(TMovieWriter(movie.Start, movie.Start.size()).Full()); // no room even for the start
    for (size_t room : {100, 900, 3000}) {
        const size_t limit = movie.Start.size() + room;
        std::vector<uint8_t> bytes = RecordMovie(movie, limit);
        EXPECT_LE(bytes.size(), limit);
        TMovie cut;
        ASSERT_TRUE(DecodeMovie(bytes, cut, error)) << error;
        ASSERT_FALSE(cut.Events.empty());
        EXPECT_EQ(cut.Events.back().Kind, TInputKind::TickEnd);
        TRun replay;
        ASSERT_TRUE(replay.S.StartReplay(bytes, 0, error)) << error;
        while (replay.S.Replaying()) replay.Run(1);
        for (const TNote& note : replay.S.TakeNotes()) EXPECT_NE(note.Kind, TNoteKind::ReplayDiverged);
        EXPECT_EQ(uint64_t(replay.Tick), cut.Events.back().Tick + 1 - cut.Events.front().Tick);
    }
}

// A rewind while recording takes the run back, which no replay can follow: the movie ends before it,
// with a note, and what it holds replays.
TEST(Movie, ARewindWhileRecordingEndsTheMovieThere) {
    TRun run;
    run.S.StartRecording(0);
    run.Run(120);
    run.S.SetRewinding(true, run.Now());
    run.Run(30);
    run.S.SetRewinding(false, run.Now());
    run.Run(30);
    std::vector<TNote> notes = run.S.TakeNotes();
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(),
                            [](const TNote& n) { return n.Kind == TNoteKind::RecordingLimit; }));
    EXPECT_TRUE(run.S.Recording());
    std::vector<uint8_t> movie = run.S.StopRecording();
    TRun replay;
    std::string error;
    ASSERT_TRUE(replay.S.StartReplay(movie, 0, error)) << error;
    while (replay.S.Replaying()) replay.Run(1);
    for (const TNote& note : replay.S.TakeNotes()) EXPECT_NE(note.Kind, TNoteKind::ReplayDiverged);
    EXPECT_EQ(replay.Tick, 120);
}

TEST(Rewind, PlayingTheSameKeysAgainComesToTheSameState) {
    auto typeSome = [](TRun& run) {
        for (uint8_t key : {uint8_t('D'), uint8_t(' '), uint8_t('1'), uint8_t('0'), uint8_t(0x0D)})
            run.Tap(key);
        run.Run(470); // ten seconds in all
    };
    TRun run;
    run.Run(600);
    typeSome(run);
    TCoreState first = Core(run.S);
    std::string screen = run.S.ScreenText();

    run.S.SetRewinding(true, run.Now());
    run.Run(500); // 10 s back, to the moment before the keys
    run.S.SetRewinding(false, run.Now());
    EXPECT_NE(run.S.ScreenText(), screen);
    typeSome(run);
    EXPECT_EQ(run.S.ScreenText(), screen);
    EXPECT_TRUE(SameCore(Core(run.S), first));
}

TEST(Rewind, StopsAtTheOldestMomentKept) {
    TRun run;
    run.Run(120);
    run.S.SetRewinding(true, run.Now());
    run.Run(300);
    run.S.SetRewinding(false, run.Now());
    run.S.TakeNotes();
    EXPECT_EQ(run.S.History().OldestTick(), 0u);
    run.Run(100);
    EXPECT_NE(run.S.ScreenText().find("QEL MONITOR"), std::string::npos);
}

// Stepping back N instructions and forward N again comes back to the same state, from a plain run, a
// breakpoint's distance, across a tape load and across a hard reset.
TEST(ReverseDebugging, BackAndForwardAgainIsTheSameState) {
    struct TCase {
        const char* Name;
        std::function<uint64_t(TRun&)> Setup; // returns N
    } cases[] = {
        {"one instruction",
         [](TRun& r) {
             r.Run(100);
             return uint64_t(1);
         }},
        {"a breakpoint's distance",
         [](TRun& r) {
             r.Run(100);
             AddBreakpoint(r.S.Debugger(), TBreakKind::Execute, ResetAddress, ResetAddress);
             r.Tap(0x1B); // Esc restarts the monitor: the breakpoint is met
             uint64_t at = r.S.InstructionSerial();
             r.S.Debugger().Breakpoints.clear();
             UpdateMarks(r.S.Debugger());
             r.S.Continue(r.Now());
             r.Run(30);
             return r.S.InstructionSerial() - at;
         }},
        {"across a tape load",
         [](TRun& r) {
             r.Run(60);
             std::string error;
             r.S.StartGame(ReadExample("hello"), "hello", error);
             uint64_t at = r.S.InstructionSerial();
             r.Run(150);
             return r.S.InstructionSerial() - at;
         }},
        {"across a reset",
         [](TRun& r) {
             r.Run(80);
             uint64_t at = r.S.InstructionSerial();
             r.S.HardReset(r.Now());
             r.Run(40);
             return r.S.InstructionSerial() - at;
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRun run;
        uint64_t n = c.Setup(run);
        ASSERT_GT(n, 0u);
        run.S.SetPaused(true, run.Now());
        TCoreState now = Core(run.S);
        uint64_t serial = run.S.InstructionSerial();
        ASSERT_TRUE(run.S.StepBack(n, run.Now()));
        EXPECT_EQ(run.S.InstructionSerial(), serial - n);
        EXPECT_FALSE(SameCore(Core(run.S), now));
        ASSERT_TRUE(run.S.StepForward(n, run.Now()));
        EXPECT_EQ(run.S.InstructionSerial(), serial);
        EXPECT_TRUE(SameCore(Core(run.S), now));
    }
}

TEST(ReverseDebugging, FindsTheLastWriteAndThePreviousHit) {
    TRun run;
    run.Run(50);
    // LXI H,0200; MVI M,11; MVI A,0; loop: INR A; CPI 50; JNZ loop; MOV M,A; spin: JMP spin
    const uint8_t program[] = {0x21, 0x00, 0x02, 0x36, 0x11, 0x3E, 0x00, 0x3C, 0xFE,
                               0x50, 0xC2, 0x07, 0x01, 0x77, 0xC3, 0x0E, 0x01};
    TMachine& m = run.S.Edit();
    std::copy(std::begin(program), std::end(program), m.Ram.begin() + 0x100);
    m.Cpu.PC = 0x100;
    m.Cpu.INTE = 0;
    run.Run(20);

    std::optional<TPastHit> write = run.S.LastWrite(0x200);
    ASSERT_TRUE(write);
    EXPECT_EQ(write->Hit.Pc, 0x10D);
    EXPECT_EQ(write->Before.A, 0x50);
    EXPECT_EQ(write->Before.PC, 0x10D);
    EXPECT_FALSE(run.S.LastWrite(0x300)); // never written since the history began

    // Back to the previous stop of a breakpoint at the loop's head: its last pass, A = 4F.
    run.S.SetPaused(true, run.Now());
    AddBreakpoint(run.S.Debugger(), TBreakKind::Execute, 0x107, 0x107);
    ASSERT_TRUE(run.S.RunBackToHit(run.Now()));
    EXPECT_EQ(run.S.Machine().Cpu.PC, 0x107);
    EXPECT_EQ(run.S.Machine().Cpu.A, 0x4F);
    ASSERT_TRUE(run.S.RunBackToHit(run.Now()));
    EXPECT_EQ(run.S.Machine().Cpu.A, 0x4E);
}

} // namespace
} // namespace qel

namespace qel {
namespace {

uint32_t Sum(const TSession& s) { return CoreChecksum(Core(s)); }

// The history as a property: random keys, runs, rewinds, steps back and on, snapshot saves and loads,
// edits and resets, and at every moment gone back to the machine is the one recorded at that moment.
// Rewinding and running on forgets the future; a load or an edit starts the history afresh, so nothing
// before it can be gone back to.
TEST(History, EveryMomentGoneBackToIsTheOneRecorded) {
    std::mt19937 rng(20270103);
    auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
    TRun run;
    // record[j]: the machine before the j-th tick of this history; serials[j]: the instructions retired then.
    std::vector<uint32_t> record{Sum(run.S)};
    std::vector<uint64_t> serials{run.S.InstructionSerial()};
    auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            run.Run(1);
            record.push_back(Sum(run.S));
            serials.push_back(run.S.InstructionSerial());
        }
    };
    auto keep = [&](size_t entries) {
        record.resize(entries);
        serials.resize(entries);
    };
    auto restart = [&] {
        keep(0);
        record.push_back(Sum(run.S));
        serials.push_back(run.S.InstructionSerial());
    };
    std::vector<uint8_t> saved;
    uint32_t savedSum = 0;
    const char keys[] = "ABD01 \r,";
    ticks(60);
    for (int op = 0; op < 300; ++op) {
        SCOPED_TRACE("operation " + std::to_string(op));
        switch (pick(9)) {
        case 0:
        case 1: {
            uint8_t key = uint8_t(keys[pick(int(sizeof keys) - 1)]);
            run.S.KeyDown(key);
            ticks(1 + pick(5));
            run.S.KeyUp(key);
            ticks(3 + pick(8));
            break;
        }
        case 2: ticks(5 + pick(50)); break;
        case 3: { // rewind k ticks and play on from there
            const int k = 1 + pick(std::min<int>(int(record.size()) - 1 + 5, 150));
            run.S.SetRewinding(true, run.Now());
            for (int i = 0; i < k; ++i) run.S.Tick(run.Now()); // the clock stands: each tick goes back one
            run.S.SetRewinding(false, run.Now());
            const size_t at = record.size() - 1 - std::min<size_t>(size_t(k), record.size() - 1);
            ASSERT_EQ(Sum(run.S), record[at]) << "rewound " << k << " of " << record.size() - 1;
            keep(at + 1);
            ticks(1 + pick(20));
            break;
        }
        case 4: { // step back, forward to now again, back again, and run on from there
            const uint64_t n = 1 + uint64_t(pick(3000));
            if (!run.S.StepBack(n, run.Now())) break;
            const uint32_t back = Sum(run.S);
            ASSERT_TRUE(run.S.StepForward(n, run.Now()));
            ASSERT_EQ(Sum(run.S), record.back());
            ASSERT_TRUE(run.S.StepBack(n, run.Now()));
            ASSERT_EQ(Sum(run.S), back);
            // The tick stepped into is the last one kept; the machine now stands before the next.
            const uint64_t serial = run.S.InstructionSerial();
            size_t j = serials.size() - 1;
            while (j > 0 && serials[j] > serial) --j;
            run.S.SetPaused(false, run.Now());
            keep(j + 1);
            record.push_back(back);
            serials.push_back(serial);
            ticks(1 + pick(20));
            break;
        }
        case 5:
            saved = run.S.SaveSnapshot(run.Now());
            savedSum = Sum(run.S);
            break;
        case 6:
            if (saved.empty()) break;
            {
                std::string error;
                ASSERT_TRUE(run.S.LoadSnapshot(saved, run.Now(), error)) << error;
            }
            ASSERT_EQ(Sum(run.S), savedSum);
            restart();
            ticks(1 + pick(30));
            break;
        case 7:
            if (run.S.PokeMemory(uint16_t(0x3000 + pick(0x1000)), uint8_t(rng()))) restart();
            ticks(1 + pick(10));
            break;
        case 8:
            run.S.HardReset(run.Now());
            record.back() = Sum(run.S);
            serials.back() = run.S.InstructionSerial();
            ticks(20 + pick(40));
            break;
        }
    }
}

} // namespace
} // namespace qel
