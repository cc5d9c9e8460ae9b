// SPDX-License-Identifier: MIT
#include "hosts/qt/debugger.h"

#include "hosts/qt/form1.h"
#include "hosts/qt/player.h"
#include "machine/bus.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qel {
namespace {

// Shows the machine's registers, code, memory, stack, keys and CRT state in one window, and lets
// the user edit, step and set breakpoints. The window keeps no copy of the machine: Refresh reads
// it afresh, and D points at the debugger state inside the form's session. A stepping command sets
// up its stop condition in D and then calls Resume, which lets the session run; the machine does
// not execute inside the button's handler. Changes to D are followed by the session's
// DebuggerChanged. Register and flag edits need a paused session, so pausing comes before Refresh,
// which unlocks the fields.
constexpr int DisassemblyRows = 24;
// The most lines shown above PC. There are fewer when StartBefore finds no start that fits, and
// then PC is on the first row.
constexpr int RowsBeforePc = 6;
constexpr int MemoryLines = 16;
// The order is shared by index with RegisterEdits, the byte pointers in ApplyRegisters and the
// values in Refresh: 0 to 6 are bytes, 7 is SP and 8 is PC. A change here has to be made in all of
// them.
const char* const RegisterNames[] = {"A", "B", "C", "D", "E", "H", "L", "SP", "PC"};
const char* const FlagNames[] = {"S", "Z", "AC", "P", "CY", "INTE"};

QString Hex(unsigned v, int digits) {
    return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
}

// Indexes 0 to 4 match FlagNames. INTE, at index 5, is a separate field of the CPU state, which is
// why FlagOf and SetFlagOf treat it apart.
constexpr TFlag Flags[] = {TFlag::S, TFlag::Z, TFlag::AC, TFlag::P, TFlag::CY}; // then INTE

bool FlagOf(const TCpuState& c, int i) { return i < 5 ? GetFlag(c, Flags[i]) != 0 : c.INTE != 0; }

void SetFlagOf(TCpuState& c, int i, bool on) {
    if (i < 5)
        SetFlag(c, Flags[i], on);
    else
        c.INTE = on ? 1 : 0;
}

// A start before PC from which the instructions run into PC exactly, so that the lines before PC show the
// code as it was most likely laid out; PC itself when none does.
uint16_t StartBefore(const TMachine& m, uint16_t pc, int lines) {
    // An 8080 instruction has at most three bytes, so six lines need at most 18 bytes. The
    // farthest start is tried first, and one is taken when it gives five or six whole
    // instructions. With one-byte instructions all the way before PC 0100, starts 18 to 7 bytes
    // back give too many lines, and 6 back gives 00FA.
    for (int back = lines * 3; back > 0; --back) {
        uint16_t a = uint16_t(pc - back);
        int count = 0;
        // Decoding that steps over PC ends the loop: the 16-bit difference wraps to a large number
        // (PC 0100, a 0101 gives FFFF), which exceeds back. The same arithmetic lets the search
        // run backwards through 0000.
        while (a != pc && uint16_t(pc - a) <= back) {
            a = uint16_t(a + InstructionBytes(PeekMemory(m, a)));
            ++count;
        }
        if (a == pc && count <= lines && count >= lines - 1) return uint16_t(pc - back);
    }
    return pc;
}

QString CrtText(const TCrtState& c) {
    // FF in CrtCommand stands for no command and is shown as a word, not as a number.
    QString command = c.CrtCommand == 0xFF ? TDebuggerWindow::tr("none") : Hex(c.CrtCommand, 2);
    return TDebuggerWindow::tr("characters/row %1  rows %2  lines/row %3\n"
                               "underline line %4  cursor format %5\n"
                               "cursor column %6  row %7\n"
                               "command %8  parameters %9  reads %10\n"
                               "IE %11  IR %12  LP %13  IC %14  VE %15")
        .arg(c.CharsPerRow)
        .arg(c.RowsPerFrame)
        .arg(c.LinesPerRow)
        .arg(c.UnderlinePlacement)
        .arg(c.CursorFormat)
        .arg(c.CursorColumn)
        .arg(c.CursorRow)
        .arg(command)
        .arg(c.CrtParameterCount)
        .arg(c.CrtReadCount)
        .arg(int(c.InterruptEnable))
        .arg(int(c.InterruptRequest))
        .arg(int(c.LightPen))
        .arg(int(c.ImproperCommand))
        .arg(int(c.VideoEnable));
}

// Whether a word on the stack is taken for an address, so that a name may be shown for it. A value of
// 100H and above is; a smaller one only when it is a return address (a CALL or an RST just before it),
// since below 100H the names are mostly numbers (key codes, characters, counts) rather than places.
bool NamesAnAddress(const TMachine& m, uint16_t w) {
    if (w >= 0x100) return true;
    // The masks pick out the conditional calls (C4, CC, D4 up to FC) and, below, the eight RST
    // codes (C7, CF up to FF). For the word 0005, a CD at 0002 makes it a return address. The
    // tests on w keep the look back from wrapping below address 0.
    bool afterCall =
        w >= 3 && (PeekMemory(m, uint16_t(w - 3)) == 0xCD || (PeekMemory(m, uint16_t(w - 3)) & 0xC7) == 0xC4);
    bool afterRst = w >= 1 && (PeekMemory(m, uint16_t(w - 1)) & 0xC7) == 0xC7;
    return afterCall || afterRst;
}

} // namespace

// Builds the widgets, connects them, lays them out and fills them, in that order. The form has to
// outlive this window, since Form is a reference into it and D a pointer into its session.
TDebuggerWindow::TDebuggerWindow(TForm1& form, QWidget* parent)
    : QWidget(parent, Qt::Window), Form(form), D(&form.Session().Debugger()) {
    setWindowTitle(tr("QEL debugger"));
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFont(fixed);

    auto* registers = new QGroupBox(tr("Registers"), this);
    auto* grid = new QGridLayout(registers);
    for (int i = 0; i < 9; ++i) {
        auto* edit = new QLineEdit(registers);
        // The register's name is also the field's object name, by which Qt can find the widget
        // among the window's children.
        edit->setObjectName(QString::fromLatin1(RegisterNames[i]));
        // Two digits for a byte and four for SP and PC, so that what is typed always fits the
        // register it is meant for.
        edit->setMaxLength(i < 7 ? 2 : 4);
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("FFFF__")) + 8);
        // The signal comes on Return and also when the field loses the focus, so it can arrive
        // with nothing typed; ApplyRegisters tells the difference by the modified mark.
        connect(edit, &QLineEdit::editingFinished, this, &TDebuggerWindow::ApplyRegisters);
        grid->addWidget(new QLabel(QString::fromLatin1(RegisterNames[i]), registers), 0, i);
        grid->addWidget(edit, 1, i);
        RegisterEdits[size_t(i)] = edit;
    }
    for (int i = 0; i < 6; ++i) {
        auto* box = new QCheckBox(QString::fromLatin1(FlagNames[i]), registers);
        // clicked comes from the user alone. toggled would also answer the setChecked calls in
        // Refresh and send the machine's own flags back through ApplyRegisters.
        connect(box, &QCheckBox::clicked, this, &TDebuggerWindow::ApplyRegisters);
        grid->addWidget(box, 2, i);
        FlagBoxes[size_t(i)] = box;
    }
    Counters = new QLabel(registers);
    grid->addWidget(Counters, 3, 0, 1, 9);

    Disassembly = new QTableWidget(DisassemblyRows, 3, this);
    Disassembly->setHorizontalHeaderLabels({QStringLiteral("●"), tr("Address"), tr("Instruction")});
    Disassembly->verticalHeader()->hide();
    Disassembly->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Disassembly->setSelectionBehavior(QAbstractItemView::SelectRows);
    Disassembly->setSelectionMode(QAbstractItemView::SingleSelection);
    Disassembly->horizontalHeader()->setStretchLastSection(true);
    Disassembly->setColumnWidth(0, 24);
    Disassembly->setColumnWidth(1, 150);
    Disassembly->verticalHeader()->setDefaultSectionSize(Disassembly->fontMetrics().height() + 2);
    Disassembly->setMinimumWidth(420);
    // A click in the first column sets or clears a breakpoint; one in the other columns just
    // chooses the line for RunToCursor.
    connect(Disassembly, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == 0) ToggleBreakpointAtRow(row);
    });
    // The line chosen is remembered by its address: the rows move as the view follows PC.
    connect(Disassembly, &QTableWidget::currentCellChanged, this, [this](int row) {
        // A row of -1 means that no cell is current any more, and it leaves Chosen as it was.
        if (row >= 0) Chosen = RowAddress(row);
    });

    auto makeText = [this](int lines) {
        auto* text = new QPlainTextEdit(this);
        text->setReadOnly(true);
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        // Room for the given number of text lines, with 12 pixels for the frame and margins.
        text->setMinimumHeight(text->fontMetrics().height() * lines + 12);
        return text;
    };
    MemoryAddress = new QLineEdit(this);
    MemoryAddress->setPlaceholderText(tr("go to: address, register or name"));
    connect(MemoryAddress, &QLineEdit::returnPressed, this, [this] { GoToMemory(MemoryAddress->text()); });
    MemoryInput = new QLineEdit(this);
    MemoryInput->setPlaceholderText(tr("write here: 3E 05 or 'TEXT'"));
    connect(MemoryInput, &QLineEdit::returnPressed, this, [this] {
        if (WriteMemoryText(MemoryInput->text())) MemoryInput->clear(); // a refused input stays to mend
    });
    MemoryNote = new QLabel(this);
    MemoryNote->setWordWrap(true);
    MemoryNote->hide();
    MemoryView = makeText(MemoryLines);
    // A memory line has 72 characters: 6 for the address and colon, 49 for the bytes with the gap
    // in the middle, a space and 16 characters of text. 76 leaves some to spare.
    MemoryView->setMinimumWidth(MemoryView->fontMetrics().horizontalAdvance(QString(76, QLatin1Char('0'))));
    Stack = makeText(8);
    CrtState = makeText(5);
    KeyMatrix = makeText(8);

    Status = new QLabel(this);
    RunButton = new QPushButton(tr("Run"), this);
    PauseButton = new QPushButton(tr("Pause"), this);
    auto* into = new QPushButton(tr("Step into (F11)"), this);
    auto* over = new QPushButton(tr("Step over (F10)"), this);
    auto* out = new QPushButton(tr("Step out (Shift+F11)"), this);
    auto* cursor = new QPushButton(tr("Run to cursor (Ctrl+F10)"), this);
    auto* back = new QPushButton(tr("Step back (Ctrl+F11)"), this);
    auto* backToHit = new QPushButton(tr("Back to hit"), this);
    auto* lastWrite = new QPushButton(tr("Last write…"), this);
    connect(back, &QPushButton::clicked, this, &TDebuggerWindow::StepBack);
    connect(backToHit, &QPushButton::clicked, this, &TDebuggerWindow::BackToHit);
    connect(lastWrite, &QPushButton::clicked, this, &TDebuggerWindow::LastWrite);
    connect(RunButton, &QPushButton::clicked, this, &TDebuggerWindow::Run);
    connect(PauseButton, &QPushButton::clicked, this, &TDebuggerWindow::Pause);
    connect(into, &QPushButton::clicked, this, &TDebuggerWindow::StepInto);
    connect(over, &QPushButton::clicked, this, &TDebuggerWindow::StepOver);
    connect(out, &QPushButton::clicked, this, &TDebuggerWindow::StepOut);
    connect(cursor, &QPushButton::clicked, this, &TDebuggerWindow::RunToCursor);
    // The shortcuts belong to this window and work while it is the active one, so F10 can step
    // here though it opens the menu in the main window.
    auto shortcut = [this](QKeySequence keys, void (TDebuggerWindow::*slot)()) {
        auto* s = new QShortcut(keys, this);
        connect(s, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::Key_F11), &TDebuggerWindow::StepInto);
    shortcut(QKeySequence(Qt::Key_F10), &TDebuggerWindow::StepOver);
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F11), &TDebuggerWindow::StepOut);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F10), &TDebuggerWindow::RunToCursor);
    shortcut(QKeySequence(Qt::Key_F9), &TDebuggerWindow::Run);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F11), &TDebuggerWindow::StepBack);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {RunButton, PauseButton, into, over, out, cursor, back, backToHit, lastWrite})
        buttons->addWidget(b);
    buttons->addStretch();

    // Puts one widget in a titled frame. The memory box below is built by hand because it holds
    // two fields, a note and the view.
    auto group = [this](const QString& title, QWidget* inside) {
        auto* box = new QGroupBox(title, this);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(inside);
        return box;
    };
    auto* memoryBox = new QGroupBox(tr("Memory"), this);
    auto* memoryLayout = new QVBoxLayout(memoryBox);
    memoryLayout->setContentsMargins(4, 4, 4, 4);
    auto* memoryFields = new QHBoxLayout;
    memoryFields->addWidget(MemoryAddress);
    memoryFields->addWidget(MemoryInput);
    memoryLayout->addLayout(memoryFields);
    memoryLayout->addWidget(MemoryNote);
    memoryLayout->addWidget(MemoryView);

    auto* left = new QVBoxLayout;
    left->addWidget(registers);
    left->addWidget(group(tr("Disassembly"), Disassembly), 1);
    auto* right = new QGridLayout;
    right->addWidget(memoryBox, 0, 0, 1, 2);
    right->addWidget(group(tr("Stack"), Stack), 1, 0);
    right->addWidget(group(tr("Key matrix"), KeyMatrix), 1, 1);
    right->addWidget(group(tr("CRT controller"), CrtState), 2, 0, 1, 2);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(Status);
    layout->addLayout(columns, 1);

    // While the machine runs, the counters and registers follow it a few times a second.
    Follow = new QTimer(this);
    // Four times a second. A paused machine is not polled; the commands that change it call
    // Refresh themselves.
    Follow->setInterval(250);
    connect(Follow, &QTimer::timeout, this, [this] {
        if (isVisible() && !Form.Session().Paused()) Refresh();
    });
    // Has to come last, because it writes to nearly all the widgets made above.
    Refresh();
}

void TDebuggerWindow::showEvent(QShowEvent* event) {
    Follow->start();
    QWidget::showEvent(event);
}

void TDebuggerWindow::hideEvent(QHideEvent* event) {
    Follow->stop(); // a hidden debugger wakes nothing
    QWidget::hideEvent(event);
}

TDebuggerWindow::~TDebuggerWindow() = default;

// Maps an address to its name. The map belongs to the session and is asked for at each use, so the
// window holds no pointer to it between calls.
const TSymbolNames* TDebuggerWindow::Symbols() const { return &Form.Session().Symbols().Names; }

// The common end of Run and the stepping commands. The session is told of the changed debugger
// state before it continues, so that it does not start with the old stop condition.
void TDebuggerWindow::Resume() {
    Form.Session().DebuggerChanged();
    Form.Session().Continue(Form.Clock());
    Form.Session().TakeNotes(); // worded by the player
    Status->setText(tr("Running"));
    Form.Player().PauseChanged();
}

void TDebuggerWindow::Run() {
    // Drops a step still waiting for its stop, which would otherwise end this free run early.
    CancelStep(*D);
    Resume();
}

void TDebuggerWindow::Pause() {
    // The session is paused first, since Refresh at the end reads Paused to unlock the fields and
    // switch the buttons. Cancelling the step keeps it from stopping a later run.
    Form.Session().SetPaused(true, Form.Clock());
    Form.Session().TakeNotes();
    CancelStep(*D);
    Form.Session().DebuggerChanged();
    Status->setText(tr("Paused"));
    Form.Player().PauseChanged();
    Refresh();
}

void TDebuggerWindow::StepInto() {
    // The qel:: is needed: inside the class the plain name finds this method, not the function
    // that sets up the step.
    qel::StepInto(*D, Form.Machine());
    Resume();
}

void TDebuggerWindow::StepOver() {
    qel::StepOver(*D, Form.Machine());
    Resume();
}

void TDebuggerWindow::StepOut() {
    qel::StepOut(*D, Form.Machine());
    Resume();
}

void TDebuggerWindow::RunToCursor() {
    // Chosen is empty when no line was picked or when the picked one has left the view (see
    // FillDisassembly). The command then does nothing.
    if (!Chosen || Disassembly->currentRow() < 0) return;
    qel::RunTo(*D, Form.Machine(), *Chosen);
    Resume();
}

void TDebuggerWindow::StepBack() {
    // Goes back by one instruction through the session's kept past. When that fails, the view is
    // left as it is and the status line says why.
    if (!Form.Session().StepBack(1, Form.Clock())) {
        Status->setText(tr("Nothing earlier is kept"));
        return;
    }
    Form.Session().TakeNotes();
    Form.Player().PauseChanged();
    // Read after the step, so it is the PC gone back to. The text is set before Refresh, which
    // keeps it while the session is paused.
    Status->setText(tr("One instruction back, at %1").arg(Hex(Form.Machine().Cpu.PC, 4)));
    Form.FrameReady();
    Refresh();
}

void TDebuggerWindow::BackToHit() {
    if (!Form.Session().RunBackToHit(Form.Clock())) {
        Status->setText(tr("No breakpoint or watchpoint was met in the time kept"));
        return;
    }
    Form.Session().TakeNotes();
    Form.Player().PauseChanged();
    // Words the hit found in D->Hit and refreshes the window as well, so no separate Refresh is
    // needed here.
    ShowBreak();
    Form.FrameReady();
}

void TDebuggerWindow::LastWrite() {
    bool ok = false;
    QString text = QInputDialog::getText(this, tr("Last write"), tr("Address (hex or a name):"),
                                         QLineEdit::Normal, QString(), &ok);
    if (!ok) return;
    // Takes hex or a symbol's name. Cancelling the dialog has already returned, while an empty
    // entry comes this far and is left to ParseAddress.
    std::optional<uint16_t> address = ParseAddress(text.trimmed().toStdString(), &Form.Session().Symbols());
    if (!address) {
        Status->setText(tr("Not an address or a known name: %1").arg(text));
        return;
    }
    // A question about the past that leaves the shown machine where it is: the answer goes to the
    // status line and nothing is refreshed.
    std::optional<TPastHit> hit = Form.Session().LastWrite(*address);
    if (!hit) {
        Status->setText(tr("%1 was not written in the time kept").arg(Hex(*address, 4)));
        return;
    }
    Status->setText(tr("%1 was last written by the instruction at %2, tick %3; before it: %4")
                        .arg(Hex(*address, 4), Hex(hit->Hit.Pc, 4))
                        .arg(qulonglong(hit->Tick))
                        .arg(QString::fromStdString(FormatRegisters(hit->Before))));
}

// Tells why the machine stopped, from D->Hit, then redraws the window. For a watchpoint, Address
// is the memory touched and Pc the instruction that touched it; a breakpoint needs just Address.
void TDebuggerWindow::ShowBreak() {
    const TBreakHit& hit = D->Hit;
    QString where = Hex(hit.Address, 4);
    auto name = Symbols()->find(hit.Address);
    if (name != Symbols()->end()) where += QStringLiteral(" (%1)").arg(QString::fromStdString(name->second));
    switch (hit.Kind) {
    case TBreakKind::Execute: Status->setText(tr("Breakpoint %1 at %2").arg(hit.Id).arg(where)); break;
    case TBreakKind::Read:
        Status->setText(
            tr("Watchpoint %1: read of %2 by the instruction at %3").arg(hit.Id).arg(where, Hex(hit.Pc, 4)));
        break;
    case TBreakKind::Write:
        Status->setText(
            tr("Watchpoint %1: write to %2 by the instruction at %3").arg(hit.Id).arg(where, Hex(hit.Pc, 4)));
        break;
    // A finished step or count has no number to name, so the machine's present PC is shown instead
    // of the hit's address.
    case TBreakKind::Step:
    case TBreakKind::Count: Status->setText(tr("Stopped at %1").arg(Hex(Form.Machine().Cpu.PC, 4))); break;
    }
    Form.Session().DebuggerChanged();
    Refresh();
}

uint16_t TDebuggerWindow::RowAddress(int row) const {
    // The address is kept as a number in the item's user data by FillDisassembly, so it need not
    // be read back from the shown text. A row not yet filled gives 0.
    QTableWidgetItem* item = Disassembly->item(row, 1);
    return item ? uint16_t(item->data(Qt::UserRole).toUInt()) : 0;
}

void TDebuggerWindow::ToggleBreakpointAtRow(int row) {
    if (row < 0 || row >= Disassembly->rowCount()) return;
    ToggleExecutionBreakpoint(*D, RowAddress(row));
    Form.Session().DebuggerChanged();
    // Only the marks can have changed, so the other views are not redrawn.
    FillDisassembly();
}

void TDebuggerWindow::ApplyRegisters() {
    TCpuState& c = Form.EditMachine().Cpu;
    // In the order of RegisterNames; SP and PC are 16-bit and handled by index below.
    uint8_t* bytes[] = {&c.A, &c.B, &c.C, &c.D, &c.E, &c.H, &c.L};
    // Only a paused machine takes edits, and only the fields the user changed.
    for (int i = 0; i < 9 && Form.Session().Paused(); ++i) {
        QLineEdit* edit = RegisterEdits[size_t(i)];
        if (!edit->isModified()) continue;
        // Cleared before the text is read, so that text which is no hex number is dropped: the
        // Refresh at the end then puts the register's value back in the field.
        edit->setModified(false);
        bool ok = false;
        unsigned v = edit->text().toUInt(&ok, 16);
        if (!ok) continue;
        if (i < 7)
            *bytes[i] = uint8_t(v);
        else if (i == 7)
            c.SP = uint16_t(v);
        else if (c.PC != uint16_t(v)) {
            // Reached when PC really moves; typing the same address again leaves TrapServed as it
            // was.
            c.PC = uint16_t(v);
            Form.Machine().TrapServed = false;
        }
    }
    // All six flags are written whichever field was edited. The untouched boxes still show what
    // Refresh read from the paused machine, so they write back the same values.
    for (int i = 0; i < 6 && Form.Session().Paused(); ++i) SetFlagOf(c, i, FlagBoxes[size_t(i)]->isChecked());
    Refresh();
}

void TDebuggerWindow::FillDisassembly() {
    const TMachine& m = Form.Machine();
    uint16_t pc = m.Cpu.PC;
    // With six one-byte instructions before PC 0100 the list starts at 00FA, PC is on the seventh
    // row, and the other rows follow from there.
    uint16_t a = StartBefore(m, pc, RowsBeforePc);
    QColor current = palette().color(QPalette::Highlight).lighter(160);
    int chosenRow = -1;
    for (int row = 0; row < DisassemblyRows; ++row) {
        TInstructionText t = DisassembleAt(m, a, Symbols());
        QString label;
        if (auto name = Symbols()->find(a); name != Symbols()->end())
            label = QString::fromStdString(name->second) + QLatin1Char(':');
        // New items are made at every fill. The table owns them and deletes the old one when
        // setItem replaces it.
        auto* mark = new QTableWidgetItem(ExecutionBreakpointAt(*D, a) ? QStringLiteral("●") : QString());
        mark->setForeground(Qt::red);
        auto* address = new QTableWidgetItem((a == pc ? QStringLiteral("▶ ") : QStringLiteral("  ")) +
                                             Hex(a, 4) + QLatin1Char(' ') + QString::fromStdString(t.Bytes));
        address->setData(Qt::UserRole, unsigned(a));
        auto* text = new QTableWidgetItem((label.isEmpty() ? QString() : label + QLatin1Char(' ')) +
                                          QString::fromStdString(t.Text));
        for (QTableWidgetItem* item : {mark, address, text})
            if (a == pc) item->setBackground(current);
        Disassembly->setItem(row, 0, mark);
        Disassembly->setItem(row, 1, address);
        Disassembly->setItem(row, 2, text);
        // An empty Chosen equals no address, so chosenRow stays -1 when nothing was picked.
        if (Chosen == a) chosenRow = row;
        // Each row starts where the last instruction ended; the sum wraps from FFFF to 0000.
        a = uint16_t(a + t.Length);
    }
    // The chosen line stays chosen where it now shows; off the view, the choice is dropped.
    QSignalBlocker quiet(Disassembly);
    // The signals are blocked meanwhile, so that moving the current cell does not run the handler
    // that sets Chosen. Column 1 is used when no column was current.
    if (chosenRow >= 0) {
        Disassembly->setCurrentCell(chosenRow,
                                    Disassembly->currentColumn() < 0 ? 1 : Disassembly->currentColumn());
    } else {
        Chosen.reset();
        Disassembly->setCurrentCell(-1, -1);
    }
}

void TDebuggerWindow::FillMemory() {
    const TMachine& m = Form.Machine();
    QString text;
    for (int line = 0; line < MemoryLines; ++line) {
        // Sixteen lines of 16 bytes, 256 in all. Addresses wrap: from FFF8 the second line is
        // 0008.
        uint16_t base = uint16_t(MemoryStart + line * 16);
        QString hex, chars;
        for (int i = 0; i < 16; ++i) {
            uint8_t b = PeekMemory(m, uint16_t(base + i));
            hex += Hex(b, 2) + (i == 7 ? QStringLiteral("  ") : QStringLiteral(" "));
            // Codes outside 20 to 7E show as a dot, so that a control code such as 0A cannot break
            // the line.
            chars += b >= 0x20 && b < 0x7F ? QChar(b) : QChar('.');
        }
        text += Hex(base, 4) + QStringLiteral(": ") + hex + QLatin1Char(' ') + chars + QLatin1Char('\n');
    }
    MemoryView->setPlainText(text);
}

// A register gives its value at this moment; the view then stays at that address and does not
// follow the register. On a refusal MemoryStart is unchanged.
bool TDebuggerWindow::GoToMemory(const QString& where) {
    const TCpuState& c = Form.Machine().Cpu;
    // Register names are matched in any case and before anything else, so BC and DE mean the
    // registers though they are also hex numbers. ParseAddress gets the text in the case it was
    // typed.
    QString w = where.trimmed().toUpper();
    std::optional<uint16_t> a;
    if (w == QStringLiteral("PC"))
        a = c.PC;
    else if (w == QStringLiteral("SP"))
        a = c.SP;
    else if (w == QStringLiteral("BC"))
        a = c.BC;
    else if (w == QStringLiteral("DE"))
        a = c.DE;
    else if (w == QStringLiteral("HL"))
        a = c.HL;
    else
        a = ParseAddress(where.trimmed().toStdString(), &Form.Session().Symbols());
    if (!a) return MemoryRefused(tr("Not an address, a register or a known name: %1").arg(where.trimmed()));
    MemoryNote->hide();
    MemoryStart = *a;
    FillMemory();
    return true;
}

// Shows the reason under the fields, where it stays until a later jump or write succeeds. The
// result is always false, so a caller can refuse and return in one statement.
bool TDebuggerWindow::MemoryRefused(const QString& why) {
    MemoryNote->setText(why);
    MemoryNote->show();
    return false;
}

// Collects and checks all the bytes before writing the first, so a refused input changes no
// memory. The bytes go to the top address of the memory view, MemoryStart.
bool TDebuggerWindow::WriteMemoryText(const QString& text) {
    std::vector<uint8_t> bytes;
    QString t = text.trimmed();
    // The two quotes must be the same, and there must be two: a lone ' is read as hex and refused.
    // Quotes inside are kept as text, so 'A'B' writes three characters.
    if (t.size() >= 2 && (t.front() == QLatin1Char('\'') || t.front() == QLatin1Char('"')) &&
        t.back() == t.front()) {
        for (QChar ch : t.mid(1, t.size() - 2)) {
            if (ch.unicode() < 0x20 || ch.unicode() > 0x7E)
                return MemoryRefused(tr("%1 is not a character the machine types (space to ~)").arg(ch));
            bytes.push_back(uint8_t(ch.unicode()));
        }
    } else {
        for (const QString& part : t.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            bool ok = false;
            unsigned v = part.toUInt(&ok, 16);
            // One digit will do (5 is 05), but bytes run together are refused: 3E05 is a single
            // number above FF.
            if (!ok || v > 0xFF)
                return MemoryRefused(tr("%1 is not a byte: two hex digits, 00 to FF").arg(part));
            bytes.push_back(uint8_t(v));
        }
    }
    if (bytes.empty())
        return MemoryRefused(tr("Nothing to write: hex bytes (3E 05) or text in quotes ('TEXT')"));
    // The ROM window takes no writes the view would show: nothing is written rather than part of it.
    if (size_t(MemoryStart) + bytes.size() > RomStart)
        return MemoryRefused(
            tr("%1-%2 reaches the ROM (E000-FFFF): nothing written")
                .arg(Hex(MemoryStart, 4), Hex(unsigned(MemoryStart + bytes.size() - 1) & 0xFFFF, 4)));
    MemoryNote->hide();
    for (size_t i = 0; i < bytes.size(); ++i)
        WriteMemory(Form.EditMachine(), uint16_t(MemoryStart + i), bytes[i]);
    Refresh();
    return true;
}

// Redraws the whole window from the machine. It runs on the timer and after commands, so it must
// not disturb what the user is typing.
void TDebuggerWindow::Refresh() {
    const TMachine& m = Form.Machine();
    const TCpuState& c = m.Cpu;
    const unsigned values[] = {c.A, c.B, c.C, c.D, c.E, c.H, c.L, c.SP, c.PC};
    for (int i = 0; i < 9; ++i)
        if (!RegisterEdits[size_t(i)]->isModified())
            RegisterEdits[size_t(i)]->setText(Hex(values[i], i < 7 ? 2 : 4));
    bool paused = Form.Session().Paused();
    for (int i = 0; i < 6; ++i) {
        // With no pause the boxes are disabled and the register fields read-only, though both
        // still show the current values.
        FlagBoxes[size_t(i)]->setChecked(FlagOf(c, i));
        FlagBoxes[size_t(i)]->setEnabled(paused);
    }
    for (QLineEdit* e : RegisterEdits) e->setReadOnly(!paused);
    Counters->setText(tr("cycles %1   frames %2").arg(Form.Pacing().Cycles).arg(m.FrameCounter));
    RunButton->setEnabled(paused);
    PauseButton->setEnabled(!paused);
    // A paused session keeps the text already there, such as the breakpoint met or the step taken;
    // "Paused" fills in when there is none. A running one overwrites it.
    if (paused && Status->text().isEmpty()) Status->setText(tr("Paused"));
    if (!paused) Status->setText(tr("Running"));

    FillDisassembly();
    FillMemory();
    QString stack;
    for (int i = 0; i < 8; ++i) {
        // Eight words upwards from SP, the latest pushed first; the address wraps at FFFF.
        uint16_t a = uint16_t(c.SP + 2 * i);
        // The low byte is at the lower address: 34 and then 12 give 1234.
        uint16_t w = uint16_t(PeekMemory(m, a) | PeekMemory(m, uint16_t(a + 1)) << 8);
        stack += Hex(a, 4) + QStringLiteral(": ") + Hex(w, 4);
        if (auto name = Symbols()->find(w); name != Symbols()->end() && NamesAnAddress(m, w))
            stack += QLatin1Char(' ') + QString::fromStdString(name->second);
        stack += QLatin1Char('\n');
    }
    Stack->setPlainText(stack);
    CrtState->setPlainText(CrtText(m.Crt));
    // Eight columns of two characters with one between them make 23, so column 2 starts at 6 and
    // column 7 ends the array at 21 and 22.
    std::array<char, 23> matrix = MatrixLines(m.Keyboard);
    QString keys;
    for (int col = 0; col < 8; ++col)
        keys +=
            tr("column %1: ").arg(col) + QString::fromLatin1(&matrix[size_t(col * 3)], 2) + QLatin1Char('\n');
    KeyMatrix->setPlainText(keys);
}

} // namespace qel
