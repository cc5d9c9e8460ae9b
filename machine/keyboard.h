// SPDX-License-Identifier: MIT
// Intel 8255 keyboard port at 0xD900-0xD9FF (repeating every 4 bytes): port A selects keyboard columns
// (a 0 bit selects), port B reads the rows of the selected columns (a 0 bit is a key down), port C reads
// 0xFF. The control word is not interpreted: port A is always the output, B and C the inputs.
#pragma once

#include "machine/machine.h"

namespace qel {

// The keys as the machine sees them: bit r of KeyMatrix[c] is the key at column c, row r.
void SetKey(TKeyboardState& keyboard, int column, int row, bool down);
void SetKeyMatrix(TKeyboardState& keyboard, const std::array<uint8_t, 8>& matrix);

// Port B: 0 bits for the rows with a key down in any selected column.
uint8_t ReadKeyRows(const TKeyboardState& keyboard);

} // namespace qel
