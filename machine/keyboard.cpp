#include "machine/keyboard.h"

namespace qel {

void PollKeyboard(TKeyboardState& keyboard, THost& host) {
    for (int code = 0; code < 256; ++code) {
        const TKeyMapEntry& entry = KeyMapTable[code];
        bool down = host.IsKeyDown(uint8_t(code));
        if (down)
            keyboard.KeyMatrix[entry.Column] |= entry.Mask;
        else
            keyboard.KeyMatrix[entry.Column] &= uint8_t(~entry.Mask);
    }
}

uint8_t ReadKeyRows(const TKeyboardState& keyboard) {
    uint8_t value = 0xFF;
    for (int c = 0; c < 8; ++c)
        if ((keyboard.KeyColumnSelect & (1 << c)) == 0) value &= uint8_t(~keyboard.KeyMatrix[c]);
    return value;
}

} // namespace qel
