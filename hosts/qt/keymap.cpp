// SPDX-License-Identifier: MIT
#include "hosts/qt/keymap.h"

#include <array>

namespace qel {
namespace {

constexpr uint8_t KP = VkByQtKey;

// Windows virtual-key codes by Linux evdev key code, a standard 105-key PC keyboard.
constexpr std::array<uint8_t, 128> EvdevToVk = {
    // 0-15: -, Esc, 1-9, 0, minus, equals, Backspace, Tab
    0, 0x1B, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0xBD, 0xBB, 0x08, 0x09,
    // 16-31: Q W E R T Y U I O P [ ] Enter LeftCtrl A S
    0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0xDB, 0xDD, 0x0D, 0x11, 0x41, 0x53,
    // 32-47: D F G H J K L ; ' ` LeftShift \ Z X C V
    0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0xBA, 0xDE, 0xC0, 0x10, 0xDC, 0x5A, 0x58, 0x43, 0x56,
    // 48-63: B N M , . / RightShift KP* LeftAlt Space CapsLock F1 F2 F3 F4 F5
    0x42, 0x4E, 0x4D, 0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74,
    // 64-79: F6-F10 NumLock ScrollLock KP7 KP8 KP9 KP- KP4 KP5 KP6 KP+ KP1
    0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, KP, KP, KP, 0x6D, KP, KP, KP, 0x6B, KP,
    // 80-95: KP2 KP3 KP0 KP. - - 102nd F11 F12 - - - - - - -
    KP, KP, KP, KP, 0, 0, 0xE2, 0x7A, 0x7B, 0, 0, 0, 0, 0, 0, 0,
    // 96-111: KPEnter RightCtrl KP/ SysRq RightAlt - Home Up PageUp Left Right End Down PageDown Insert
    // Delete
    0x0D, 0x11, 0x6F, 0x2C, 0x12, 0, 0x24, 0x26, 0x21, 0x25, 0x27, 0x23, 0x28, 0x22, 0x2D, 0x2E,
    // 112-127: - - - - - - - Pause - - - - - LeftMeta RightMeta Compose
    0, 0, 0, 0, 0, 0, 0, 0x13, 0, 0, 0, 0, 0, 0x5B, 0x5C, 0x5D};

struct TQtKeyVk {
    int Key;
    uint8_t Vk;
};

// Qt keys outside the letter, digit and function-key ranges. The shifted digit symbols of the US layout
// name their digit key, for events that carry no scan code.
constexpr TQtKeyVk QtKeyToVk[] = {
    {Qt::Key_Backspace, 0x08},    {Qt::Key_Clear, 0x0C},      {Qt::Key_Tab, 0x09},
    {Qt::Key_Backtab, 0x09},      {Qt::Key_Return, 0x0D},     {Qt::Key_Enter, 0x0D},
    {Qt::Key_Shift, 0x10},        {Qt::Key_Control, 0x11},    {Qt::Key_Alt, 0x12},
    {Qt::Key_AltGr, 0x12},        {Qt::Key_Pause, 0x13},      {Qt::Key_CapsLock, 0x14},
    {Qt::Key_Escape, 0x1B},       {Qt::Key_Space, 0x20},      {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22},     {Qt::Key_End, 0x23},        {Qt::Key_Home, 0x24},
    {Qt::Key_Left, 0x25},         {Qt::Key_Up, 0x26},         {Qt::Key_Right, 0x27},
    {Qt::Key_Down, 0x28},         {Qt::Key_Select, 0x29},     {Qt::Key_Printer, 0x2A},
    {Qt::Key_Execute, 0x2B},      {Qt::Key_Print, 0x2C},      {Qt::Key_SysReq, 0x2C},
    {Qt::Key_Insert, 0x2D},       {Qt::Key_Delete, 0x2E},     {Qt::Key_Help, 0x2F},
    {Qt::Key_Meta, 0x5B},         {Qt::Key_Super_L, 0x5B},    {Qt::Key_Super_R, 0x5C},
    {Qt::Key_Menu, 0x5D},         {Qt::Key_NumLock, 0x90},    {Qt::Key_ScrollLock, 0x91},
    {Qt::Key_Semicolon, 0xBA},    {Qt::Key_Colon, 0xBA},      {Qt::Key_Equal, 0xBB},
    {Qt::Key_Plus, 0xBB},         {Qt::Key_Comma, 0xBC},      {Qt::Key_Less, 0xBC},
    {Qt::Key_Minus, 0xBD},        {Qt::Key_Underscore, 0xBD}, {Qt::Key_Period, 0xBE},
    {Qt::Key_Greater, 0xBE},      {Qt::Key_Slash, 0xBF},      {Qt::Key_Question, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0},    {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_BraceLeft, 0xDB},    {Qt::Key_Backslash, 0xDC},  {Qt::Key_Bar, 0xDC},
    {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},
    {Qt::Key_QuoteDbl, 0xDE},     {Qt::Key_Exclam, 0x31},     {Qt::Key_At, 0x32},
    {Qt::Key_NumberSign, 0x33},   {Qt::Key_Dollar, 0x34},     {Qt::Key_Percent, 0x35},
    {Qt::Key_AsciiCircum, 0x36},  {Qt::Key_Ampersand, 0x37},  {Qt::Key_Asterisk, 0x38},
    {Qt::Key_ParenLeft, 0x39},    {Qt::Key_ParenRight, 0x30},
};

} // namespace

uint8_t VirtualKeyFromScanCode(uint32_t scanCode) {
    uint32_t evdev = scanCode - 8;
    return scanCode >= 8 && evdev < EvdevToVk.size() ? EvdevToVk[evdev] : 0;
}

uint8_t VirtualKeyFromQtKey(int qtKey, bool keypad) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return uint8_t((keypad ? 0x60 : 0x30) + (qtKey - Qt::Key_0));
    if (keypad) {
        switch (qtKey) {
        case Qt::Key_Asterisk: return 0x6A;
        case Qt::Key_Plus: return 0x6B;
        case Qt::Key_Minus: return 0x6D;
        case Qt::Key_Period:
        case Qt::Key_Comma: return 0x6E;
        case Qt::Key_Slash: return 0x6F;
        default: break;
        }
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return uint8_t(0x41 + (qtKey - Qt::Key_A));
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return uint8_t(0x70 + (qtKey - Qt::Key_F1));
    for (const TQtKeyVk& entry : QtKeyToVk)
        if (entry.Key == qtKey) return entry.Vk;
    return 0;
}

uint8_t VirtualKeyFromEvent(uint32_t scanCode, int qtKey, bool keypad) {
    uint8_t vk = scanCode != 0 ? VirtualKeyFromScanCode(scanCode) : 0;
    if (vk == VkByQtKey) return VirtualKeyFromQtKey(qtKey, true);
    return vk != 0 ? vk : VirtualKeyFromQtKey(qtKey, keypad);
}

} // namespace qel
