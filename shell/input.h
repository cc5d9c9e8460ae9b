// SPDX-License-Identifier: MIT
// The host's keys in the machine's terms. Host keys are named by Windows virtual-key codes (the window
// maps its scan codes to them, the key scripts name them); KeyMapTable places each code in the machine's
// 8 x 8 key matrix, and PollKeyboard turns the set of codes held down into the matrix.
#pragma once

#include "machine/keyboard.h"

#include <array>
#include <bitset>
#include <cstdint>

namespace qel {

// The host keys held down, by virtual-key code.
using TVirtualKeys = std::bitset<256>;

// Virtual-key codes of the host control keys.
constexpr uint8_t VkEscape = 0x1B, VkF5 = 0x74, VkF6 = 0x75, VkF7 = 0x76, VkF8 = 0x77;

struct TKeyMapEntry {
    uint8_t Column = 0;
    uint8_t Mask = 0; // 0: the virtual-key code is not mapped
};

// Where each Windows virtual-key code sits in the 8 x 8 key matrix.
constexpr std::array<TKeyMapEntry, 256> MakeKeyMapTable() {
    std::array<TKeyMapEntry, 256> table{};
    // Digits, letters and a few codes round them fill columns 2 to 7 in code order.
    for (int code = 0x30; code <= 0x5E; ++code)
        table[code] = {uint8_t((code - 0x30) / 8 + 2), uint8_t(1 << ((code - 0x30) % 8))};
    // Page Up .. Home and Select .. Help share the position of the code 0x10 higher.
    for (int code = 0x21; code <= 0x2F; ++code)
        if (code < 0x25 || code > 0x28) table[code] = table[code + 0x10];
    table[0x25] = {1, 0x10}; // arrows: left, up, right, down
    table[0x26] = {1, 0x20};
    table[0x27] = {1, 0x40};
    table[0x28] = {1, 0x80};
    table[0x08] = {1, 0x08}; // Backspace
    table[0x0D] = {1, 0x04}; // Enter
    table[0x20] = {7, 0x80}; // Space
    table[0x70] = {0, 0x08}; // F1 .. F4
    table[0x71] = {0, 0x10};
    table[0x72] = {0, 0x20};
    table[0x73] = {0, 0x40};
    table[0xBC] = {3, 0x10}; // comma
    table[0xBE] = {3, 0x40}; // period
    return table;
}

inline constexpr std::array<TKeyMapEntry, 256> KeyMapTable = MakeKeyMapTable();

// The PC keys that have no place of their own in KeyMapTable, given the code of the place that holds the
// machine's symbol on that key, chosen by where the key sits (US layout, unshifted): ; ' , - . / ` [ \ ] =
// type ; : , - . / @ [ \ ] ^, the key left of Z types \, the keypad's digits (Num Lock on) their digits
// and its - . / those signs. Codes that share a place are given the highest of them (Delete and . give
// BE, Page Up gives 31 ...), the one that decides the place in KeyMatrixFor, so each place has one code.
// Every other code is its own.
constexpr std::array<uint8_t, 256> MakeMachineKeyCodes() {
    std::array<uint8_t, 256> codes{};
    for (int code = 0; code < 256; ++code) {
        codes[size_t(code)] = uint8_t(code);
        const TKeyMapEntry& place = KeyMapTable[size_t(code)];
        for (int other = 255; other > code && place.Mask != 0; --other)
            if (KeyMapTable[size_t(other)].Column == place.Column &&
                KeyMapTable[size_t(other)].Mask == place.Mask) {
                codes[size_t(code)] = uint8_t(other);
                break;
            }
    }
    for (int digit = 0; digit < 10; ++digit) codes[size_t(0x60 + digit)] = uint8_t(0x30 + digit);
    codes[0x6D] = 0x3D; // keypad -
    codes[0x6E] = 0xBE; // keypad .
    codes[0x6F] = 0x3F; // keypad /
    codes[0xBA] = 0x3B; // ;
    codes[0xBB] = 0x5E; // = types ^
    codes[0xBD] = 0x3D; // -
    codes[0xBF] = 0x3F; // /
    codes[0xC0] = 0x40; // ` types @
    codes[0xDB] = 0x5B; // [
    codes[0xDC] = 0x5C; // backslash
    codes[0xDD] = 0x5D; // ]
    codes[0xDE] = 0x3A; // ' types :
    codes[0xE2] = 0x5C; // the key left of Z (ISO keyboards): backslash
    return codes;
}

inline constexpr std::array<uint8_t, 256> MachineKeyCodes = MakeMachineKeyCodes();

// Whether the code has a place in the key matrix.
constexpr bool HasMatrixPosition(uint8_t virtualKey) { return KeyMapTable[virtualKey].Mask != 0; }

// The matrix for the keys held: codes 0-255 in ascending order, each setting or clearing its position,
// so where several codes share a position the highest of them decides it.
std::array<uint8_t, 8> KeyMatrixFor(const TVirtualKeys& down);

// Copies the host's key state into the machine's key matrix.
void PollKeyboard(TKeyboardState& keyboard, const TVirtualKeys& down);

} // namespace qel
