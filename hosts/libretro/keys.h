// SPDX-License-Identifier: MIT
// The frontend's keys and pad in the machine's terms. Keyboard keys come as RETROK_* codes and are named
// by the host's Windows virtual-key codes (shell/input.h), as the window names the PC's keys, so they go
// through the same key table and key latch as the desktop's. The RetroPad plays a game with the keys
// games use: the d-pad is the arrows, A and Start Enter, B the space bar, X Y L R the keys F1-F4.
#pragma once

#include <libretro.h>

#include <array>
#include <cstdint>

namespace qel {

// The host key of a RETROK_* code, 0 for a key that means nothing to the machine or the tick. A key that
// types a shifted sign names the key it lies on (US layout), as the window's table does.
constexpr std::array<uint8_t, RETROK_LAST> MakeRetroKeyTable() {
    std::array<uint8_t, RETROK_LAST> t{};
    for (int k = RETROK_0; k <= RETROK_9; ++k) t[size_t(k)] = uint8_t(0x30 + (k - RETROK_0));
    for (int k = RETROK_a; k <= RETROK_z; ++k) t[size_t(k)] = uint8_t(0x41 + (k - RETROK_a));
    for (int k = RETROK_KP0; k <= RETROK_KP9; ++k) t[size_t(k)] = uint8_t(0x60 + (k - RETROK_KP0));
    // The machine's F1-F4. F5 and above are the frontend's (state slots, screenshot, mute, mouse grab); the
    // window's controls there (diagnostic display, speed) are the core's options or the frontend's own.
    for (int k = RETROK_F1; k <= RETROK_F4; ++k) t[size_t(k)] = uint8_t(0x70 + (k - RETROK_F1));
    struct TPair {
        int Key;
        uint8_t Host;
    };
    constexpr TPair pairs[] = {
        {RETROK_BACKSPACE, 0x08},    {RETROK_TAB, 0x09},         {RETROK_CLEAR, 0x0C},
        {RETROK_RETURN, 0x0D},       {RETROK_PAUSE, 0x13},       {RETROK_ESCAPE, 0x1B},
        {RETROK_SPACE, 0x20},        {RETROK_EXCLAIM, 0x31},     {RETROK_QUOTEDBL, 0xDE},
        {RETROK_HASH, 0x33},         {RETROK_DOLLAR, 0x34},      {RETROK_AMPERSAND, 0x37},
        {RETROK_QUOTE, 0xDE},        {RETROK_LEFTPAREN, 0x39},   {RETROK_RIGHTPAREN, 0x30},
        {RETROK_ASTERISK, 0x38},     {RETROK_PLUS, 0xBB},        {RETROK_COMMA, 0xBC},
        {RETROK_MINUS, 0xBD},        {RETROK_PERIOD, 0xBE},      {RETROK_SLASH, 0xBF},
        {RETROK_COLON, 0xBA},        {RETROK_SEMICOLON, 0xBA},   {RETROK_LESS, 0xBC},
        {RETROK_EQUALS, 0xBB},       {RETROK_GREATER, 0xBE},     {RETROK_QUESTION, 0xBF},
        {RETROK_AT, 0x32},           {RETROK_LEFTBRACKET, 0xDB}, {RETROK_BACKSLASH, 0xDC},
        {RETROK_RIGHTBRACKET, 0xDD}, {RETROK_CARET, 0x36},       {RETROK_UNDERSCORE, 0xBD},
        {RETROK_BACKQUOTE, 0xC0},    {RETROK_LEFTBRACE, 0xDB},   {RETROK_BAR, 0xDC},
        {RETROK_RIGHTBRACE, 0xDD},   {RETROK_TILDE, 0xC0},       {RETROK_DELETE, 0x2E},
        {RETROK_KP_PERIOD, 0x6E},    {RETROK_KP_DIVIDE, 0x6F},   {RETROK_KP_MULTIPLY, 0x6A},
        {RETROK_KP_MINUS, 0x6D},     {RETROK_KP_PLUS, 0x6B},     {RETROK_KP_ENTER, 0x0D},
        {RETROK_UP, 0x26},           {RETROK_DOWN, 0x28},        {RETROK_RIGHT, 0x27},
        {RETROK_LEFT, 0x25},         {RETROK_INSERT, 0x2D},      {RETROK_HOME, 0x24},
        {RETROK_END, 0x23},          {RETROK_PAGEUP, 0x21},      {RETROK_PAGEDOWN, 0x22},
        {RETROK_NUMLOCK, 0x90},      {RETROK_CAPSLOCK, 0x14},    {RETROK_SCROLLOCK, 0x91},
        {RETROK_RSHIFT, 0x10},       {RETROK_LSHIFT, 0x10},      {RETROK_RCTRL, 0x11},
        {RETROK_LCTRL, 0x11},        {RETROK_RALT, 0x12},        {RETROK_LALT, 0x12},
        {RETROK_HELP, 0x2F},         {RETROK_PRINT, 0x2C},       {RETROK_SYSREQ, 0x2C},
        {RETROK_BREAK, 0x13},        {RETROK_OEM_102, 0xE2},
    };
    for (const TPair& p : pairs) t[size_t(p.Key)] = p.Host;
    return t;
}

inline constexpr std::array<uint8_t, RETROK_LAST> RetroKeyTable = MakeRetroKeyTable();

constexpr uint8_t HostKeyForRetroKey(unsigned retroKey) {
    return retroKey < RetroKeyTable.size() ? RetroKeyTable[retroKey] : 0;
}

// The RetroPad's buttons and the keys they press.
struct TPadKey {
    unsigned Button; // RETRO_DEVICE_ID_JOYPAD_*
    uint8_t HostKey;
    const char* Description;
};

inline constexpr TPadKey PadKeys[] = {
    {RETRO_DEVICE_ID_JOYPAD_UP, 0x26, "Up"},       {RETRO_DEVICE_ID_JOYPAD_DOWN, 0x28, "Down"},
    {RETRO_DEVICE_ID_JOYPAD_LEFT, 0x25, "Left"},   {RETRO_DEVICE_ID_JOYPAD_RIGHT, 0x27, "Right"},
    {RETRO_DEVICE_ID_JOYPAD_A, 0x0D, "Enter"},     {RETRO_DEVICE_ID_JOYPAD_B, 0x20, "Space"},
    {RETRO_DEVICE_ID_JOYPAD_X, 0x70, "F1"},        {RETRO_DEVICE_ID_JOYPAD_Y, 0x71, "F2"},
    {RETRO_DEVICE_ID_JOYPAD_L, 0x72, "F3"},        {RETRO_DEVICE_ID_JOYPAD_R, 0x73, "F4"},
    {RETRO_DEVICE_ID_JOYPAD_START, 0x0D, "Enter"},
};

} // namespace qel
