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
#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QAction;
class QPainter;
class QSettings;
class QTimer;

namespace qel {

class TPlayer;
class TGamepads;

// How the picture is drawn on the screen (the frame and screenshots are never changed): smooth scaling
// instead of sharp dots, and a CRT's look: dark gaps between the scan lines, a soft glow, a tube's curve.
struct TScreenLook {
    bool Smooth = false, ScanLines = false, Glow = false, Curvature = false;
    bool Any() const { return Smooth || ScanLines || Glow || Curvature; }
};

// Image2: the current frame, scaled to the whole widget (the aspect ratio is not kept). Until the first
// frame it paints nothing, so the window's background shows.
class TImage2 : public QWidget {
    Q_OBJECT
  public:
    explicit TImage2(QWidget* parent);
    // A frame (ScreenStride x ScreenHeight bytes of blue-green-red) to show: the widget repaints only the
    // band of scan lines that differs from the frame shown. Where the frame can differ from it only in
    // scan lines first to last (none when first > last), only they are compared; the first frame is
    // taken whole.
    void NewFrame(const uint8_t* bitmap) { NewFrame(bitmap, 0, ScreenHeight - 1); }
    void NewFrame(const uint8_t* bitmap, int first, int last);
    bool HasPicture() const { return Picture; }
    int Repaints() const { return RepaintCount; } // frames that differed from the one shown
    void SetKeepAspect(bool on);
    bool KeepAspect() const { return Aspect; }
    // Dark border: the scan lines above and below the machine's 30 rows of text (white in the machine's
    // frame) shown black, as the letterbox is; the frame itself (and so a screenshot) stays as it is.
    void SetDarkBorder(bool on);
    bool DarkBorder() const { return Dark; }
    void SetLook(const TScreenLook& look);
    const TScreenLook& Looks() const { return Look; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void PaintLook(QPainter& painter, const QRect& picture);
    TScreenLook Look;
    QImage Shown;                     // the frame in the painter's native 32-bit format, made once
    std::vector<uint8_t> ShownBitmap; // the bitmap as it was when Shown was made
    bool Picture = false;
    bool Aspect = false;
    bool Dark = false;
    int RepaintCount = 0;
};

// A label that draws its text in the machine's own characters (the character generator's first bank:
// 6 x 8 dots in a 6 x 10 cell, lit where a glyph's bit is clear), light on a see-through black, at the
// picture's 1x size: the diagnostic display (Label1, Memo1). text() stays the plain text.
class TMachineTextLabel : public QLabel {
    Q_OBJECT
  public:
    TMachineTextLabel(const QString& text, QWidget* parent, std::span<const uint8_t> font);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    static constexpr int CellWidth = 6, CellHeight = 10, GlyphLines = 8, Margin = 3;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::span<const uint8_t> Font;
};

class TFileDialog;

// OpenDialog1: the application's own open-file dialog for game files, modal.
TFileDialog* MakeOpenDialog1(QWidget* parent);
// The dialog that names the file a tape block is saved to: the same filter, modal.
TFileDialog* MakeSaveDialog(QWidget* parent);

class TDebuggerWindow;

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    // The images start-up copies into the machine (empty spans leave the images all zero).
    // settings: where the player's settings live (none: nothing is remembered between runs).
    TForm1(std::span<const uint8_t> font, std::span<const uint8_t> rom, QWidget* parent = nullptr,
           QSettings* settings = nullptr);
    ~TForm1() override;

    // The player's controls: the menu, the shortcuts, the notes and the settings.
    TPlayer& Player() { return *Controls; }
    // The picture (Image2).
    TImage2* Picture() { return Image2; }

    // What tests replace: the file choice of a tape load (default: OpenDialog1, made for each choice so
    // that no folder is watched between loads), the file a saved tape block goes to (default: the save
    // dialog in the last tape folder; nothing to cancel), the error message box (default:
    // QMessageBox::critical) and the pacing clock (default: steady_clock).
    void SetTapeChooser(std::function<std::optional<std::string>()> chooser) {
        TapeChooser = std::move(chooser);
    }
    void SetSaveChooser(std::function<std::optional<std::string>(uint16_t first, uint16_t last)> chooser) {
        SaveChooser = std::move(chooser);
    }
    void SetErrorBox(std::function<void(const QString&)> box) { ErrorBox = std::move(box); }
    void SetClock(std::function<int64_t()> clock) { PacingClock = std::move(clock); }
    void ShowError(const QString& text) { ErrorBox(text); }
    int64_t Clock() const { return PacingClock(); }

    // The debugger (Ctrl+D): made when first shown, beside the window.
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
    // Start-up without the window: the session starts, and the monitor's start-up ticks up to its
    // prompt (at most MaxBootTicks) run at once; then the ticks go on at the machine's pace.
    static constexpr int MaxBootTicks = 50;
    void BootAtOnce();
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
    // The tick and the caption's timer run (the pacing going on from now when they start) or stop.
    void SetRunning(bool run);
    void FrameReady();   // takes the picture when the renderer drew a new one
    void ShowFrameNow(); // takes the picture at once (a reset or a snapshot replaced the frame)
    void SetKeepAspect(bool on);
    void SetDarkBorder(bool on);
    // The clipboard keys' work (paste.h): types the clipboard's text (or cancels the paste being typed),
    // and puts the screen on the clipboard as text.
    void PasteClipboard();
    void CopyScreenText();
    void ShowDiagnostics(bool visible);
    // Gamepads (gamepad.h) from now on: polled at every tick; while one is plugged in the window does
    // not rest, so a button is taken at the next tick. Made once the first picture is up.
    void EnableGamepads();
    // The language changed: the caption's number and the open debugger in the new one.
    void Retranslate();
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
    std::optional<std::string> RunTapeDialog(TFileDialog& dialog);
    std::optional<std::string> RunSaveDialog();
    void HandleKey(QKeyEvent* event);
    void PlaceDiagnostics(); // Label1 and Memo1 inside the window
    void SizeDiagnostics();  // Label1 and Memo1 sized to their text, once
    bool DiagnosticsSized = false;
    bool HandleShortcut(QKeyEvent* event, uint8_t virtualKey);
    // The session waits for the window: a tape file to read or to write, or the debugger's break.
    // The tick timer's interval: one tick, or the ticks the session lets pass too.
    void Rest(int ticks, int64_t nextTickNs = 0);
    void AnswerWait(TSessionWait wait);
    // The answers to the tape's stops, given within the tick: a file chosen and read, or written.
    std::string AnswerTapeLoad();
    std::string AnswerTapeSave(const TTapeSave& block);

    std::unique_ptr<TSession> S;
    // The form's parts, each also named as an object (Image2, Label1, …) for tests to find.
    TImage2* Image2;
    TMachineTextLabel* Label1;
    TMachineTextLabel* Memo1; // the key matrix, eight lines
    QTimer* Timer1;
    QTimer* Timer3;
    TPlayer* Controls;
    std::function<std::optional<std::string>()> TapeChooser;
    std::function<std::optional<std::string>(uint16_t first, uint16_t last)> SaveChooser;
    std::function<void(const QString&)> ErrorBox;
    std::function<int64_t()> PacingClock;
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
    bool SoundLostShown = false; // the note says the sound is lost
    void ShowSoundState();
    // The rewind's note, counted here from the ticks gone back and shown at once and every tenth of a
    // second while the keys are held.
    static constexpr int RewindNoteTicks = 5;
    int RewoundTicks = 0;
    void ShowRewindNote();
    static QString Worded(const TNote& note); // in the window's language
    uint32_t ShownDraws = 0; // the renderer's FrameMemo.Draws when the picture was last taken
    bool ShownLive = false;  // the picture shown is the live machine's, the frame of draw ShownDraws
    std::unique_ptr<TDebuggerWindow> DebuggerWindow;
    std::unique_ptr<TGamepads> Pads;
    void PollGamepads();
};

// Whether the screen's text (TSession::ScreenText) has the monitor's prompt: a line of ">" alone.
bool ShowsPrompt(const std::string& screen);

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
