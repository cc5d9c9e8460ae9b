// SPDX-License-Identifier: MIT
// Form1, the program's one window: the machine's picture stretched over the client area (Image2), the
// diagnostic display (Label1, Memo1), the pacing tick (Timer1), the caption update (Timer3) and the tape
// file dialog (OpenDialog1). The window is a host of the session (shell/session.h): it hands it keys and
// its clock, paints its frames, plays its samples and shows its dialogs, notes and menus; it keeps
// nothing of the machine's state.
// The form's names (Form1, Image2, Label1, Memo1, Timer1, Timer3, OpenDialog1) are the window's own.
#pragma once

#include "hosts/qt/audio.h"
#include "hosts/qt/keystate.h"
#include "hosts/qt/paste.h"
#include "machine/machine.h"
#include "shell/debug_text.h"
#include "shell/pacing.h"
#include "shell/session.h"
#include "shell/sound/stream.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QAction;
class QFileDialog;
class QLabel;
class QPlainTextEdit;
class QSettings;
class QTimer;

namespace qel {

class TPlayer;

// Image2: the current frame, scaled to the whole widget (the aspect ratio is not kept). Until the first
// frame it paints nothing, so the window's background shows.
class TImage2 : public QWidget {
    Q_OBJECT
  public:
    TImage2(const uint8_t* screenBitmap, QWidget* parent);
    // A frame has been drawn into the bitmap; the widget repaints only when it differs from the frame shown.
    void NewFrame();
    bool HasPicture() const { return Picture; }
    int Repaints() const { return RepaintCount; } // frames that differed from the one shown
    void SetKeepAspect(bool on);
    bool KeepAspect() const { return Aspect; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage Frame;                     // wraps the machine's ScreenBitmap, no copy
    QImage Shown;                     // the frame in the painter's native 32-bit format, made once
    std::vector<uint8_t> ShownBitmap; // the bitmap as it was when Shown was made
    bool Picture = false;
    bool Aspect = false;
    int RepaintCount = 0;
};

// OpenDialog1: the application's own open-file dialog for game files, modal.
QFileDialog* MakeOpenDialog1(QWidget* parent);
// The dialog that names the file a tape block is saved to: the same filter, modal.
QFileDialog* MakeSaveDialog(QWidget* parent);

class TDebuggerWindow;

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    // The images start-up copies into the machine (empty spans leave the images all zero).
    // settings: where the player's settings live (none: nothing is remembered between runs).
    TForm1(std::span<const uint8_t> font, std::span<const uint8_t> rom, QWidget* parent = nullptr,
           QSettings* settings = nullptr);
    ~TForm1() override;

    TImage2* Image2;
    QLabel* Label1;
    QPlainTextEdit* Memo1;
    QTimer* Timer1;
    QTimer* Timer3;
    TPlayer* Player;    // the menu, the shortcuts and the notes
    QString TapeFolder; // where OpenDialog1 opens: the folder of the last choice

    // What tests replace: the file choice (default: OpenDialog1, made for each choice so that no folder
    // is watched between loads), the error message box (default:
    // QMessageBox::critical) and the pacing clock (default: steady_clock).
    std::function<std::optional<std::string>()> TapeChooser;
    std::function<void(const QString&)> ShowError;
    std::function<int64_t()> Clock;
    // The file a saved tape block goes to (default: the save dialog in the last tape folder); nothing to
    // cancel.
    std::function<std::optional<std::string>(uint16_t first, uint16_t last)> SaveChooser;

    // The debugger (Ctrl+D; a context menu adds this action): made when first shown, beside the window.
    QAction* DebuggerAction;
    TDebuggerWindow* ShowDebugger();
    TDebuggerWindow* Debugger() { return DebuggerWindow.get(); }

    // The machine's sound (beep and speaker) goes to this stream from now on; before start-up. Without
    // one the window is silent. The volume and mute are the player's (its menu, shortcuts and settings).
    void AttachAudio(TAudioOutput& audio);

    // A game for the next tape load, taken instead of showing the dialog; false and a message box when
    // the file cannot be read. Its names (GAME.sym beside it) go to the debugger.
    bool QueueGame(const std::string& path);
    // The names of the game beside this file, for the debugger; a game without a symbol file has none.
    void LoadSymbols(const std::string& gamePath);

    TSession& Session() { return *S; }
    // The machine for the views (and tests); a change made through it by hand goes through EditMachine,
    // which starts the time-travel history afresh.
    TMachine& Machine() { return const_cast<TMachine&>(S->Machine()); }
    TMachine& EditMachine() { return S->Edit(); }
    const TPacing& Pacing() const { return S->Pacing(); }
    bool Started() const { return StartedUp; }
    // Start-up: shows the window with its caption and, once it has been painted, runs then (start-up's
    // messages and the command line's game come over a painted window, not an empty one). Recent games
    // whose files have gone are dropped from the list first, with a note.
    void ShowAtStartUp(std::function<void()> then);
    // A short note over the picture for a moment (speed, pause, snapshots, a queued game, paste progress).
    void ShowNote(const QString& text);
    // Every key is up (before a dialog takes the keyboard).
    void ReleaseKeys() {
        Keys.ReleaseAll();
        S->ReleaseAllKeys();
    }
    // The session's notes shown: pause and speed, games loaded or refused, tape errors, typing.
    void ShowSessionNotes();

    // The window's event handlers.
    void FormActivate();
    void FormKeyDown(uint16_t virtualKey);
    void Timer1Timer();
    void Timer3Timer();

    bool IsKeyDown(uint8_t virtualKey) const { return Keys.IsDown(virtualKey); }
    bool Pasting() const { return S->Typing(); }
    // The keys the machine sees this tick.
    const TVirtualKeys& KeysDown() const { return S->KeysApplied(); }

    void SetPacingTimer(bool enabled);
    void FrameReady(); // takes the picture when the renderer drew a new one
    void ShowDiagnostics(bool visible);
    void SetMatrixLines(std::span<const char> text);

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    std::optional<std::string> RunOpenDialog1();
    std::optional<std::string> RunSaveDialog();
    void HandleKey(QKeyEvent* event);
    void PlaceDiagnostics(); // Label1 and Memo1 inside the window
    bool HandleShortcut(QKeyEvent* event, uint8_t virtualKey);
    // The session waits for the window: a tape file to read or to write, or the debugger's break.
    void AnswerWait(TSessionWait wait);
    // The answers to the tape's stops, given within the tick: a file chosen and read, or written.
    std::string AnswerTapeLoad();
    std::string AnswerTapeSave(const TTapeSave& block);

    std::unique_ptr<TSession> S;
    TAudioOutput* Audio = nullptr;
    std::unique_ptr<TRingSink> Sink; // the session's samples to the audio stream's ring
    double FillError = 0;            // the ring's fill against its target, smoothed
    TKeyState Keys;                  // the host keys held
    std::array<char, 23> ShownMatrix{};
    bool StartedUp = false;
    bool ShownBreak = false;           // the debugger shows the session's break
    std::function<void()> StartUpThen; // waits for the window's first paint
    void RunStartUp();
    bool InTick = false;
    uint32_t ShownDraws = 0; // the renderer's FrameMemo.Draws when the picture was last taken
    std::unique_ptr<TDebuggerWindow> DebuggerWindow;
};

// Where the debugger window (its frame's size) opens: 8 pixels to the right of the form's frame, or to
// its left when it fits only there. Where neither side has room but the screen has, the form moves over
// to make it; else the debugger goes on the side with more room, kept on the screen.
struct TDebuggerPlace {
    QPoint Debugger;
    QPoint Form;
};
TDebuggerPlace PlaceDebugger(const QRect& form, QSize size, const QRect& screen);

// The window's first position: (1270, 280) as laid out when the whole window fits on the screen there,
// else centred on the screen.
QPoint InitialPosition(const QRect& screen, QSize outerSize);

} // namespace qel
