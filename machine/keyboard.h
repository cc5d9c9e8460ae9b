// Intel 8255 keyboard port at 0xD900-0xD9FF (repeating every 4 bytes): port A selects keyboard columns
// (a 0 bit selects), port B reads the rows of the selected columns (a 0 bit is a key down).
#pragma once

#include "machine/machine.h"

namespace qel {

struct TKeyMapEntry {
    uint8_t Column = 0;
    uint8_t Mask = 0; // 0: the virtual-key code is not mapped
};

const std::array<TKeyMapEntry, 256>& KeyMapTable();

// Copies the host's key state into KeyMatrix, codes 0-255 in ascending order.
void PollKeyboard(TKeyboardState& keyboard, THost& host);
uint8_t ReadKeyRows(const TKeyboardState& keyboard);

} // namespace qel
