// SPDX-License-Identifier: MIT
// The window's key state, by Windows virtual-key code, as the machine's keyboard poll reads it. Keys are
// tracked by physical key (scan code), so a key whose symbol changes with Shift between press and
// release is still released, and a code stays down while any key that gives it is held (two Shifts).
// The machine samples the state once per tick, so X11 auto-repeat's release-and-press pairs, which
// arrive together between two ticks, leave a held key down.
#pragma once

#include "shell/input.h"

#include <array>
#include <cstdint>

namespace qel {

class TKeyState {
  public:
    // Physical keys: the scan code (1-255), or NoScanCode + the virtual-key code for events without one.
    static constexpr uint32_t NoScanCode = 256;
    static constexpr uint32_t KeyCount = 512;

    static uint32_t KeyId(uint32_t scanCode, uint8_t virtualKey) {
        return scanCode != 0 && scanCode < NoScanCode ? scanCode : NoScanCode + virtualKey;
    }

    // A press (or an auto-repeat) of a physical key that gives this virtual-key code.
    void Press(uint32_t keyId, uint8_t virtualKey);
    void Release(uint32_t keyId);
    // The window lost the keyboard: every key is up.
    void ReleaseAll();

    bool IsDown(uint8_t virtualKey) const { return DownCount[virtualKey] != 0; }
    // The code a physical key went down with, 0 while it is up.
    uint8_t KeyCode(uint32_t keyId) const { return keyId < KeyCount ? KeyVk[keyId] : 0; }

  private:
    std::array<uint8_t, KeyCount> KeyVk{}; // the virtual-key code of each physical key while down, else 0
    std::array<uint8_t, 256> DownCount{};  // physical keys down per virtual-key code
};

} // namespace qel
