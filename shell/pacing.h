// SPDX-License-Identifier: MIT
// The pacing tick: polls the keyboard, handles the control keys, draws a frame and runs the processor
// until its cycle count has caught up with the clock at ClockRate x SpeedFactor, then measures its share
// of host time. The session runs it (shell/session.cpp), answering the burst's stops itself.
//
// Pacing rests on a monotonic clock and a 64-bit cycle count kept beside the machine's 32-bit
// TotalCycles: target = OriginCycles + (now - OriginNs) x ClockRate x SpeedFactor. A speed change moves
// the origin to "now" so the new factor acts from then on; a burst is bounded to MaxBurstSeconds of
// emulated time and to MaxBurstHostNs of host time (the clock read between chunks of BurstChunkCycles),
// and the debt it leaves is dropped by moving the origin: at any speed the tick keeps its 20 ms rhythm,
// so frames and keys keep coming.
#pragma once

#include "machine/machine.h"
#include "machine/run.h"
#include "shell/input.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace qel {

constexpr double ClockRate = double(ClockHz);
constexpr double MinSpeedFactor = 0.1;    // F7 acts only above this
constexpr double MaxSpeedFactor = 1000.0; // F8 stops here
constexpr double SpeedStep = 1.1;
constexpr double MaxBurstSeconds = 0.1;          // five ticks of emulated time
constexpr int64_t MaxBurstHostNs = 12'000'000;   // the processor's share of a 20 ms tick, at most
constexpr uint64_t BurstChunkCycles = 16384;     // a few thousand instructions between clock reads
constexpr int64_t ReachedWindowNs = 500'000'000; // the reached speed is measured over this much time

struct TPacing {
    double SpeedFactor = 1.0;
    int64_t OriginNs = 0;      // pacing clock at the origin
    uint64_t OriginCycles = 0; // 64-bit cycle count at the origin
    uint64_t Cycles = 0;       // 64-bit count of the cycles run, beside the 32-bit TotalCycles
    int64_t LastTickEnd = 0;
    double LoadPercent = 0;
    double ReachedFactor = 1.0; // the speed factor actually reached over the last measuring window
    int64_t ReachedSinceNs = 0;
    uint64_t ReachedSinceCycles = 0;
    bool DiagnosticsVisible = false; // the key code and the key matrix are shown
    bool Paused = false;             // the debugger holds the machine: ticks draw frames but run nothing
    // A break ended the last burst before this cycle target: the next tick runs on to it with no keys
    // polled and no frame drawn, so a stop, a step or a resume never gives the machine a frame early.
    uint64_t CutTarget = 0;
};

// The next tick goes on with a tick a break cut short (TPacing::CutTarget).
inline bool TickContinues(const TPacing& pacing) { return pacing.CutTarget > pacing.Cycles; }

// Start-up without a window: the images, the processor reset, the pacing baseline.
void StartUp(TMachine& m, TPacing& pacing, std::span<const uint8_t> font, std::span<const uint8_t> rom,
             int64_t nowNs);

// Power-on, as a hard reset: memory cleared, the devices and the processor reset, the frame blank; the
// ROM and font images and the speed factor stay. Pacing starts afresh from now.
void PowerOn(TMachine& m, TPacing& pacing, int64_t nowNs);

// One pacing tick, in the three steps the session takes (shell/session.cpp), so that a stop the burst
// meets is answered by the session itself between them.
struct TTick {
    int64_t NowNs = 0;        // the pacing clock of the tick
    int64_t LoadStartNs = 0;  // the host clock when the tick began
    int64_t BurstStartNs = 0; // the host clock when the burst began (moved on by the time answers take)
    uint64_t Target = 0;      // the cycle count the burst runs past
    bool OverBound = false;   // the target lay beyond MaxBurstSeconds: the burst stops at the bound
    bool FrameDrawn = false;
    bool SpeedChanged = false; // F7 or F8 changed the speed factor
    bool MustRun = true;       // the burst, and the run after an answered trap, is one instruction at least
    bool Continues = false;    // it goes on with a tick a break cut short: no keys, no frame
};

// The tick's start: the keys into the matrix, the control keys (Esc, F5/F6, F7/F8), a frame drawn, and
// the burst's target; for a tick that goes on with one a break cut short, only the target it had. A
// caller that meets a breakpoint keeps the target in TPacing::CutTarget.
TTick BeginTick(TMachine& m, TPacing& pacing, const TVirtualKeys& keys, int64_t nowNs, int64_t hostNs);

// Why the burst returned: it passed its target, the machine stopped on the way (a tape trap or a
// breakpoint: the caller answers and runs the burst on), or the host-time bound ended it.
struct TBurstEnd {
    TStopReason Stop = TStopReason::BudgetSpent;
    bool OutOfTime = false;
};
TBurstEnd RunBurst(TMachine& m, TPacing& pacing, TTick& tick, const std::function<int64_t()>& hostClock);

// The tick's end: the debt beyond the bounds dropped, the reached speed measured, the load figure.
void EndTick(TPacing& pacing, const TTick& tick, bool outOfTime, int64_t hostNs);

// A new speed factor that acts from now on.
void SetSpeedFactor(TPacing& pacing, int64_t nowNs, double factor);

// Pacing starts afresh from now, as after a pause: nothing of the time before is caught up on.
void RestartPacing(TPacing& pacing, int64_t nowNs);

// Pauses or resumes the run. Resuming moves the pacing origin to now, so the paused time is not caught up.
void SetPaused(TPacing& pacing, bool paused, int64_t nowNs);

// The emulated cycle target at the given time.
uint64_t CycleTarget(const TPacing& pacing, int64_t nowNs);

// Moves the pacing origin forward (time spent in the tape dialog is not caught up on).
void ShiftOrigin(TPacing& pacing, int64_t ns);

// The key matrix as the diagnostic display shows it: eight lines of two upper-case hexadecimal digits.
std::array<char, 23> MatrixLines(const TKeyboardState& keyboard);

} // namespace qel
