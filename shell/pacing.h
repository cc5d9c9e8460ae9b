// The pacing tick: polls the keyboard, handles the host control keys, draws a frame and runs the
// processor until its cycle count has caught up with the clock at ClockRate x SpeedFactor, then measures
// its share of host time. Qt-free: the window drives it from a 20 ms timer, the headless runner from a
// virtual clock.
//
// Pacing rests on a monotonic clock and a 64-bit cycle count kept beside the machine's 32-bit
// TotalCycles: target = OriginCycles + (now - OriginNs) x ClockRate x SpeedFactor. A speed change moves
// the origin to "now" so the new factor acts from then on; a burst is bounded to MaxBurstSeconds of
// emulated time, and the debt it leaves is dropped by moving the origin.
#pragma once

#include "machine/machine.h"

#include <array>
#include <cstdint>
#include <span>

namespace qel {

constexpr double ClockRate = 1600000.0;
constexpr double MinSpeedFactor = 0.1;    // F7 acts only above this
constexpr double MaxSpeedFactor = 1000.0; // F8 stops here
constexpr double SpeedStep = 1.1;
constexpr double MaxBurstSeconds = 0.1; // five ticks of emulated time

// Virtual-key codes of the host control keys.
constexpr uint8_t VkEscape = 0x1B, VkF5 = 0x74, VkF6 = 0x75, VkF7 = 0x76, VkF8 = 0x77;

struct TPacing {
    double SpeedFactor = 1.0;
    int64_t OriginNs = 0;      // pacing clock at the origin
    uint64_t OriginCycles = 0; // 64-bit cycle count at the origin
    uint64_t Cycles = 0;       // 64-bit count of the cycles run, beside the 32-bit TotalCycles
    int64_t LastTickEnd = 0;
    double LoadPercent = 0;
    bool DiagnosticsVisible = false; // Label1 and Memo1 shown
};

// What the tick needs of its host beyond the machine's own host services.
class TShellHost : public THost {
  public:
    // The key state as of the last keyboard message the window took (F7, F8).
    virtual bool IsKeyDownSync(uint8_t virtualKey) { return IsKeyDown(virtualKey); }
    // A monotonic, fine-grained counter for the load measurement.
    virtual int64_t ReadCycleCounter() { return PacingClockNs(); }
    // Show or hide Label1 and Memo1 together.
    virtual void ShowDiagnostics(bool /*visible*/) {}
    // Memo1's eight lines of the key matrix, "00\n08\n..." (no trailing newline); sent while visible.
    virtual void SetMatrixLines(std::span<const char> /*text*/) {}
};

// Start-up without a window: the images, the processor reset, the pacing baseline.
void StartUp(TMachine& m, TPacing& pacing, std::span<const uint8_t> font, std::span<const uint8_t> rom,
             int64_t nowNs);

// One pacing tick. An input/output error of the tape-load trap leaves it as a TInOutError; the cycles
// run so far are counted and LastTickEnd and LoadPercent keep their values.
void Timer1Timer(TMachine& m, TPacing& pacing, TShellHost& host);

// The emulated cycle target at the given time.
uint64_t CycleTarget(const TPacing& pacing, int64_t nowNs);

// Moves the pacing origin forward (time spent in the tape dialog is not caught up on).
void ShiftOrigin(TPacing& pacing, int64_t ns);

// The key matrix as Memo1 shows it: eight lines of two upper-case hexadecimal digits.
std::array<char, 23> MatrixLines(const TKeyboardState& keyboard);

} // namespace qel
