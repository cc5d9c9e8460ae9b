// SPDX-License-Identifier: MIT
#include "hosts/qt/paste.h"

#include "shell/session.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace qel {

namespace {
constexpr uint8_t VkC = 0x43, VkV = 0x56, VkInsert = 0x2D, VkControl = 0x11, VkShift = 0x10;
} // namespace

TShortcut ShortcutFor(uint8_t virtualKey, Qt::KeyboardModifiers modifiers, bool autoRepeat, bool pasting) {
    bool ctrl = modifiers & Qt::ControlModifier, shift = modifiers & Qt::ShiftModifier;
    // Ctrl and Shift go to the machine; without this test the last Ctrl rule would swallow them.
    if (virtualKey == VkControl || virtualKey == VkShift) return TShortcut::None;
    // This must come before the paste test, or holding Ctrl+V would start a paste and its first
    // repeat would cancel it.
    if (ctrl && (virtualKey == VkV || virtualKey == VkC || virtualKey == VkInsert) && autoRepeat)
        return TShortcut::Swallow;
    if (ctrl && virtualKey == VkV) return pasting ? TShortcut::CancelPaste : TShortcut::Paste;
    if (ctrl && (virtualKey == VkC || virtualKey == VkInsert)) return TShortcut::Copy;
    // While pasting, Shift+Insert is swallowed, where Ctrl+V cancels.
    if (shift && !ctrl && virtualKey == VkInsert)
        return autoRepeat || pasting ? TShortcut::Swallow : TShortcut::Paste;
    if (pasting && virtualKey == VkEscape) return TShortcut::CancelPaste;
    // This comes after the shortcuts and the Esc test, so Ctrl+Esc still cancels a paste.
    if (ctrl) return TShortcut::Swallow;
    return TShortcut::None;
}

void CopyScreen(const TMachine& m) {
    QGuiApplication::clipboard()->setText(QString::fromLatin1(ScreenText(m)));
}

} // namespace qel
