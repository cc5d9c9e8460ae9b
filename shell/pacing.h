// SPDX-License-Identifier: MIT
// The pacing tick: polls the keyboard, handles the host control keys, draws a frame and runs the
// processor until its cycle count has caught up with the clock at ClockRate x SpeedFactor, then measures
// its share of host time. Qt-free: the window drives it from a 20 ms timer, the headless runner from a
// virtual clock.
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

// What the tick needs of its host: the keys, the clocks, the tape file and the displays.
class TShellHost {
  public:
    virtual ~TShellHost() = default;
    // The host keys held down, as the tick samples them at its start.
    virtual TVirtualKeys KeysDown() { return {}; }
    // Monotonic pacing clock in nanoseconds.
    virtual int64_t PacingClockNs() { return 0; }
    // A monotonic, fine-grained host clock in nanoseconds for the load measurement.
    virtual int64_t LoadClockNs() { return PacingClockNs(); }
    // The host clock that bounds the processor's share of a tick (MaxBurstHostNs). The default, the
    // pacing clock, stands still within a tick, so a virtual-clock host runs bursts whole and stays
    // deterministic.
    virtual int64_t BurstClockNs() { return PacingClockNs(); }
    // The speed factor has changed (F7, F8).
    virtual void SpeedChanged(double /*factor*/) {}
    // Stop or restart the host's tick timer while the tape file is chosen.
    virtual void SetPacingTimer(bool /*enabled*/) {}
    // The RKP file the user chose for the tape, or nothing after a cancel.
    virtual std::optional<std::string> ChooseTapeFile() { return std::nullopt; }
    // The file to save the tape block first..last to, or nothing to cancel the save.
    virtual std::optional<std::string> ChooseTapeSaveFile(uint16_t /*first*/, uint16_t /*last*/) {
        return std::nullopt;
    }
    // Answers the machine's tape stop (TapeLoad or TapeSave) met by the burst. The default chooses a file
    // (ServeTapeLoad, ServeTapeSave). An error ends the tick; so does a stop left unanswered (the host
    // answers it later, before the next tick).
    virtual std::optional<std::string> ServeTapeStop(TMachine& m, TPacing& pacing, TStopReason reason);
    // The debugger stopped the machine (TDebugger::Hit says why); the tick has set Paused.
    virtual void BreakHit() {}
    // A frame has been drawn into the machine's ScreenBitmap.
    virtual void FrameReady() {}
    // Show or hide the diagnostic display (the last key code and the key matrix) together.
    virtual void ShowDiagnostics(bool /*visible*/) {}
    // The key matrix as eight lines "00\n08\n..." (no trailing newline); sent while the display is shown.
    virtual void SetMatrixLines(std::span<const char> /*text*/) {}
};

// Start-up without a window: the images, the processor reset, the pacing baseline.
void StartUp(TMachine& m, TPacing& pacing, std::span<const uint8_t> font, std::span<const uint8_t> rom,
             int64_t nowNs);

// Power-on, as a hard reset: memory cleared, the devices and the processor reset, the frame blank; the
// ROM and font images and the speed factor stay. Pacing starts afresh from now.
void PowerOn(TMachine& m, TPacing& pacing, int64_t nowNs);

// One pacing tick. Returns the message of a tape-load error: the tick ends there (the cycles run so far
// are counted, LastTickEnd and LoadPercent keep their values) and the next tick offers the trap again.
std::optional<std::string> RunTick(TMachine& m, TPacing& pacing, TShellHost& host);

// Answers the machine's tape-load stop: the host's file choice (its timer off meanwhile, and the time it
// took not caught up on), the file read and handed to the machine. Returns the error message, if any.
std::optional<std::string> ServeTapeLoad(TMachine& m, TPacing& pacing, TShellHost& host);

// A new speed factor that acts from now on.
void SetSpeedFactor(TPacing& pacing, int64_t nowNs, double factor);

// Pacing starts afresh from now, as after a pause: nothing of the time before is caught up on.
void RestartPacing(TPacing& pacing, int64_t nowNs);

// Answers the machine's tape-save stop: the host's file choice (timer off, the time not caught up on), the
// RKP file written whole or not at all. Returns the error message of a failed write; the monitor is told
// the block was not saved, as after a cancel.
std::optional<std::string> ServeTapeSave(TMachine& m, TPacing& pacing, TShellHost& host);

// Pauses or resumes the run. Resuming moves the pacing origin to now, so the paused time is not caught up.
void SetPaused(TPacing& pacing, bool paused, int64_t nowNs);

// The emulated cycle target at the given time.
uint64_t CycleTarget(const TPacing& pacing, int64_t nowNs);

// Moves the pacing origin forward (time spent in the tape dialog is not caught up on).
void ShiftOrigin(TPacing& pacing, int64_t ns);

// The key matrix as the diagnostic display shows it: eight lines of two upper-case hexadecimal digits.
std::array<char, 23> MatrixLines(const TKeyboardState& keyboard);

} // namespace qel
