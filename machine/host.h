// The services the emulated machine asks of its host: sound, key state, the tape dialog, the pacing
// timer and clock, and the finished frame. The window and the headless runner each provide one; tests
// plug in fakes. Every default does nothing, so a bare THost runs the machine silently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qel {

class THost {
  public:
    virtual ~THost() = default;

    // A fetch at 0x0551: a short beep that plays while emulation goes on.
    virtual void Beep() {}

    // Whether the key with this Windows virtual-key code (0-255) is down now.
    virtual bool IsKeyDown(uint8_t /*virtualKey*/) { return false; }

    // Tape-load trap: switch the pacing timer off or on again around the file choice.
    virtual void SetPacingTimer(bool /*enabled*/) {}
    // Tape-load trap: the RKP file the user chose, or nothing after a cancel.
    virtual std::optional<std::string> ChooseTapeFile() { return std::nullopt; }
    // Monotonic pacing clock in nanoseconds.
    virtual int64_t PacingClockNs() { return 0; }
    // Move the pacing origin forward, so that time spent outside the machine is not caught up on.
    virtual void ShiftPacingOrigin(int64_t /*ns*/) {}

    // A frame has been drawn into the machine's ScreenBitmap.
    virtual void FrameReady() {}
};

} // namespace qel
