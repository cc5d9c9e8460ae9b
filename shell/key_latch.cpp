// SPDX-License-Identifier: MIT
#include "shell/key_latch.h"

#include <algorithm>

namespace qel {

bool TKeyLatch::Push(uint8_t key, bool down) {
    if (Count >= (down ? Capacity - ReleaseReserve : Capacity)) return false;
    Queue[(Head + Count) % Capacity] = {key, down, Ticks};
    ++Count;
    return true;
}

namespace {

// The keys the tick looks at: the matrix's and the control keys.
bool IsMachineKey(uint8_t key) {
    return HasMatrixPosition(key) || key == VkEscape || (key >= VkF5 && key <= VkF8);
}

} // namespace

void TKeyLatch::Press(uint8_t hostKey) {
    uint8_t key = MachineKeyCodes[hostKey];
    if (!IsMachineKey(key) || HostCount[key] == 255) return;
    if (HostCount[key] == 0 && !Push(key, true)) return; // a full queue drops the press and its release
    ++HostCount[key];
}

void TKeyLatch::Release(uint8_t hostKey) {
    uint8_t key = MachineKeyCodes[hostKey];
    if (HostCount[key] == 0) return;
    if (--HostCount[key] == 0) Push(key, false);
}

void TKeyLatch::ReleaseAll() {
    // All at once, so the keys already in the matrix first: they need not wait for presses still queued.
    for (bool applied : {true, false})
        for (size_t key = 0; key < HostCount.size(); ++key)
            if (HostCount[key] != 0 && Down[key] == applied) {
                HostCount[key] = 0;
                Push(uint8_t(key), false);
            }
}

void TKeyLatch::Pass() {
    ++Ticks;
    for (uint8_t& age : Age) age = uint8_t(std::min(age + 1, 255));
    SincePress = std::min(SincePress + 1, PressSpacingTicks);
    // What came meanwhile came after this tick, as it would have for a host that ticked on time.
    for (size_t i = 0; i < Count; ++i) Queue[(Head + i) % Capacity].Stamp = Ticks;
}

const TVirtualKeys& TKeyLatch::Tick() {
    ++Ticks;
    for (uint8_t& age : Age) age = uint8_t(std::min(age + 1, 255));
    SincePress = std::min(SincePress + 1, PressSpacingTicks);
    while (Count != 0) {
        const TEvent e = At(0);
        bool matrix = HasMatrixPosition(e.Key);
        if (!e.Down) {
            if (Down[e.Key] && Age[e.Key] < (matrix ? MinDownTicks : 1)) break;
            Pop();
            bool repeat = e.Stamp + 1 == Ticks && Age[e.Key] >= AutoRepeatTicks;
            if (repeat && Count != 0 && At(0).Key == e.Key && At(0).Down && At(0).Stamp == e.Stamp) {
                Pop(); // released and pressed again at once: an auto-repeat pair, the key stays down
                continue;
            }
            if (Down[e.Key]) {
                Down[e.Key] = false;
                Age[e.Key] = 0;
            }
        } else {
            if (!Down[e.Key]) {
                if (Age[e.Key] < (matrix ? MinUpTicks : 1)) break;
                if (matrix && SincePress < PressSpacingTicks) break;
                if (matrix) SincePress = 0;
                Down[e.Key] = true;
                Age[e.Key] = 0;
            }
            Pop();
        }
    }
    return Down;
}

} // namespace qel
