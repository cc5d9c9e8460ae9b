// SPDX-License-Identifier: MIT
#include "shell/window/paste.h"

#include "shell/session.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace qel {

namespace {
constexpr uint8_t VkC = 0x43, VkV = 0x56, VkInsert = 0x2D, VkControl = 0x11, VkShift = 0x10;
constexpr int NoteMs = 4000;
} // namespace

// Decides without side effects what a key press means to the window. The order of the tests
// counts: each relies on the cases above it being gone.
TShortcut ShortcutFor(uint8_t virtualKey, Qt::KeyboardModifiers modifiers, bool autoRepeat, bool pasting) {
    bool ctrl = modifiers & Qt::ControlModifier, shift = modifiers & Qt::ShiftModifier;
    // Must come first, or the last Ctrl test would swallow the press of Ctrl itself.
    if (virtualKey == VkControl || virtualKey == VkShift) return TShortcut::None;
    // Without this, holding Ctrl+V would start a paste and the first repeat would cancel it.
    if (ctrl && (virtualKey == VkV || virtualKey == VkC || virtualKey == VkInsert) && autoRepeat)
        return TShortcut::Swallow;
    if (ctrl && virtualKey == VkV) return pasting ? TShortcut::CancelPaste : TShortcut::Paste;
    if (ctrl && (virtualKey == VkC || virtualKey == VkInsert)) return TShortcut::Copy;
    // Unlike Ctrl+V, a second Shift+Insert during a paste is ignored and does not cancel it.
    if (shift && !ctrl && virtualKey == VkInsert)
        return autoRepeat || pasting ? TShortcut::Swallow : TShortcut::Paste;
    if (pasting && virtualKey == VkEscape) return TShortcut::CancelPaste;
    if (ctrl) return TShortcut::Swallow;
    return TShortcut::None;
}

QString TPaste::Start(const QString& text, int64_t nowNs) {
    TKeyTimeline timeline;
    QByteArray utf8 = text.toUtf8();
    int skipped = TypeText(std::string_view(utf8.constData(), size_t(utf8.size())), PastePace, timeline);
    timeline.Sort();
    // Counted before the move below takes Keys away. Two entries make one key, so 10 entries are
    // reported as 5 keys.
    size_t typed = timeline.Keys.size() / 2;
    Player.Start(std::move(timeline.Keys), nowNs);
    QString note = QStringLiteral("Paste: %1 keys").arg(typed);
    if (skipped > 0) note += QStringLiteral(", %1 characters skipped (no key types them)").arg(skipped);
    if (typed > 0) note += QStringLiteral(" · Esc cancels");
    return note;
}

void CopyScreen(TMachine& m) { QGuiApplication::clipboard()->setText(QString::fromLatin1(ScreenText(m))); }

} // namespace qel
