// Intel 8255 keyboard port at 0xD900-0xD9FF (repeating every 4 bytes): port A selects keyboard columns
// (a 0 bit selects), port B reads the rows of the selected columns (a 0 bit is a key down), port C reads
// 0xFF. The control word is not interpreted: port A is always the output, B and C the inputs.
#pragma once

#include "machine/machine.h"

namespace qel {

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

// Copies the host's key state into KeyMatrix, codes 0-255 in ascending order, so where several codes
// share a position the highest of them decides it.
void PollKeyboard(TKeyboardState& keyboard, THost& host);

// Port B: 0 bits for the rows with a key down in any selected column.
uint8_t ReadKeyRows(const TKeyboardState& keyboard);

} // namespace qel
