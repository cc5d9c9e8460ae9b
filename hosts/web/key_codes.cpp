// SPDX-License-Identifier: MIT
#include "hosts/web/key_codes.h"

#include <array>

namespace qel {
namespace {

// Maps a key's name to one byte by its shape first: letters, digits, keypad digits and function
// keys are computed from their last characters. Other names are looked up in CodeKeys by exact,
// case-sensitive match. Nothing is kept between calls.
struct TCodeKey {
    std::string_view Code;
    uint8_t Vk;
};

// The codes that are not a letter, a digit, a keypad digit or a function key, as a PC keyboard's
// scan codes give them to the desktop (hosts/qt/keymap.cpp).
constexpr std::array<TCodeKey, 40> CodeKeys = {{
    {"Backspace", 0x08},
    {"Tab", 0x09},
    {"Enter", 0x0D},
    {"NumpadEnter", 0x0D},
    {"Pause", 0x13},
    {"CapsLock", 0x14},
    {"Escape", 0x1B},
    {"Space", 0x20},
    {"PageUp", 0x21},
    {"PageDown", 0x22},
    {"End", 0x23},
    {"Home", 0x24},
    {"ArrowLeft", 0x25},
    {"ArrowUp", 0x26},
    {"ArrowRight", 0x27},
    {"ArrowDown", 0x28},
    {"PrintScreen", 0x2C},
    {"Insert", 0x2D},
    {"Delete", 0x2E},
    {"ContextMenu", 0x5D},
    {"NumpadMultiply", 0x6A},
    {"NumpadAdd", 0x6B},
    {"NumpadSubtract", 0x6D},
    {"NumpadDecimal", 0x6E},
    {"NumpadDivide", 0x6F},
    {"NumLock", 0x90},
    {"ScrollLock", 0x91},
    {"Semicolon", 0xBA},
    {"Equal", 0xBB},
    {"Comma", 0xBC},
    {"Minus", 0xBD},
    {"Period", 0xBE},
    {"Slash", 0xBF},
    {"Backquote", 0xC0},
    {"BracketLeft", 0xDB},
    {"Backslash", 0xDC},
    {"BracketRight", 0xDD},
    {"Quote", 0xDE},
    {"IntlBackslash", 0xE2},
    {"IntlRo", 0xE2},
}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// Each size test comes before the indexing, which keeps it in bounds. Letters and digits are their
// own ASCII codes: KeyA gives 0x41, Digit7 gives 0x37.
uint8_t VirtualKeyFromCode(std::string_view code) {
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
        return uint8_t(code[3]);
    if (code.size() == 6 && code.substr(0, 5) == "Digit" && IsDigit(code[5])) return uint8_t(code[5]);
    // Numpad7 gives 0x67; longer names such as NumpadAdd fail the size test and reach the table.
    if (code.size() == 7 && code.substr(0, 6) == "Numpad" && IsDigit(code[6]))
        return uint8_t(0x60 + (code[6] - '0'));
    // F1 .. F24: 0x70 .. 0x87.
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' && IsDigit(code[1]) &&
        (code.size() == 2 || IsDigit(code[2]))) {
        int n = code[1] - '0';
        // F12 makes n 1, then 12, and returns 0x7B.
        if (code.size() == 3) n = n * 10 + (code[2] - '0');
        // F0 and F25 to F99 end here with 0, without a table search.
        return n >= 1 && n <= 24 ? uint8_t(0x6F + n) : 0;
    }
    for (const TCodeKey& key : CodeKeys)
        if (key.Code == code) return key.Vk;
    return 0;
}

} // namespace qel
