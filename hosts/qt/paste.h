// SPDX-License-Identifier: MIT
// The window's clipboard keys. Paste (Ctrl+V, Shift+Insert) types the clipboard's text into the machine
// through the session's typing engine (TSession::TypeText), at a pace the monitor takes without loss;
// Esc or a second Ctrl+V cancels it. Copy (Ctrl+C, Ctrl+Insert) puts the screen on the clipboard
// as text, as the headless runner's --text prints it. Keys pressed with Ctrl held are the window's
// own and never reach the machine.
#pragma once

#include "machine/machine.h"

#include <QString>
#include <QtCore/qnamespace.h>

#include <cstdint>

class QWidget;

namespace qel {

enum class TShortcut { None, Paste, Copy, CancelPaste, Swallow };

// What a key press means to the window (pasting: a paste is being typed): a shortcut, a key swallowed
// because Ctrl is held, or None for a key that goes to the machine.
TShortcut ShortcutFor(uint8_t virtualKey, Qt::KeyboardModifiers modifiers, bool autoRepeat, bool pasting);

// The screen as text, 30 lines of 78 characters (0x20-0x7E as ASCII, every other code a space, trailing
// spaces trimmed), put on the clipboard.
void CopyScreen(const TMachine& m);

} // namespace qel
