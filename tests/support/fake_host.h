// SPDX-License-Identifier: MIT
// A scripted driver of the pacing tick for tests and benches: a clock that moves only when told, keys held
// by code, a queue of tape files to answer the trap with (read from disk, as a user's choice would be),
// and counters of what the tick did. RunTick drives BeginTick, RunBurst and EndTick as the session does,
// answering the tape stops from the queue.
#pragma once

#include "machine/tape.h"
#include "shell/pacing.h"
#include "shell/tape_file.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace qel::test {

class TFakeHost : public TMachineListener {
  public:
    virtual ~TFakeHost() = default;
    int64_t NowNs = 0;
    TVirtualKeys Down;
    std::deque<std::optional<std::string>> Tapes; // nullopt: the user cancels
    int64_t ChoiceTakesNs = 0;                    // the clock moves this far while the file is chosen
    int64_t Shifted = 0;                          // the clock time spent choosing files
    int Beeps = 0;
    int Frames = 0;
    int TimerOff = 0, TimerOn = 0;
    bool Visible = false;
    std::string Memo;
    std::vector<double> Speeds; // the speed factors F7 and F8 chose

    void Beep(uint32_t) override { ++Beeps; }
    virtual int64_t PacingClockNs() { return NowNs; }
    // The host clock that bounds a burst; the pacing clock, which stands still within a tick, by default.
    virtual int64_t BurstClockNs() { return PacingClockNs(); }
    std::optional<std::string> ChooseTapeFile() {
        NowNs += ChoiceTakesNs;
        Shifted += ChoiceTakesNs;
        if (Tapes.empty()) return std::nullopt;
        std::optional<std::string> answer = Tapes.front();
        Tapes.pop_front();
        return answer;
    }
};

// Answers the tape-load trap with the next file of the queue, read from disk (the tick's timer off
// meanwhile and the time the choice took not caught up on). Returns the error message, if any.
inline std::optional<std::string> ServeTapeLoad(TMachine& m, TPacing& pacing, TFakeHost& host) {
    ++host.TimerOff;
    int64_t t0 = host.PacingClockNs();
    std::optional<std::string> error;
    if (std::optional<std::string> name = host.ChooseTapeFile()) {
        TTapeFile file = ReadTapeFile(*name);
        if (!LoadTapeBlock(m, file.Bytes) && !file.Error) file.Error = *name + ": Read beyond end of file";
        error = file.Error;
    } else {
        CancelTapeLoad(m);
    }
    ShiftOrigin(pacing, host.PacingClockNs() - t0);
    ++host.TimerOn;
    return error;
}

// One pacing tick as the session runs it, with the tape answered from the host's queue (a save is
// refused). Returns the message of a tape-load error: the tick ends there, as in the session.
inline std::optional<std::string> RunTick(TMachine& m, TPacing& pacing, TFakeHost& host) {
    if (pacing.DiagnosticsVisible) {
        std::array<char, 23> lines = MatrixLines(m.Keyboard);
        host.Memo.assign(lines.begin(), lines.end());
    }
    TTick tick = BeginTick(m, pacing, host.Down, host.PacingClockNs(), host.BurstClockNs());
    host.Visible = pacing.DiagnosticsVisible;
    if (tick.SpeedChanged) host.Speeds.push_back(pacing.SpeedFactor);
    if (tick.FrameDrawn) ++host.Frames;
    std::function<int64_t()> clock = [&host] { return host.BurstClockNs(); };
    TBurstEnd end;
    for (;;) {
        end = RunBurst(m, pacing, tick, clock);
        if (end.Stop == TStopReason::BudgetSpent) break;
        if (end.Stop == TStopReason::Breakpoint) {
            pacing.Paused = true;
            return std::nullopt;
        }
        int64_t before = host.BurstClockNs();
        if (end.Stop == TStopReason::TapeSave) {
            FinishTapeSave(m, false);
        } else if (std::optional<std::string> error = ServeTapeLoad(m, pacing, host)) {
            return error;
        }
        tick.BurstStartNs += host.BurstClockNs() - before;
        tick.MustRun = true;
    }
    tick.NowNs = host.PacingClockNs();
    EndTick(pacing, tick, end.OutOfTime, host.BurstClockNs());
    return std::nullopt;
}

} // namespace qel::test
