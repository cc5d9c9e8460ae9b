// SPDX-License-Identifier: MIT
#include "shell/pacing.h"

#include "machine/keyboard.h"
#include "machine/renderer.h"
#include "machine/run.h"
#include "machine/tape.h"

#include <algorithm>
#include <cmath>

namespace qel {

// Turns elapsed clock time into processor cycles and runs the machine until it has caught up. A
// tick goes through BeginTick, RunBurst and EndTick in that order, with the TTick carrying its
// target and flags between them; the caller may call RunBurst again after answering a stop. The
// shared state is TPacing, whose origin pairs a clock time with a cycle count. Pausing, speed
// changes and dropped debt all work by moving that pair.
void StartUp(TMachine& m, TPacing& pacing, std::span<const uint8_t> font, std::span<const uint8_t> rom,
             int64_t nowNs) {
    // A short image leaves the rest of the array as it was; a long one is cut to fit.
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
    // A target left from before the reset would exceed the zeroed count, and the next tick would
    // wrongly continue to it.
    pacing.CutTarget = 0;
    RestartPacing(pacing, nowNs);
}

uint64_t CycleTarget(const TPacing& pacing, int64_t nowNs) {
    double elapsed = double(nowNs - pacing.OriginNs) * 1e-9;
    double cycles = elapsed * ClockRate * pacing.SpeedFactor;
    // An origin shifted past now gives a negative product, which must not be converted to an
    // unsigned count.
    if (cycles <= 0) return pacing.OriginCycles;
    return pacing.OriginCycles + uint64_t(cycles);
}

void ShiftOrigin(TPacing& pacing, int64_t ns) { pacing.OriginNs += ns; }

std::array<char, 23> MatrixLines(const TKeyboardState& keyboard) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    // Eight lines of two digits and seven line breaks make 23 characters, with no terminating
    // null; a byte 0xA5 gives "A5".
    std::array<char, 23> text{};
    for (int c = 0; c < 8; ++c) {
        text[c * 3] = Hex[keyboard.KeyMatrix[c] >> 4];
        text[c * 3 + 1] = Hex[keyboard.KeyMatrix[c] & 15];
        if (c < 7) text[c * 3 + 2] = '\n';
    }
    return text;
}

void SetSpeedFactor(TPacing& pacing, int64_t nowNs, double factor) {
    // Must come first: it needs the old origin and factor, so cycles already due stay due at the
    // old speed.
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

void SetPaused(TPacing& pacing, bool paused, int64_t nowNs) {
    if (pacing.Paused && !paused) {
        pacing.OriginNs = nowNs;
        pacing.OriginCycles = pacing.Cycles;
    }
    pacing.Paused = paused;
}

TTick BeginTick(TMachine& m, TPacing& pacing, const TVirtualKeys& keys, int64_t nowNs, int64_t hostNs) {
    TTick tick;
    tick.NowNs = nowNs;
    tick.LoadStartNs = hostNs;
    tick.BurstStartNs = hostNs;
    // A tick a break cut short goes on to its target: its keys were polled and its frame drawn.
    tick.Continues = TickContinues(pacing);
    // Taken once and cleared; a tick that does not continue replaces it below.
    tick.Target = pacing.CutTarget;
    pacing.CutTarget = 0;
    if (tick.Continues) return tick;
    PollKeyboard(m.Keyboard, keys);
    if (keys[VkEscape]) {
        m.Cpu.PC = ResetAddress;
        m.TrapServed = false;
    }
    if (keys[VkF5]) pacing.DiagnosticsVisible = true;
    if (keys[VkF6]) pacing.DiagnosticsVisible = false;
    double factor = pacing.SpeedFactor;
    if (keys[VkF7] && factor > MinSpeedFactor) factor /= SpeedStep;
    // From 950 a step gives 1045, cut to 1000; at 1000 the factor stays equal, so no change is
    // reported.
    if (keys[VkF8]) factor = std::min(factor * SpeedStep, MaxSpeedFactor);
    if (factor != pacing.SpeedFactor) {
        SetSpeedFactor(pacing, nowNs, factor);
        tick.SpeedChanged = true;
    }
    tick.FrameDrawn = RenderScreen(m);
    uint64_t target = CycleTarget(pacing, nowNs);
    // Scaled by the factor, so the bound is five ticks' worth at any speed. One second behind, the
    // burst gets 0.1 s and EndTick drops the rest.
    uint64_t bound = pacing.Cycles + uint64_t(MaxBurstSeconds * ClockRate * pacing.SpeedFactor);
    tick.Target = std::min(target, bound);
    tick.OverBound = target > bound;
    tick.BurstStartNs = hostNs;
    return tick;
}

// One instruction, then more while the 64-bit count has not passed the target, in chunks with the host
// clock read between them.
TBurstEnd RunBurst(TMachine& m, TPacing& pacing, TTick& tick, const std::function<int64_t()>& hostClock) {
    while (tick.MustRun || pacing.Cycles <= tick.Target) {
        tick.MustRun = false;
        // With MustRun the count may already be past the target, where the unsigned subtraction
        // would wrap.
        uint64_t left = tick.Target > pacing.Cycles ? tick.Target - pacing.Cycles : 0;
        TRunResult result = RunMachine(m, std::min(left, BurstChunkCycles));
        pacing.Cycles += result.Cycles;
        if (result.Reason != TStopReason::BudgetSpent) return {result.Reason, false};
        // A burst that has passed its target is not out of time, however long it took; an empty
        // hostClock lifts the time bound.
        if (pacing.Cycles <= tick.Target && hostClock && hostClock() - tick.BurstStartNs >= MaxBurstHostNs)
            return {TStopReason::BudgetSpent, true};
    }
    return {};
}

void EndTick(TPacing& pacing, const TTick& tick, bool outOfTime, int64_t hostNs) {
    // Otherwise the origin stays, so cycles run past the target are deducted from the next tick.
    if (tick.OverBound || outOfTime) {
        // The debt left over is dropped: pacing goes on from here.
        pacing.OriginNs = tick.NowNs;
        pacing.OriginCycles = pacing.Cycles;
    } else if (tick.Continues) {
        // The tick ended where it was due: the next is a tick's share of cycles after it.
        pacing.OriginNs = tick.NowNs;
        pacing.OriginCycles = tick.Target;
    }
    MeasureReached(pacing, tick.NowNs);
    int64_t span = hostNs - pacing.LastTickEnd; // none on a clock that stands still within the tick
    // 5 ms of work in the 20 ms since the last tick's end gives 25.
    pacing.LoadPercent = span > 0 ? double(hostNs - tick.LoadStartNs) / double(span) * 100.0 : 0.0;
    pacing.LastTickEnd = hostNs;
}

} // namespace qel
