// SPDX-License-Identifier: MIT
// Host keys as Windows virtual-key codes. A key is named by its physical position where the platform
// gives a scan code (so a Russian or any other layout still yields the Latin letter codes), and by the
// toolkit's key code where it does not (synthesised events).
#pragma once

#include <QtCore/qnamespace.h>

#include <cstdint>

namespace qel {

// The virtual-key code of an X11/XKB key code (evdev code + 8); 0 where the key is not known, and
// VkByQtKey for keypad keys, whose code depends on Num Lock and so is taken from the Qt key.
constexpr uint8_t VkByQtKey = 0xFF;
uint8_t VirtualKeyFromScanCode(uint32_t scanCode);

// The virtual-key code of a Qt key; keypad digits (keypad set) give the numeric keypad codes. 0: none.
uint8_t VirtualKeyFromQtKey(int qtKey, bool keypad);

// The key code of a key event: by scan code when there is one, else by the Qt key. 0: none.
uint8_t VirtualKeyFromEvent(uint32_t scanCode, int qtKey, bool keypad);

} // namespace qel
