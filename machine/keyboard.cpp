#include "machine/keyboard.h"

namespace qel {

const std::array<TKeyMapEntry, 256>& KeyMapTable() {
    static const std::array<TKeyMapEntry, 256> table{};
    return table;
}
void PollKeyboard(TKeyboardState&, THost&) {}
uint8_t ReadKeyRows(const TKeyboardState&) { return 0xFF; }

} // namespace qel
