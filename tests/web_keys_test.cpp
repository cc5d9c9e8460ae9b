// SPDX-License-Identifier: MIT
// The page's keys: KeyboardEvent.code to the virtual-key codes the key latch and KeyMapTable take.
#include "hosts/web/key_codes.h"
#include "shell/input.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace qel {
namespace {

// Checks the mapping from browser key codes to virtual keys in two ways. The first test compares
// VirtualKeyFromCode with a table of expected values, including near misses that must give 0. The
// second sends a set of codes through VirtualKeyFromCode, MachineKeyCodes and KeyMapTable in turn,
// and compares the matrix places reached with those the table holds.
TEST(WebKeys, CodesGiveTheDesktopsVirtualKeys) {
    const std::pair<const char*, int> cases[] = {
        {"KeyA", 0x41},
        {"KeyZ", 0x5A},
        {"Digit0", 0x30},
        {"Digit9", 0x39},
        {"Numpad0", 0x60},
        {"Numpad9", 0x69},
        {"NumpadDecimal", 0x6E},
        {"NumpadSubtract", 0x6D},
        {"F1", 0x70},
        {"F4", 0x73},
        {"F5", 0x74},
        {"F8", 0x77},
        {"F12", 0x7B},
        {"F24", 0x87},
        {"Escape", 0x1B},
        {"Enter", 0x0D},
        {"NumpadEnter", 0x0D},
        {"Backspace", 0x08},
        {"Space", 0x20},
        {"ArrowLeft", 0x25},
        {"ArrowUp", 0x26},
        {"ArrowRight", 0x27},
        {"ArrowDown", 0x28},
        {"Home", 0x24},
        {"Delete", 0x2E},
        {"Comma", 0xBC},
        {"Period", 0xBE},
        {"Slash", 0xBF},
        {"Semicolon", 0xBA},
        {"Quote", 0xDE},
        {"Minus", 0xBD},
        {"Equal", 0xBB},
        {"Backquote", 0xC0},
        {"BracketLeft", 0xDB},
        {"Backslash", 0xDC},
        {"BracketRight", 0xDD},
        {"IntlBackslash", 0xE2},
        // Modifiers and what the machine has no use for give nothing.
        {"ShiftLeft", 0},
        {"ControlLeft", 0},
        {"ControlRight", 0},
        {"AltLeft", 0},
        {"MetaLeft", 0},
        {"", 0},
        {"Key", 0},
        {"Keya", 0},
        {"KeyAB", 0},
        {"Digit", 0},
        {"Digit10", 0},
        {"F0", 0},
        {"F25", 0},
        {"F1x", 0},
        {"Numpad", 0},
        {"Unidentified", 0},
    };
    for (const auto& [code, vk] : cases) EXPECT_EQ(VirtualKeyFromCode(code), vk) << code;
}

// Every place in the machine's key matrix can be reached from a standard PC keyboard's codes.
TEST(WebKeys, EveryMatrixPlaceHasAKey) {
    // Named keys are listed by hand; the letters and digits are generated below. A matrix place
    // that needs some other key makes the test fail until its code is added here.
    std::set<std::string> codes = {"Backspace",   "Enter",     "Space",        "ArrowLeft", "ArrowUp",
                                   "ArrowRight",  "ArrowDown", "Comma",        "Period",    "Slash",
                                   "Semicolon",   "Quote",     "Minus",        "Equal",     "Backquote",
                                   "BracketLeft", "Backslash", "BracketRight", "F1",        "F2",
                                   "F3",          "F4"};
    for (char c = 'A'; c <= 'Z'; ++c) codes.insert(std::string("Key") + c);
    for (char c = '0'; c <= '9'; ++c) codes.insert(std::string("Digit") + c);
    std::set<std::pair<int, int>> reached, places;
    for (const std::string& code : codes) {
        // Two steps: the virtual key picks a machine key code, and that code indexes KeyMapTable.
        // Codes without a matrix position are skipped, so they cannot add a false place.
        uint8_t vk = MachineKeyCodes[VirtualKeyFromCode(code)];
        if (HasMatrixPosition(vk)) reached.insert({KeyMapTable[vk].Column, KeyMapTable[vk].Mask});
    }
    for (const TKeyMapEntry& entry : KeyMapTable)
        if (entry.Mask != 0) places.insert({entry.Column, entry.Mask});
    // Comparing whole sets fails both when a place has no key and when a key lands on a place
    // absent from the table.
    EXPECT_EQ(reached, places);
}

} // namespace
} // namespace qel
