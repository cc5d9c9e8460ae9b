// SPDX-License-Identifier: MIT
#include "machine/keyboard.h"

namespace qel {

// Holds one byte of pressed keys per column, which ReadKeyRows combines and inverts for the
// columns selected.
void SetKey(TKeyboardState& keyboard, int column, int row, bool down) {
    uint8_t bit = uint8_t(1 << (row & 7));
    uint8_t& keys = keyboard.KeyMatrix[unsigned(column & 7)];
    keys = down ? uint8_t(keys | bit) : uint8_t(keys & ~bit);
}

void SetKeyMatrix(TKeyboardState& keyboard, const std::array<uint8_t, 8>& matrix) {
    keyboard.KeyMatrix = matrix;
}

uint8_t ReadKeyRows(const TKeyboardState& keyboard) {
    uint8_t value = 0xFF;
    // With KeyColumnSelect 0xFC, column 0 holding 0x01 and column 1 holding 0x10, the result is
    // 0xEE.
    for (int c = 0; c < 8; ++c)
        if ((keyboard.KeyColumnSelect & (1 << c)) == 0) value &= uint8_t(~keyboard.KeyMatrix[c]);
    return value;
}

} // namespace qel
