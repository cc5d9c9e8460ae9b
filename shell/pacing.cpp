// SPDX-License-Identifier: MIT
#include "shell/pacing.h"

#include "machine/keyboard.h"
#include "machine/renderer.h"
#include "machine/run.h"
#include "machine/tape.h"
#include "shell/tape_file.h"
#include "util/output_file.h"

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
    pacing.ReachedSinceNs = nowNs;
    pacing.ReachedSinceCycles = 0;
}

void PowerOn(TMachine& m, TPacing& pacing, int64_t nowNs) {
    m.Cpu = {};
    m.TotalCycles = 0;
    m.Ram.fill(0);
    m.Crt = {};
    m.Keyboard = {};
    m.FrameCounter = 0;
    m.ScreenBitmap.fill(0xFF);
    m.FrameMemo.Valid = false;
    m.TrapServed = false;
    ResetProcessor(m);
    pacing.Cycles = 0;
    pacing.CutTarget = 0;
    RestartPacing(pacing, nowNs);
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

void SetSpeedFactor(TPacing& pacing, int64_t nowNs, double factor) {
    pacing.OriginCycles = CycleTarget(pacing, nowNs);
    pacing.OriginNs = nowNs;
    pacing.SpeedFactor = factor;
    pacing.ReachedFactor = factor;
    pacing.ReachedSinceNs = nowNs;
    pacing.ReachedSinceCycles = pacing.Cycles;
}

void RestartPacing(TPacing& pacing, int64_t nowNs) {
    pacing.OriginNs = nowNs;
    pacing.OriginCycles = pacing.Cycles;
    pacing.ReachedSinceNs = nowNs;
    pacing.ReachedSinceCycles = pacing.Cycles;
}

namespace {

struct TBurst {
    std::optional<std::string> Error; // a tape-load error ended the burst
    bool OutOfTime = false;           // the host-time bound ended it before the target
    bool Held = false;                // a tape stop was left for the host to answer later
};

// The burst: one instruction, then more while the 64-bit count has not passed the target, in chunks
// with the host clock read between them; the machine's stops are answered on the way (the time a tape
// choice takes is not part of the burst). Cycles run before an error of the tape-load trap are counted.
TBurst RunToTarget(TMachine& m, TPacing& pacing, TShellHost& host, uint64_t target, int64_t startNs) {
    bool mustRun = true; // a burst, and the run after a trap, is at least one instruction
    while (mustRun || pacing.Cycles <= target) {
        mustRun = false;
        uint64_t left = target > pacing.Cycles ? target - pacing.Cycles : 0;
        TRunResult result = RunMachine(m, std::min(left, BurstChunkCycles));
        pacing.Cycles += result.Cycles;
        if (result.Reason == TStopReason::Breakpoint) {
            pacing.Paused = true;
            pacing.CutTarget = target;
            host.BreakHit();
            return {};
        }
        if (result.Reason == TStopReason::TapeLoad || result.Reason == TStopReason::TapeSave) {
            int64_t before = host.BurstClockNs();
            std::optional<std::string> error = host.ServeTapeStop(m, pacing, result.Reason);
            if (error) return {std::move(error)};
            if (!m.TrapServed) return {{}, false, true};
            startNs += host.BurstClockNs() - before;
            mustRun = true;
            continue;
        }
        if (pacing.Cycles <= target && host.BurstClockNs() - startNs >= MaxBurstHostNs) return {{}, true};
    }
    return {};
}

// The speed reached over the last window of pacing time, for the note shown when the host cannot keep up.
void MeasureReached(TPacing& pacing, int64_t nowNs) {
    int64_t span = nowNs - pacing.ReachedSinceNs;
    if (span < ReachedWindowNs) return;
    pacing.ReachedFactor =
        double(pacing.Cycles - pacing.ReachedSinceCycles) / (double(span) * 1e-9 * ClockRate);
    pacing.ReachedSinceNs = nowNs;
    pacing.ReachedSinceCycles = pacing.Cycles;
}

} // namespace

std::optional<std::string> TShellHost::ServeTapeStop(TMachine& m, TPacing& pacing, TStopReason reason) {
    return reason == TStopReason::TapeSave ? ServeTapeSave(m, pacing, *this)
                                           : ServeTapeLoad(m, pacing, *this);
}

std::optional<std::string> ServeTapeLoad(TMachine& m, TPacing& pacing, TShellHost& host) {
    host.SetPacingTimer(false);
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

namespace {

// The tick's start: the keys into the matrix, the control keys, the frame.
void StartTick(TMachine& m, TPacing& pacing, TShellHost& host) {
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
    if (factor != pacing.SpeedFactor) {
        SetSpeedFactor(pacing, host.PacingClockNs(), factor);
        host.SpeedChanged(factor);
    }

    if (RenderScreen(m)) host.FrameReady();
}

} // namespace

std::optional<std::string> RunTick(TMachine& m, TPacing& pacing, TShellHost& host) {
    int64_t startStamp = host.LoadClockNs();
    // A tick a break cut short goes on to its target: its keys were polled and its frame drawn.
    const bool continues = TickContinues(pacing) && !pacing.Paused;
    const uint64_t cutTarget = pacing.CutTarget;
    if (!pacing.Paused) pacing.CutTarget = 0;
    if (!continues) StartTick(m, pacing, host);
    if (pacing.Paused) {
        pacing.LoadPercent = 0;
        pacing.LastTickEnd = host.LoadClockNs();
        return std::nullopt;
    }

    int64_t now = host.PacingClockNs();
    uint64_t target = continues ? cutTarget : CycleTarget(pacing, now);
    uint64_t bound = pacing.Cycles + uint64_t(MaxBurstSeconds * ClockRate * pacing.SpeedFactor);
    TBurst burst = RunToTarget(m, pacing, host, std::min(target, bound), host.BurstClockNs());
    if (burst.Error) return burst.Error;
    if (burst.Held) return std::nullopt;
    if (continues && !pacing.Paused) {
        // The tick ended where it was due: the next is a tick's share of cycles after it.
        pacing.OriginNs = now;
        pacing.OriginCycles = target;
    }
    if (target > bound || burst.OutOfTime) {
        // The debt left over is dropped: pacing goes on from here.
        pacing.OriginNs = host.PacingClockNs();
        pacing.OriginCycles = pacing.Cycles;
    }
    MeasureReached(pacing, host.PacingClockNs());

    int64_t endStamp = host.LoadClockNs();
    int64_t span = endStamp - pacing.LastTickEnd; // none on a clock that stands still within the tick
    pacing.LoadPercent = span > 0 ? double(endStamp - startStamp) / double(span) * 100.0 : 0.0;
    pacing.LastTickEnd = endStamp;
    return std::nullopt;
}

} // namespace qel
