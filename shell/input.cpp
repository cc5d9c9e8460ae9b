// SPDX-License-Identifier: MIT
#include "shell/input.h"

namespace qel {

// Rebuilds the key matrix from nothing on each poll, so no key state carries over between calls.
std::array<uint8_t, 8> KeyMatrixFor(const TVirtualKeys& down) {
    std::array<uint8_t, 8> matrix{};
    for (int code = 0; code < 256; ++code) {
        // An unmapped code has Mask 0, so both branches leave column 0 unchanged.
        const TKeyMapEntry& entry = KeyMapTable[size_t(code)];
        if (down[size_t(code)])
            matrix[entry.Column] |= entry.Mask;
        else
            matrix[entry.Column] &= uint8_t(~entry.Mask);
    }
    return matrix;
}

void PollKeyboard(TKeyboardState& keyboard, const TVirtualKeys& down) {
    SetKeyMatrix(keyboard, KeyMatrixFor(down));
}

} // namespace qel
