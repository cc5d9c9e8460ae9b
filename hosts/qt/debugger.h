// SPDX-License-Identifier: MIT
// The debugger window, beside Form1 (Ctrl+D): the registers and flags (editable while paused), INTE, the
// cycle and frame counters; the disassembly around PC with the game's symbols, the current line marked
// and a breakpoint toggled by a click in its first column; the source beside it when the game has a line
// map (GAME.map beside GAME.sym), with steps by source line and breakpoints on a line; the breakpoints
// and watchpoints by address, range, name or source line, for execution, reads or writes, listed with
// their hits to enable, disable or delete; a memory view and editor; the stack; the CRT controller's
// state and the key matrix; run, pause, step into (F11), step over (F10), step out (Shift+F11), run to
// cursor (Ctrl+F10) and step line.
//
// The window owns the machine's TDebugger and attaches it only while a breakpoint or a step needs it, so
// a machine without breakpoints runs the fast loop. Steps and runs go through Form1's ticks: a step sets
// its goal and resumes, and the tick that meets it pauses the machine again (TShellHost::BreakHit). The
// window is laid out to shrink (its parts scroll), so it fits a 1024 x 600 screen.
#pragma once

#include "machine/debug.h"
#include "shell/debug_text.h"

#include <QWidget>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace qel {

class TForm1;

// The debugger's first size on a screen (its available area) beside the machine's window of this frame
// size: what its parts ask for (900 x 640), narrowed to the room left beside the window so that it opens
// there (down to 480 wide, then it overlaps), never larger than the screen.
QSize DebuggerSizeFor(const QRect& screen, const QSize& formFrame);

class TDebuggerWindow : public QWidget {
    Q_OBJECT
  public:
    explicit TDebuggerWindow(TForm1& form, QWidget* parent = nullptr);
    ~TDebuggerWindow() override;

    TDebugger& Debugger() { return *D; }

    // Shows the machine as it is now.
    void Refresh();
    // A break: the machine has paused; shows where and why.
    void ShowBreak();

    void Run();
    void Pause();
    void StepInto();
    void StepOver();
    void StepOut();
    void RunToCursor();
    // Runs until PC stands at the start of another source line than the one it stands in (calls into code
    // without a line, such as the monitor's, run whole); without a line map, a step into.
    void StepLine();
    // Reverse debugging: one instruction back, back to the last stop of a breakpoint or watchpoint, and
    // the instruction that last wrote a byte.
    void StepBack();
    void BackToHit();
    void LastWrite();
    // Sets or clears the execution breakpoint at the address of a disassembly row.
    void ToggleBreakpointAtRow(int row);
    // The address a row of the disassembly shows.
    uint16_t RowAddress(int row) const;
    // Shows memory from an address, a register (PC, SP, BC, DE, HL) or a symbol; false, with the reason
    // in MemoryNote, when unknown.
    bool GoToMemory(const QString& where);
    // Writes hex bytes ("3E 05") or quoted text ("'HELLO'") at the memory view's address; false, with
    // the reason in MemoryNote and nothing written, for bad input or bytes that would go into ROM.
    bool WriteMemoryText(const QString& text);
    // The address of the line chosen in the disassembly (run to cursor goes there), if one is shown.
    std::optional<uint16_t> ChosenAddress() const { return Chosen; }

    // Adds breakpoints or watchpoints as typed: an address, a range FIRST-LAST or a name, then ,x
    // (execution, the default), ,r (reads), ,w (writes) or ,rw; or FILE:LINE (a source line of the line
    // map: execution at each place it put code). False, with the reason in PointNote, when it names none.
    bool AddPoint(const QString& text);
    // The breakpoint a row of the list shows: its Id.
    int PointRowId(int row) const;
    void SetPointEnabled(int row, bool enabled);
    void DeletePoint(int row);
    // Sets the execution breakpoints of a line of the source shown (1-based), or clears them when the
    // line has some; a line without code takes the next that has. False when no line map shows a file.
    bool ToggleBreakpointAtSourceLine(int line);
    // The file and line of the source shown (the line PC stands in), if any.
    QString SourceFileShown() const { return SourceShown; }
    int SourceLineShown() const { return SourceLineAtPc; }

    QSize sizeHint() const override;

    // The widgets, named for tests.
    std::array<QLineEdit*, 9> RegisterEdits{}; // A B C D E H L SP PC
    std::array<QCheckBox*, 6> FlagBoxes{};     // S Z AC P CY INTE
    QLabel* Counters = nullptr;
    QLabel* Status = nullptr;
    QTableWidget* Disassembly = nullptr;
    QLineEdit* MemoryAddress = nullptr;
    QLineEdit* MemoryInput = nullptr;
    QPlainTextEdit* MemoryView = nullptr;
    QLabel* MemoryNote = nullptr; // what was wrong with the last input of the memory fields
    QPlainTextEdit* Stack = nullptr;
    QPlainTextEdit* CrtState = nullptr;
    QPlainTextEdit* KeyMatrix = nullptr;
    QPushButton* RunButton = nullptr;
    QPushButton* PauseButton = nullptr;
    QLineEdit* PointInput = nullptr;
    QLabel* PointNote = nullptr; // what was wrong with the last point typed
    QTableWidget* Points = nullptr;
    QPlainTextEdit* Source = nullptr;
    QLabel* SourceTitle = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* MakeButtons();
    QWidget* MakePointsTab();
    QWidget* MakeSourceBox();
    void Resume();
    void ApplyRegisters();
    void FillDisassembly();
    void FillMemory();
    void FillPoints();
    void FillSource();
    bool MemoryRefused(const QString& why); // shows why and returns false
    bool PointRefused(const QString& why);
    bool AddLinePoint(const QString& file, int line);
    void DropLineStep(); // removes the stops a step by line set
    bool KnownStart(uint16_t address) const;
    const TSymbolNames* Symbols() const;

    TForm1& Form;
    TDebugger* D; // the session's
    uint16_t MemoryStart = 0;
    std::optional<uint16_t> Chosen; // the line the user chose, kept by address as the view follows PC
    QTimer* Follow = nullptr;       // runs only while the window is shown
    std::vector<bool> Seen;         // addresses PC has been seen at: instruction starts
    std::vector<int> LineStepIds;   // the stops of a step by line, not listed (in order: ids only grow)
    QString SourceShown;            // the map's name of the file shown
    QString SourcePath;             // where it was read from
    int SourceLineAtPc = 0;
    QStringList SourceLines; // the file shown, line by line
    QString SourceMarks;     // the breakpoints the source shows, to redraw when they change
};

} // namespace qel
