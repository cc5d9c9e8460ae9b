// A scripted shell host for tests: a clock that moves only when told, keys held by code, a queue of tape
// answers, and counters of what the machine asked for.
#pragma once

#include "shell/pacing.h"

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace qel::test {

class TFakeHost : public TShellHost {
  public:
    TPacing* Pacing = nullptr;
    int64_t NowNs = 0;
    std::array<bool, 256> Down{};
    std::deque<std::optional<std::string>> Tapes; // nullopt: the user cancels
    int64_t ChoiceTakesNs = 0;                    // the clock moves this far while the file is chosen
    int Beeps = 0;
    int Frames = 0;
    int TimerOff = 0, TimerOn = 0;
    int64_t Shifted = 0;
    bool Visible = false;
    std::string Memo;

    void Beep() override { ++Beeps; }
    bool IsKeyDown(uint8_t vk) override { return Down[vk]; }
    void SetPacingTimer(bool on) override { ++(on ? TimerOn : TimerOff); }
    std::optional<std::string> ChooseTapeFile() override {
        NowNs += ChoiceTakesNs;
        if (Tapes.empty()) return std::nullopt;
        std::optional<std::string> answer = Tapes.front();
        Tapes.pop_front();
        return answer;
    }
    int64_t PacingClockNs() override { return NowNs; }
    void ShiftPacingOrigin(int64_t ns) override {
        Shifted += ns;
        if (Pacing) ShiftOrigin(*Pacing, ns);
    }
    void FrameReady() override { ++Frames; }
    int64_t ReadCycleCounter() override { return NowNs; }
    void ShowDiagnostics(bool visible) override { Visible = visible; }
    void SetMatrixLines(std::span<const char> text) override { Memo.assign(text.begin(), text.end()); }
};

} // namespace qel::test
