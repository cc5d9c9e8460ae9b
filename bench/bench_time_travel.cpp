// SPDX-License-Identifier: MIT
// Time travel's costs while snake is played by a scripted player (a turn every 200 ms, round in squares;
// a turn also starts a new game when one ends), on a virtual clock at speed 1:
// - memory: ten minutes of history, as THistory::Bytes() counts it and as the process's resident size
//   grew over the run;
// - recording: the mean CPU time a tick of a session that keeps the history adds to the same run in a
//   session that keeps none (the two run in step, tick by tick in alternating order, so the host's load
//   falls on both alike), against the floor: a busy tick (the processor running every cycle of its 20 ms,
//   as a game that never waits does) measured in the same run. Snake waits most of each tick, so its
//   own tick costs a few microseconds and is no measure of what recording costs a machine at work;
//   the busy tick is;
// - rewind: the CPU time of each frame of ten seconds rewound;
// - step back: StepBack(1) from points spread over the last minute, 1 s to 60 s back.
// Times are the thread's CPU time (the host may be loaded). Each figure is printed with its goal; the
// last line says whether all goals were met, and the status is 1 when one was missed. The rewind's and
// the step's goals are the host's frame time (20 ms) and what a debugger's step may take (50 ms).
#include "shell/session.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace qel;

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double ResidentMb() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The player: a turn every ten ticks, held for one tick (the latch keeps it down for three).
constexpr uint8_t Turns[] = {0x26, 0x25, 0x28, 0x27}; // up, left, down, right

void Play(TSession& s, uint64_t tick) {
    if (tick % 10 == 0) s.KeyDown(Turns[tick / 10 % 4]);
    if (tick % 10 == 1) s.KeyUp(Turns[tick / 10 % 4]);
}

int64_t At(uint64_t tick) { return int64_t(tick + 1) * TickNs; }

struct TFigures {
    double Worst = 0, Sum = 0;
    size_t Count = 0;
    void Add(double ms) {
        Worst = std::max(Worst, ms);
        Sum += ms;
        ++Count;
    }
    double Mean() const { return Count ? Sum / double(Count) : 0; }
};

bool Report(const char* what, double value, const char* unit, double goal) {
    bool met = value <= goal;
    std::printf("%-44s %10.3f %-3s (goal: at most %g %s)%s\n", what, value, unit, goal, unit,
                met ? "" : "  MISSED");
    return met;
}

// The index of the TickStart of this tick in the history's log.
size_t TickStartIndex(const THistory& h, uint64_t tick) {
    size_t i = h.End();
    while (i-- > 0) {
        const TInputEvent& e = h.At(i);
        if (e.Tick == tick && e.Kind == TInputKind::TickStart) return i;
        if (e.Tick < tick) break;
    }
    return h.End();
}

} // namespace

// The floor: the mean CPU time of a tick in which the processor never waits (a ROM that loops on
// register arithmetic), in a session that keeps no history.
double BusyTickMs(int ticks) {
    std::vector<uint8_t> rom(8192, 0);
    const uint8_t loop[] = {0x23, 0x13, 0x09, 0xC3, 0x00, 0xE0}; // INX H; INX D; DAD B; JMP E000
    std::copy(std::begin(loop), std::end(loop), rom.begin());
    TSessionOptions options;
    options.Rom = rom;
    options.History = false;
    TSession busy(options);
    busy.Start(0);
    TFigures figures;
    for (int t = 0; t < ticks; ++t) {
        double start = CpuMs();
        busy.Tick(At(uint64_t(t)));
        if (t >= 10) figures.Add(CpuMs() - start); // past the start
    }
    return figures.Mean();
}

int main(int argc, char** argv) {
    std::string snakePath = argc > 1 ? argv[1] : std::string(QEL_EXAMPLES_DIR) + "/snake.rkp";
    std::vector<uint8_t> snake = ReadFile(snakePath);
    if (snake.empty()) {
        std::fprintf(stderr, "bench-time-travel: cannot read %s\n", snakePath.c_str());
        return 2;
    }
    constexpr uint64_t HistoryTicks = 30000; // ten minutes

    TSessionOptions plain;
    plain.History = false;
    auto kept = std::make_unique<TSession>();
    auto bare = std::make_unique<TSession>(plain);
    TSession* both[] = {kept.get(), bare.get()};
    double residentBefore = ResidentMb();

    // Loaded with I, started with G (load-and-run), then a space at the title.
    uint64_t tick = 0;
    std::string error;
    for (TSession* s : both)
        if (!s->StartGame(snake, "snake", error)) {
            std::fprintf(stderr, "bench-time-travel: %s\n", error.c_str());
            return 2;
        }
    for (; kept->Typing() || tick < 100; ++tick)
        for (TSession* s : both) s->Tick(At(tick));
    for (uint64_t end = tick + 50; tick < end; ++tick)
        for (TSession* s : both) {
            if (tick + 50 == end) s->KeyDown(' ');
            if (tick + 49 == end) s->KeyUp(' ');
            s->Tick(At(tick));
        }

    // Ten minutes of play in both sessions, in step.
    TFigures keptTick, bareTick;
    for (uint64_t end = tick + HistoryTicks; tick < end; ++tick) {
        for (int k = 0; k < 2; ++k) {
            int which = (int(tick) + k) % 2;
            TSession& s = *both[which];
            Play(s, tick);
            double start = CpuMs();
            s.Tick(At(tick));
            (which == 0 ? keptTick : bareTick).Add(CpuMs() - start);
        }
    }
    double residentAfter = ResidentMb();
    if (kept->ScreenText() != bare->ScreenText() || kept->ScreenText().find("SCORE") == std::string::npos) {
        std::fprintf(stderr, "bench-time-travel: the two runs differ, or snake is not running:\n%s\n",
                     kept->ScreenText().c_str());
        return 1;
    }
    bare.reset();
    const THistory& history = kept->History();
    double historyMb = double(history.Bytes()) / (1024.0 * 1024.0);
    double keptSeconds = double(tick - history.OldestTick()) * double(TickNs) * 1e-9;

    // Ten seconds rewound, a frame a tick.
    TFigures rewind;
    kept->SetRewinding(true, At(tick));
    for (int i = 0; i < 500; ++i, ++tick) {
        double start = CpuMs();
        kept->Tick(At(tick));
        rewind.Add(CpuMs() - start);
    }
    kept->SetRewinding(false, At(tick));
    for (uint64_t end = tick + 500; tick < end; ++tick) {
        Play(*kept, tick);
        kept->Tick(At(tick));
    }
    kept->TakeNotes();

    // StepBack(1) at a point 1 s, 2 s ... 60 s back, each at another place within its second and in the
    // middle of its tick; reaching each point is timed too.
    kept->SetPaused(true, At(tick));
    uint64_t lastTick = history.At(history.End() - 1).Tick;
    TFigures reach, stepBack;
    for (uint64_t s = 1; s <= 60; ++s) {
        uint64_t back = lastTick - s * 50 - (s * 7) % 50;
        size_t i = TickStartIndex(history, back);
        if (i + 1 >= history.End()) {
            std::fprintf(stderr, "bench-time-travel: tick %llu is not in the history\n",
                         static_cast<unsigned long long>(back));
            return 1;
        }
        uint64_t target = (history.At(i).Serial + history.At(i + 1).Serial) / 2;
        double start = CpuMs();
        bool reached = kept->StepBack(kept->InstructionSerial() - target, At(tick));
        double mid = CpuMs();
        bool stepped = reached && kept->StepBack(1, At(tick));
        double end = CpuMs();
        if (!stepped || kept->InstructionSerial() != target - 1) {
            std::fprintf(stderr, "bench-time-travel: StepBack failed %llu s back\n",
                         static_cast<unsigned long long>(s));
            return 1;
        }
        reach.Add(mid - start);
        stepBack.Add(end - mid);
    }

    double busyTick = BusyTickMs(510);
    double recordingPercent = (keptTick.Mean() - bareTick.Mean()) / busyTick * 100.0;
    std::printf("snake played for %.0f s of history kept (%zu events)\n", keptSeconds, history.End());
    bool met = true;
    met &= Report("history held (THistory::Bytes)", historyMb, "MB", 16);
    met &= Report("resident size growth over the run", residentAfter - residentBefore, "MB", 16);
    std::printf("%-44s %10.3f ms\n", "tick without history (mean CPU)", bareTick.Mean());
    std::printf("%-44s %10.3f ms\n", "tick with history (mean CPU)", keptTick.Mean());
    std::printf("%-44s %10.3f ms\n", "tick with history (worst CPU)", keptTick.Worst);
    std::printf("%-44s %10.3f ms\n", "floor: a busy tick (mean CPU, this run)", busyTick);
    met &= Report("recording's cost, share of a busy tick", recordingPercent, "%", 5);
    met &= Report("rewound frame, mean CPU", rewind.Mean(), "ms", 20);
    met &= Report("rewound frame, worst CPU", rewind.Worst, "ms", 20);
    std::printf("%-44s %10.3f ms (mean %.3f ms)\n", "going 1-60 s back, worst CPU", reach.Worst,
                reach.Mean());
    met &= Report("StepBack(1) 1-60 s back, mean CPU", stepBack.Mean(), "ms", 50);
    met &= Report("StepBack(1) 1-60 s back, worst CPU", stepBack.Worst, "ms", 50);
    std::printf("time travel goals: %s\n", met ? "all met" : "MISSED");
    return met ? 0 : 1;
}
