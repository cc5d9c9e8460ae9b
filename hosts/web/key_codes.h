// SPDX-License-Identifier: MIT
// The browser's keys in the machine's terms: KeyboardEvent.code (the key's place on a US keyboard,
// whatever the layout) to the Windows virtual-key code that shell/input.h places in the key matrix, so
// the page's keys go through the same table and key latch as the desktop's.
#pragma once

#include <cstdint>
#include <string_view>

namespace qel {

// 0 for a code the machine has no use for (and for the modifiers, which never reach it).
uint8_t VirtualKeyFromCode(std::string_view code);

} // namespace qel
