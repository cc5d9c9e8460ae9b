#include "shell/pacing.h"

#include "machine/keyboard.h"
#include "machine/renderer.h"
#include "machine/run.h"
#include "machine/tape.h"
#include "shell/atomic_file.h"
#include "shell/tape_file.h"

#include <algorithm>
#include <cmath>

namespace qel {

void StartUp(TMachine& m, TPacing& pacing, std::span<const uint8_t> font, std::span<const uint8_t> rom,
             int64_t nowNs) {
    std::copy_n(font.begin(), std::min(font.size(), m.FontImage.size()), m.FontImage.begin());
    std::copy_n(rom.begin(), std::min(rom.size(), m.RomImage.size()), m.RomImage.begin());
    ResetProcessor(m);
    pacing.OriginNs = nowNs;
    pacing.OriginCycles = 0;
    pacing.Cycles = 0;
}

uint64_t CycleTarget(const TPacing& pacing, int64_t nowNs) {
    double elapsed = double(nowNs - pacing.OriginNs) * 1e-9;
    double cycles = elapsed * ClockRate * pacing.SpeedFactor;
    if (cycles <= 0) return pacing.OriginCycles;
    return pacing.OriginCycles + uint64_t(cycles);
}

void ShiftOrigin(TPacing& pacing, int64_t ns) { pacing.OriginNs += ns; }

std::array<char, 23> MatrixLines(const TKeyboardState& keyboard) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::array<char, 23> text{};
    for (int c = 0; c < 8; ++c) {
        text[c * 3] = Hex[keyboard.KeyMatrix[c] >> 4];
        text[c * 3 + 1] = Hex[keyboard.KeyMatrix[c] & 15];
        if (c < 7) text[c * 3 + 2] = '\n';
    }
    return text;
}

namespace {

// A new speed factor acts from now on: the origin moves to now with the target it has there.
void ChangeSpeed(TPacing& pacing, int64_t nowNs, double factor) {
    pacing.OriginCycles = CycleTarget(pacing, nowNs);
    pacing.OriginNs = nowNs;
    pacing.SpeedFactor = factor;
}

// The burst: one instruction, then more while the 64-bit count has not passed the target, the machine's
// stops answered on the way. Cycles run before an error of the tape-load trap are counted too.
std::optional<std::string> RunToTarget(TMachine& m, TPacing& pacing, TShellHost& host, uint64_t target) {
    uint64_t budget = target > pacing.Cycles ? target - pacing.Cycles : 0;
    uint64_t run = 0;
    for (;;) {
        TRunResult result = RunMachine(m, budget - run);
        run += result.Cycles;
        pacing.Cycles += result.Cycles;
        if (result.Reason == TStopReason::BudgetSpent) return std::nullopt;
        if (result.Reason == TStopReason::Breakpoint) {
            pacing.Paused = true;
            host.BreakHit();
            return std::nullopt;
        }
        std::optional<std::string> error = result.Reason == TStopReason::TapeSave
                                               ? ServeTapeSave(m, pacing, host)
                                               : ServeTapeLoad(m, pacing, host);
        if (error) return error;
    }
}

} // namespace

std::optional<std::string> ServeTapeLoad(TMachine& m, TPacing& pacing, TShellHost& host) {
    host.SetPacingTimer(false);
    int64_t t0 = host.PacingClockNs();
    std::optional<std::string> error;
    if (std::optional<std::string> name = host.ChooseTapeFile()) {
        TTapeFile file = ReadTapeFile(*name);
        if (!LoadTapeBlock(m, file.Bytes) && !file.Error) file.Error = "Read beyond end of file";
        error = file.Error;
    } else {
        CancelTapeLoad(m);
    }
    ShiftOrigin(pacing, host.PacingClockNs() - t0);
    host.SetPacingTimer(true);
    return error;
}

std::optional<std::string> ServeTapeSave(TMachine& m, TPacing& pacing, TShellHost& host) {
    host.SetPacingTimer(false);
    int64_t t0 = host.PacingClockNs();
    TTapeSaveBlock block = PendingTapeSave(m);
    std::optional<std::string> error;
    bool saved = false;
    if (std::optional<std::string> name = host.ChooseTapeSaveFile(block.First, block.Last)) {
        std::vector<uint8_t> file = TapeSaveFile(m);
        std::string message;
        saved = WriteFileAtomically(*name, file, message);
        if (!saved) error = "cannot save the tape block: " + message;
    }
    FinishTapeSave(m, saved);
    ShiftOrigin(pacing, host.PacingClockNs() - t0);
    host.SetPacingTimer(true);
    return error;
}

void SetPaused(TPacing& pacing, bool paused, int64_t nowNs) {
    if (pacing.Paused && !paused) {
        pacing.OriginNs = nowNs;
        pacing.OriginCycles = pacing.Cycles;
    }
    pacing.Paused = paused;
}

std::optional<std::string> RunTick(TMachine& m, TPacing& pacing, TShellHost& host) {
    int64_t startStamp = host.LoadClockNs();
    TVirtualKeys keys = host.KeysDown();
    PollKeyboard(m.Keyboard, keys);
    if (pacing.DiagnosticsVisible) {
        std::array<char, 23> lines = MatrixLines(m.Keyboard);
        host.SetMatrixLines(lines);
    }
    if (keys[VkEscape]) {
        m.Cpu.PC = ResetAddress;
        m.TrapServed = false;
    }
    if (keys[VkF5] && !pacing.DiagnosticsVisible) {
        pacing.DiagnosticsVisible = true;
        host.ShowDiagnostics(true);
    }
    if (keys[VkF6] && pacing.DiagnosticsVisible) {
        pacing.DiagnosticsVisible = false;
        host.ShowDiagnostics(false);
    }
    double factor = pacing.SpeedFactor;
    if (keys[VkF7] && factor > MinSpeedFactor) factor /= SpeedStep;
    if (keys[VkF8]) factor = std::min(factor * SpeedStep, MaxSpeedFactor);
    if (factor != pacing.SpeedFactor) ChangeSpeed(pacing, host.PacingClockNs(), factor);

    if (RenderScreen(m)) host.FrameReady();
    if (pacing.Paused) {
        pacing.LoadPercent = 0;
        pacing.LastTickEnd = host.LoadClockNs();
        return std::nullopt;
    }

    int64_t now = host.PacingClockNs();
    uint64_t target = CycleTarget(pacing, now);
    uint64_t bound = pacing.Cycles + uint64_t(MaxBurstSeconds * ClockRate * pacing.SpeedFactor);
    if (target > bound) {
        if (std::optional<std::string> error = RunToTarget(m, pacing, host, bound)) return error;
        // The debt left over is dropped: pacing goes on from here.
        pacing.OriginNs = host.PacingClockNs();
        pacing.OriginCycles = pacing.Cycles;
    } else {
        if (std::optional<std::string> error = RunToTarget(m, pacing, host, target)) return error;
    }

    int64_t endStamp = host.LoadClockNs();
    pacing.LoadPercent = double(endStamp - startStamp) / double(endStamp - pacing.LastTickEnd) * 100.0;
    pacing.LastTickEnd = endStamp;
    return std::nullopt;
}

} // namespace qel
