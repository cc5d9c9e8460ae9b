// SPDX-License-Identifier: MIT
// The debugger window, beside Form1 (Ctrl+D): the registers and flags (editable while paused), INTE, the
// cycle and frame counters; the disassembly around PC with the game's symbols, the current line marked
// and a breakpoint toggled by a click in its first column; a memory view and editor; the stack; the CRT
// controller's state and the key matrix; run, pause, step into (F11), step over (F10), step out
// (Shift+F11) and run to cursor (Ctrl+F10).
//
// The window owns the machine's TDebugger and attaches it only while a breakpoint or a step needs it, so
// a machine without breakpoints runs the fast loop. Steps and runs go through Form1's ticks: a step sets
// its goal and resumes, and the tick that meets it pauses the machine again (TShellHost::BreakHit).
#pragma once

#include "machine/debug.h"
#include "shell/debug_text.h"

#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace qel {

class TForm1;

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

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void Resume();
    void ApplyRegisters();
    void FillDisassembly();
    void FillMemory();
    bool MemoryRefused(const QString& why); // shows why and returns false
    const TSymbolNames* Symbols() const;

    TForm1& Form;
    TDebugger* D; // the session's
    uint16_t MemoryStart = 0;
    std::optional<uint16_t> Chosen; // the line the user chose, kept by address as the view follows PC
    QTimer* Follow = nullptr;       // runs only while the window is shown
};

} // namespace qel
