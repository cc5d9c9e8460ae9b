// SPDX-License-Identifier: MIT
#include "hosts/qt/keystate.h"

namespace qel {

void TKeyState::Press(uint32_t keyId, uint8_t virtualKey) {
    // A filled slot is left as it is, so an auto-repeat cannot count twice.
    if (keyId < KeyCount && virtualKey != 0 && KeyVk[keyId] == 0) {
        KeyVk[keyId] = virtualKey;
        ++DownCount[virtualKey];
    }
}

void TKeyState::Release(uint32_t keyId) {
    if (keyId < KeyCount && KeyVk[keyId] != 0) {
        // The code stored at the press must be read before the slot is cleared.
        --DownCount[KeyVk[keyId]];
        KeyVk[keyId] = 0;
    }
}

void TKeyState::ReleaseAll() {
    KeyVk.fill(0);
    DownCount.fill(0);
}

} // namespace qel
