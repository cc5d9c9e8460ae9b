// SPDX-License-Identifier: MIT
// A scripted shell host for tests: a clock that moves only when told, keys held by code, a queue of tape
// answers, and counters of what the tick asked for.
#pragma once

#include "shell/pacing.h"

#include <deque>
#include <optional>
#include <string>

namespace qel::test {

class TFakeHost : public TShellHost, public TMachineListener {
  public:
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

    void Beep(uint32_t) override { ++Beeps; }
    TVirtualKeys KeysDown() override { return Down; }
    void SetPacingTimer(bool on) override { ++(on ? TimerOn : TimerOff); }
    std::optional<std::string> ChooseTapeFile() override {
        NowNs += ChoiceTakesNs;
        Shifted += ChoiceTakesNs;
        if (Tapes.empty()) return std::nullopt;
        std::optional<std::string> answer = Tapes.front();
        Tapes.pop_front();
        return answer;
    }
    int64_t PacingClockNs() override { return NowNs; }
    void FrameReady() override { ++Frames; }
    void ShowDiagnostics(bool visible) override { Visible = visible; }
    void SetMatrixLines(std::span<const char> text) override { Memo.assign(text.begin(), text.end()); }
};

} // namespace qel::test
