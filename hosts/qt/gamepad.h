// SPDX-License-Identifier: MIT
// Gamepads through SDL2, hot-plugged: every pad plugged in (now or later) steers the machine. The d-pad
// (or the left stick, or a joystick's hat) gives the arrows, the first button Space, the second Enter,
// and further buttons the machine keys the settings give them. Polled once a tick on the window's
// thread; a pad that goes lets its keys go.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace qel {

// One pad's state as read: its d-pad (or hat or stick), its buttons by number (0 the first).
struct TPadInput {
    bool Up = false, Down = false, Left = false, Right = false;
    uint32_t Buttons = 0; // bit n: button n held
};

// The machine keys for the buttons beyond the first two (button number -> virtual-key code).
using TPadButtons = std::map<int, uint8_t>;

// The machine keys (virtual-key codes) a pad's state holds down.
std::set<uint8_t> PadKeys(const TPadInput& pad, const TPadButtons& buttons);

// A stick's position as a d-pad: past a third of its travel.
constexpr int StickThreshold = 32767 / 3;

class TGamepads {
  public:
    TGamepads(); // starts SDL's joystick and game controller parts (no window, no sound of SDL's)
    ~TGamepads();
    TGamepads(const TGamepads&) = delete;
    TGamepads& operator=(const TGamepads&) = delete;

    bool Available() const { return Started; }
    // Reads the pads (taking SDL's plug and unplug events first); the keys that went down and up since.
    struct TChanges {
        std::vector<uint8_t> Down, Up;
    };
    TChanges Poll(const TPadButtons& buttons);
    int Count() const { return int(Pads.size()); }

  private:
    void Open(int deviceIndex);
    void CloseGone();
    struct TPad;
    std::vector<TPad*> Pads;
    std::set<uint8_t> Held;
    bool Started = false;
};

} // namespace qel
