// SPDX-License-Identifier: MIT
#include "hosts/qt/debugger.h"

#include "disasm/line_map.h"
#include "hosts/qt/form1.h"
#include "hosts/qt/player.h"
#include "machine/bus.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace qel {
namespace {

constexpr int DisassemblyRows = 24;
// The most instructions shown above PC. StartBefore may find fewer, so the row of PC lies between
// 0 and 6 and moves with what is known.
constexpr int RowsBeforePc = 6;
// At 16 bytes a line the memory view shows 256 bytes.
constexpr int MemoryLines = 16;
// This order is shared by RegisterEdits, by values in Refresh and by Registers in ApplyRegisters;
// all of them must change together. The first seven are bytes of two hex digits, SP and PC are
// words of four, hence the tests i < 7.
const char* const RegisterNames[] = {"A", "B", "C", "D", "E", "H", "L", "SP", "PC"};
// The first five stand in the order of Flags below. INTE is the sixth and is no part of the flag
// byte.
const char* const FlagNames[] = {"S", "Z", "AC", "P", "CY", "INTE"};

// Pads with zeros to at least the given digits and does not cut a longer number: 1B with four
// digits gives 001B.
QString Hex(unsigned v, int digits) {
    return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
}

constexpr TFlag Flags[] = {TFlag::S, TFlag::Z, TFlag::AC, TFlag::P, TFlag::CY}; // then INTE

// Index 5 stands for INTE, which the CPU state keeps in a field of its own; 0 to 4 go through
// Flags. SetFlagOf splits them in the same way.
bool FlagOf(const TCpuState& c, int i) { return i < 5 ? GetFlag(c, Flags[i]) != 0 : c.INTE != 0; }

void SetFlagOf(TCpuState& c, int i, bool on) {
    if (i < 5)
        SetFlag(c, Flags[i], on);
    else
        c.INTE = on ? 1 : 0;
}

// The first row of the view: `lines` instructions before PC where the instruction starts known (PCs
// seen, names, the starts of source lines) show them: the nearest known start from which the
// instructions run into PC exactly without passing over another known start, then back to the `lines`th
// start before PC. PC itself when none does: a row never starts inside an instruction.
template <typename TKnown>
uint16_t StartBefore(const TMachine& m, uint16_t pc, int lines, const TKnown& known) {
    // The best run so far. A run accepted from farther back has to land on each nearer known
    // start, because passing over one spoils it, so it contains the earlier run and may simply
    // replace it.
    std::vector<uint16_t> starts;
    for (int back = 1; back <= 64; ++back) {
        // The subtraction wraps at 16 bits: 4 back from 0002 is FFFE.
        uint16_t a = uint16_t(pc - back);
        if (!known(a)) continue;
        std::vector<uint16_t> run;
        bool clean = true;
        // The distance left to PC is taken in 16 bits. It is 0 when the run meets PC; when an
        // instruction reaches past PC it wraps to a large number and ends the loop too. With PC
        // 0100 and a three-byte instruction at 00FF, a becomes 0102 and the distance FFFE, far
        // more than back.
        while (clean && uint16_t(pc - a) > 0 && uint16_t(pc - a) <= back) {
            int length = InstructionBytes(PeekMemory(m, a));
            // A known start among the later bytes of an instruction means that this reading is out
            // of step with the real code, so the run is given up.
            for (int i = 1; i < length && clean; ++i) clean = !known(uint16_t(a + i));
            run.push_back(a);
            a = uint16_t(a + length);
        }
        // Turns down a run that passed over a known start as well as one that did not end exactly
        // on PC.
        if (!clean || a != pc) continue;
        starts = std::move(run);
        if (int(starts.size()) >= lines) break;
    }
    if (starts.empty()) return pc;
    // Drops the surplus at the front: of 9 starts with 6 lines wanted, index 3 is returned, and
    // the starts 3 to 8 are the six rows above PC.
    return starts[starts.size() > size_t(lines) ? starts.size() - size_t(lines) : 0];
}

// The kinds of a breakpoint in the list's words.
QString KindText(TBreakKind kind) {
    // Step and Count have no word for the list and give an empty text.
    switch (kind) {
    case TBreakKind::Execute: return TDebuggerWindow::tr("execute");
    case TBreakKind::Read: return TDebuggerWindow::tr("read");
    case TBreakKind::Write: return TDebuggerWindow::tr("write");
    case TBreakKind::Step:
    case TBreakKind::Count: break;
    }
    return {};
}

// The chained arg calls fill the lowest marker left, so the values must stand in the order of %1
// to %15. A value added in the middle of the text needs its arg at the same place in the chain.
// The flags at the end are cast to int so that they are written as numbers.
QString CrtText(const TCrtState& c) {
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
    // CALL takes three bytes, so its opcode lies 3 below the return address, and w >= 3 keeps that
    // read from wrapping below 0. CD is the plain CALL. The mask C7 with C4 covers the eight
    // conditional ones, C4, CC, D4 and so on to FC. A word 0043 counts when 0040 holds one of
    // these.
    bool afterCall =
        w >= 3 && (PeekMemory(m, uint16_t(w - 3)) == 0xCD || (PeekMemory(m, uint16_t(w - 3)) & 0xC7) == 0xC4);
    // RST is a single byte, C7, CF, D7 and so on to FF; the mask leaves out the three bits that
    // hold its number.
    bool afterRst = w >= 1 && (PeekMemory(m, uint16_t(w - 1)) & 0xC7) == 0xC7;
    return afterCall || afterRst;
}

} // namespace

// Builds the widgets once and fills them with Refresh at the very end, since Refresh writes to
// nearly all of them and needs them to exist. D points into the session and is not owned, so the
// session must outlive the window. Seen has one entry for each of the 65536 addresses, so a
// uint16_t index is in range whatever its value.
TDebuggerWindow::TDebuggerWindow(TForm1& form, QWidget* parent)
    : QWidget(parent, Qt::Window), Form(form), D(&form.Session().Debugger()), Seen(0x10000) {
    setWindowTitle(tr("QEL debugger"));
    // The columns of the hex dump and of the disassembly line up only in a fixed-width font. It is
    // set before the children are made, and the widths below are measured with it.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFont(fixed);

    auto* registers = new QGroupBox(tr("Registers"), this);
    auto* grid = new QGridLayout(registers);
    for (int i = 0; i < 9; ++i) {
        auto* edit = new QLineEdit(registers);
        edit->setObjectName(QString::fromLatin1(RegisterNames[i]));
        edit->setMaxLength(i < 7 ? 2 : 4);
        // Room for one character more than the field takes, and 10 pixels for its frame.
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QString(i < 7 ? 3 : 5, QLatin1Char('F'))) +
                            10);
        // This signal comes on Enter and when the field loses the focus, even with nothing typed.
        // ApplyRegisters therefore looks at each field's modified mark.
        connect(edit, &QLineEdit::editingFinished, this, &TDebuggerWindow::ApplyRegisters);
        grid->addWidget(new QLabel(QString::fromLatin1(RegisterNames[i]), registers), 0, i);
        grid->addWidget(edit, 1, i);
        RegisterEdits[size_t(i)] = edit;
    }
    for (int i = 0; i < 6; ++i) {
        auto* box = new QCheckBox(QString::fromLatin1(FlagNames[i]), registers);
        // The signal clicked comes from the user and not from setChecked, so when Refresh sets the
        // boxes it does not end up in ApplyRegisters.
        connect(box, &QCheckBox::clicked, this, &TDebuggerWindow::ApplyRegisters);
        grid->addWidget(box, 2, i);
        FlagBoxes[size_t(i)] = box;
    }
    Counters = new QLabel(registers);
    grid->addWidget(Counters, 3, 0, 1, 9);
    grid->setVerticalSpacing(2);

    Disassembly = new QTableWidget(DisassemblyRows, 3, this);
    Disassembly->setHorizontalHeaderLabels({QStringLiteral("●"), tr("Address"), tr("Instruction")});
    Disassembly->verticalHeader()->hide();
    Disassembly->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Disassembly->setSelectionBehavior(QAbstractItemView::SelectRows);
    Disassembly->setSelectionMode(QAbstractItemView::SingleSelection);
    Disassembly->horizontalHeader()->setStretchLastSection(true);
    Disassembly->setColumnWidth(0, 24);
    // The width is measured on the widest content: the arrow of PC, an address and three
    // instruction bytes.
    Disassembly->setColumnWidth(
        1, Disassembly->fontMetrics().horizontalAdvance(QStringLiteral("▶ FFFF FF FF FF___")) + 12);
    Disassembly->verticalHeader()->setDefaultSectionSize(Disassembly->fontMetrics().height() + 2);
    Disassembly->setMinimumSize(280, 120);
    // The first column works as the margin for breakpoints; a click elsewhere in the row just
    // chooses the line.
    connect(Disassembly, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == 0) ToggleBreakpointAtRow(row);
    });
    // The line chosen is remembered by its address: the rows move as the view follows PC.
    connect(Disassembly, &QTableWidget::currentCellChanged, this, [this](int row) {
        // The row is -1 when no cell is current any more; the address chosen before is then left
        // alone.
        if (row >= 0) Chosen = RowAddress(row);
    });

    auto makeText = [this](int lines) {
        auto* text = new QPlainTextEdit(this);
        text->setReadOnly(true);
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        // The minimum counts five lines at most, so the memory view with its 16 lines can still be
        // made small and scrolls then.
        text->setMinimumHeight(text->fontMetrics().height() * std::min(lines, 5) + 12);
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
    Stack = makeText(8);
    CrtState = makeText(5);
    KeyMatrix = makeText(8);

    auto* memoryTab = new QWidget(this);
    auto* memoryLayout = new QVBoxLayout(memoryTab);
    memoryLayout->setContentsMargins(4, 4, 4, 4);
    auto* memoryFields = new QHBoxLayout;
    memoryFields->addWidget(MemoryAddress);
    memoryFields->addWidget(MemoryInput);
    memoryLayout->addLayout(memoryFields);
    memoryLayout->addWidget(MemoryNote);
    memoryLayout->addWidget(MemoryView, 1);

    auto* tabs = new QTabWidget(this);
    tabs->addTab(MakePointsTab(), tr("Points"));
    tabs->addTab(memoryTab, tr("Memory"));
    tabs->addTab(Stack, tr("Stack"));
    tabs->addTab(CrtState, tr("CRT controller"));
    tabs->addTab(KeyMatrix, tr("Key matrix"));

    auto* code = new QSplitter(Qt::Vertical, this);
    code->addWidget(Disassembly);
    code->addWidget(MakeSourceBox());
    code->setChildrenCollapsible(false);
    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(registers);
    leftLayout->addWidget(code, 1);
    auto* columns = new QSplitter(Qt::Horizontal, this);
    columns->addWidget(left);
    columns->addWidget(tabs);
    columns->setStretchFactor(0, 3);
    columns->setStretchFactor(1, 2);
    columns->setSizes({560, 380});
    columns->setChildrenCollapsible(false);

    Status = new QLabel(this);
    Status->setSizePolicy(QSizePolicy::Ignored,
                          QSizePolicy::Preferred); // one line: a long one is cut, not wrapped
    auto* inside = new QWidget(this);
    auto* insideLayout = new QVBoxLayout(inside);
    insideLayout->setContentsMargins(4, 4, 4, 4);
    insideLayout->addWidget(MakeButtons());
    insideLayout->addWidget(Status);
    insideLayout->addWidget(columns, 1);
    // The parts scroll rather than hold the window larger than a small screen.
    auto* scroll = new QScrollArea(this);
    // Lets the contents grow with the window; without it they would stay at their own preferred
    // size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inside);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // While the machine runs, the counters and registers follow it a few times a second.
    Follow = new QTimer(this);
    // The timer is only set up here. showEvent starts it and hideEvent stops it.
    Follow->setInterval(250);
    connect(Follow, &QTimer::timeout, this, [this] {
        // While the machine is paused the views are refilled by the commands that change
        // something, so the timer has nothing to add.
        if (isVisible() && !Form.Session().Paused()) Refresh();
    });
    Refresh();
}

// Makes the buttons, their shortcuts and the tool bar. Only Run and Pause are kept in members,
// because Refresh enables the one that fits the state of the machine; the others are local and
// owned by their parents.
QWidget* TDebuggerWindow::MakeButtons() {
    auto* box = new QWidget(this);
    RunButton = new QPushButton(tr("Run"), box);
    PauseButton = new QPushButton(tr("Pause"), box);
    auto* into = new QPushButton(tr("Step into (F11)"), box);
    auto* over = new QPushButton(tr("Step over (F10)"), box);
    auto* out = new QPushButton(tr("Step out (Shift+F11)"), box);
    auto* cursor = new QPushButton(tr("Run to cursor (Ctrl+F10)"), box);
    auto* line = new QPushButton(tr("Step line (Ctrl+F12)"), box);
    auto* back = new QPushButton(tr("Step back (Ctrl+F11)"), box);
    auto* backToHit = new QPushButton(tr("Back to hit"), box);
    auto* lastWrite = new QPushButton(tr("Last write…"), box);
    connect(back, &QPushButton::clicked, this, &TDebuggerWindow::StepBack);
    connect(backToHit, &QPushButton::clicked, this, &TDebuggerWindow::BackToHit);
    connect(lastWrite, &QPushButton::clicked, this, &TDebuggerWindow::LastWrite);
    connect(RunButton, &QPushButton::clicked, this, &TDebuggerWindow::Run);
    connect(PauseButton, &QPushButton::clicked, this, &TDebuggerWindow::Pause);
    connect(into, &QPushButton::clicked, this, &TDebuggerWindow::StepInto);
    connect(over, &QPushButton::clicked, this, &TDebuggerWindow::StepOver);
    connect(out, &QPushButton::clicked, this, &TDebuggerWindow::StepOut);
    connect(cursor, &QPushButton::clicked, this, &TDebuggerWindow::RunToCursor);
    connect(line, &QPushButton::clicked, this, &TDebuggerWindow::StepLine);
    // A QShortcut by default works while the window of its parent is active. That matters here:
    // F9, F10 and F11 have other jobs among the main window's actions.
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
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F12), &TDebuggerWindow::StepLine);
    // A tool bar: on a narrow window the buttons that do not fit go behind its » button.
    auto* bar = new QToolBar(box);
    // The order of this array is the order on the tool bar.
    QPushButton* all[] = {RunButton, PauseButton, into, over, out, cursor, line, back, backToHit, lastWrite};
    for (QPushButton* b : all) bar->addWidget(b);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    return box;
}

QWidget* TDebuggerWindow::MakePointsTab() {
    auto* tab = new QWidget(this);
    PointInput = new QLineEdit(tab);
    PointInput->setPlaceholderText(tr("address, FIRST-LAST or name, then ,x ,r ,w or ,rw; or FILE:LINE"));
    connect(PointInput, &QLineEdit::returnPressed, this, [this] {
        if (AddPoint(PointInput->text())) PointInput->clear(); // a refused point stays to mend
    });
    auto* add = new QPushButton(tr("Add"), tab);
    connect(add, &QPushButton::clicked, this, [this] {
        if (AddPoint(PointInput->text())) PointInput->clear();
    });
    auto* remove = new QPushButton(tr("Delete"), tab);
    PointNote = new QLabel(tab);
    PointNote->setWordWrap(true);
    PointNote->hide();
    Points = new QTableWidget(0, 4, tab);
    Points->setHorizontalHeaderLabels({tr("On"), tr("Kind"), tr("Where"), tr("Hits")});
    Points->verticalHeader()->hide();
    Points->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Points->setSelectionBehavior(QAbstractItemView::SelectRows);
    Points->setSelectionMode(QAbstractItemView::SingleSelection);
    Points->horizontalHeader()->setStretchLastSection(true);
    Points->setMinimumSize(200, 80);
    // With no row chosen currentRow is -1, for which PointRowId gives 0 instead of an id.
    connect(remove, &QPushButton::clicked, this, [this] { DeletePoint(Points->currentRow()); });
    connect(Points, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // The signal comes for any item and for changes made by the program as well. Only the
        // check mark in the first column matters, and FillPoints holds the signals back while it
        // builds the rows.
        if (item->column() == 0) SetPointEnabled(item->row(), item->checkState() == Qt::Checked);
    });
    auto* fields = new QHBoxLayout;
    fields->addWidget(PointInput, 1);
    fields->addWidget(add);
    fields->addWidget(remove);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(fields);
    layout->addWidget(PointNote);
    layout->addWidget(Points, 1);
    return tab;
}

QWidget* TDebuggerWindow::MakeSourceBox() {
    auto* box = new QWidget(this);
    SourceTitle = new QLabel(tr("Source: no line map (GAME.map beside the game)"), box);
    Source = new QPlainTextEdit(box);
    Source->setReadOnly(true);
    Source->setLineWrapMode(QPlainTextEdit::NoWrap);
    Source->setMinimumHeight(Source->fontMetrics().height() * 4 + 12);
    // A text edit gets its mouse events through its viewport, so the filter has to sit there and
    // not on Source itself.
    Source->viewport()->installEventFilter(this); // a double click sets a breakpoint on the line
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SourceTitle);
    layout->addWidget(Source, 1);
    return box;
}

bool TDebuggerWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Source->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        // The text has one block for each source line and blocks count from 0, so the block number
        // plus 1 is the line number.
        ToggleBreakpointAtSourceLine(Source->cursorForPosition(at).blockNumber() + 1);
        // The event ends here; passed on, the double click would select a word as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The window's first size: what its parts ask for, within the room the screen leaves beside the
// machine's window (so that it opens beside it), and never more than the screen.
QSize DebuggerSizeFor(const QRect& screen, const QSize& formFrame) {
    QSize want(900, 640);
    // An empty rectangle stands for no screen, as sizeHint passes it; there is nothing to fit into
    // then.
    if (screen.isEmpty()) return want;
    // The gap between the two and the debugger's own frame take some of the room.
    int beside = screen.width() - formFrame.width() - 24;
    // The width is what the machine's window leaves, between 480 and 900, and the screen has the
    // last word. With a machine window 700 wide, a screen of 1920 leaves 1196 and gives 900, one
    // of 1366 gives 642, and one of 1024 leaves 300 and gives 480, so the two windows overlap
    // there.
    want.setWidth(std::min(std::max(480, std::min(want.width(), beside)), screen.width() - 16));
    want.setHeight(std::min(want.height(), screen.height() - 48));
    return want;
}

QSize TDebuggerWindow::sizeHint() const {
    QScreen* screen = Form.screen();
    return DebuggerSizeFor(screen ? screen->availableGeometry() : QRect(), Form.frameGeometry().size());
}

void TDebuggerWindow::showEvent(QShowEvent* event) {
    // The first tick comes 250 ms later, and the timer then runs until hideEvent.
    Follow->start();
    QWidget::showEvent(event);
}

void TDebuggerWindow::hideEvent(QHideEvent* event) {
    Follow->stop(); // a hidden debugger wakes nothing
    QWidget::hideEvent(event);
}

TDebuggerWindow::~TDebuggerWindow() = default;

// Points at the map inside the session, so it is not null. It is fetched anew at each use and not
// kept in a member.
const TSymbolNames* TDebuggerWindow::Symbols() const { return &Form.Session().Symbols().Names; }

// The common end of Run, the forward steps and RunToCursor: they first arm the debugger, then come
// here to let the machine go. The session is told of the changed breakpoints before it continues.
// The method does not wait for the stop; ShowBreak is what words one from D->Hit.
void TDebuggerWindow::Resume() {
    Form.Session().DebuggerChanged();
    Form.Session().Continue(Form.Clock());
    Form.Session().TakeNotes(); // worded by the player
    Status->setText(tr("Running"));
    Form.Player().PauseChanged();
}

// Drops a step that has not ended yet, both the debugger's own and the stops of a line step, so
// that neither can end this run early.
void TDebuggerWindow::Run() {
    CancelStep(*D);
    DropLineStep();
    Resume();
}

// The machine is halted first; then the unfinished steps are dropped, so a later Run does not stop
// at their leftovers.
void TDebuggerWindow::Pause() {
    Form.Session().SetPaused(true, Form.Clock());
    Form.Session().TakeNotes();
    CancelStep(*D);
    DropLineStep();
    Form.Session().DebuggerChanged();
    Status->setText(tr("Paused"));
    Form.Player().PauseChanged();
    Refresh();
}

void TDebuggerWindow::StepInto() {
    // The qel:: is needed: without it the name would find this method and not the free function
    // that arms the step. The same goes for StepOver and StepOut.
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
    // The target is the remembered address and not the row, as the rows shift when the view
    // follows PC. With no line chosen nothing happens.
    if (!Chosen || Disassembly->currentRow() < 0) return;
    qel::RunTo(*D, Form.Machine(), *Chosen);
    Resume();
}

void TDebuggerWindow::StepLine() {
    const TMachine& m = Form.Machine();
    const TSymbols& symbols = Form.Session().Symbols();
    std::optional<assembler::TSourceLine> here = SourceLineAt(symbols, m.Cpu.PC);
    // Outside the code the maps cover there is no line to leave, so this becomes a step of one
    // instruction.
    if (!here) {
        StepInto();
        return;
    }
    // A stop at the start of every other line the maps know; the one it meets first ends the step. (Put
    // in at once, with the marks made once: a program may have thousands of lines.)
    DropLineStep();
    // Each range gets its stop at its first byte. A line may have several ranges, and all those of
    // the current line are left out, so code that jumps about within the line does not end the
    // step.
    for (const assembler::TLineMap& map : symbols.LineMaps) {
        for (size_t i = 0; i < map.Ranges.size(); ++i) {
            const assembler::TLineRange& r = map.Ranges[i];
            // RangeAt gives for an address the index of the range that holds it. When the first
            // byte belongs to another range, a stop there would be reported for the wrong line.
            if (map.RangeAt[r.First] != int32_t(i)) continue; // placed over again by a later line
            // The file is compared too, since two files of one map can both have a line with this
            // number.
            if (r.Line == here->Line && map.Files[r.File] == here->File) continue;
            TBreakpoint stop;
            // The ids are handed out in rising order, so LineStepIds is sorted as it grows. The
            // binary searches in DropLineStep, ShowBreak and FillPoints depend on that.
            stop.Id = D->NextId++;
            stop.First = stop.Last = r.First;
            D->Breakpoints.push_back(stop);
            LineStepIds.push_back(stop.Id);
        }
    }
    UpdateMarks(*D);
    Resume();
}

// Takes the temporary stops of StepLine out again and leaves the user's breakpoints. Without such
// stops it returns at once and the session is not bothered. The list of breakpoints is changed
// directly here, so UpdateMarks has to follow.
void TDebuggerWindow::DropLineStep() {
    if (LineStepIds.empty()) return;
    std::erase_if(D->Breakpoints, [this](const TBreakpoint& b) {
        return std::binary_search(LineStepIds.begin(), LineStepIds.end(), b.Id);
    });
    LineStepIds.clear();
    UpdateMarks(*D);
    Form.Session().DebuggerChanged();
}

void TDebuggerWindow::StepBack() {
    // False means that the history does not reach back any further; the views are left as they
    // are.
    if (!Form.Session().StepBack(1, Form.Clock())) {
        Status->setText(tr("Nothing earlier is kept"));
        return;
    }
    Form.Session().TakeNotes();
    Form.Player().PauseChanged();
    Status->setText(tr("One instruction back, at %1").arg(Hex(Form.Machine().Cpu.PC, 4)));
    // The machine now stands at an earlier moment, so its own window has to be told as well as the
    // views here.
    Form.FrameReady();
    Refresh();
}

// Words the result through ShowBreak, in the same way as a stop of the running machine. ShowBreak
// refills the views itself, so no Refresh follows here as it does in StepBack.
void TDebuggerWindow::BackToHit() {
    if (!Form.Session().RunBackToHit(Form.Clock())) {
        Status->setText(tr("No breakpoint or watchpoint was met in the time kept"));
        return;
    }
    Form.Session().TakeNotes();
    Form.Player().PauseChanged();
    ShowBreak();
    Form.FrameReady();
}

void TDebuggerWindow::LastWrite() {
    bool ok = false;
    QString text = QInputDialog::getText(this, tr("Last write"), tr("Address (hex or a name):"),
                                         QLineEdit::Normal, QString(), &ok);
    // A cancelled dialog leaves the status line as it was.
    if (!ok) return;
    std::optional<uint16_t> address = ParseAddress(text.trimmed().toStdString(), &Form.Session().Symbols());
    if (!address) {
        Status->setText(tr("Not an address or a known name: %1").arg(text));
        return;
    }
    std::optional<TPastHit> hit = Form.Session().LastWrite(*address);
    if (!hit) {
        Status->setText(tr("%1 was not written in the time kept").arg(Hex(*address, 4)));
        return;
    }
    // The answer is given in the status line alone: the address, the instruction that wrote it,
    // the tick, and the registers as they were before that instruction.
    Status->setText(tr("%1 was last written by the instruction at %2, tick %3; before it: %4")
                        .arg(Hex(*address, 4), Hex(hit->Hit.Pc, 4))
                        .arg(qulonglong(hit->Tick))
                        .arg(QString::fromStdString(FormatRegisters(hit->Before))));
}

void TDebuggerWindow::ShowBreak() {
    // A copy, so that the calls below, which change the debugger's breakpoints, cannot change what
    // is being reported.
    const TBreakHit hit = D->Hit;
    // This has to be asked before DropLineStep, which empties the list of ids.
    bool lineStep = std::binary_search(LineStepIds.begin(), LineStepIds.end(), hit.Id); // ids in order
    DropLineStep();
    // An instruction was met at this address, so StartBefore may from now on begin a row there.
    Seen[hit.Pc] = true;
    QString where = Hex(hit.Address, 4);
    auto name = Symbols()->find(hit.Address);
    if (name != Symbols()->end()) where += QStringLiteral(" (%1)").arg(QString::fromStdString(name->second));
    std::string line = SourceLineText(Form.Session().Symbols(), Form.Machine().Cpu.PC);
    if (!line.empty()) where += QStringLiteral(" %1").arg(QString::fromStdString(line));
    switch (hit.Kind) {
    case TBreakKind::Execute:
        // The end of a line step is worded as a step, since the user never set a breakpoint with
        // that number.
        Status->setText(lineStep ? tr("Stepped to %1").arg(where)
                                 : tr("Breakpoint %1 at %2").arg(hit.Id).arg(where));
        break;
    // For a watchpoint two addresses count: the one that was touched, with its name if it has one,
    // and the instruction that touched it.
    case TBreakKind::Read:
        Status->setText(
            tr("Watchpoint %1: read of %2 by the instruction at %3").arg(hit.Id).arg(where, Hex(hit.Pc, 4)));
        break;
    case TBreakKind::Write:
        Status->setText(
            tr("Watchpoint %1: write to %2 by the instruction at %3").arg(hit.Id).arg(where, Hex(hit.Pc, 4)));
        break;
    case TBreakKind::Step:
    case TBreakKind::Count: Status->setText(tr("Stopped at %1").arg(Hex(Form.Machine().Cpu.PC, 4))); break;
    }
    Form.Session().DebuggerChanged();
    Refresh();
}

// Reads the address that FillDisassembly stored with the item, so the text of the cell need not be
// parsed. It gives 0 for a row without an item, which looks like the real address 0; callers
// therefore check the row first.
uint16_t TDebuggerWindow::RowAddress(int row) const {
    QTableWidgetItem* item = Disassembly->item(row, 1);
    return item ? uint16_t(item->data(Qt::UserRole).toUInt()) : 0;
}

void TDebuggerWindow::ToggleBreakpointAtRow(int row) {
    if (row < 0 || row >= Disassembly->rowCount()) return;
    // The address comes from the row and need not be that of PC. Afterwards just the three views
    // that show breakpoints are refilled.
    ToggleExecutionBreakpoint(*D, RowAddress(row));
    Form.Session().DebuggerChanged();
    FillDisassembly();
    FillPoints();
    FillSource();
}

// Answers StartBefore, which asks for many addresses at each refill, so the quick look into Seen
// comes first, then the names, then the line maps. For a line map only the first byte of a range
// counts; an address in its middle may lie inside an instruction.
bool TDebuggerWindow::KnownStart(uint16_t address) const {
    if (Seen[address]) return true;
    const TSymbols& symbols = Form.Session().Symbols();
    if (symbols.Names.count(address)) return true;
    for (const assembler::TLineMap& map : symbols.LineMaps)
        if (std::optional<assembler::TLineRange> r = assembler::RangeAt(map, address);
            r && r->First == address)
            return true;
    return false;
}

// The row number is no index into the breakpoints, because FillPoints leaves out the stops of a
// line step. The id is kept with the item in the first column; without an item the answer is 0.
int TDebuggerWindow::PointRowId(int row) const {
    QTableWidgetItem* item = Points->item(row, 0);
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

// Returns false in any case, so that a caller can show the reason and refuse in one return. The
// note stays until a point is accepted.
bool TDebuggerWindow::PointRefused(const QString& why) {
    PointNote->setText(why);
    PointNote->show();
    return false;
}

bool TDebuggerWindow::AddPoint(const QString& typed) {
    QString text = typed.trimmed();
    // FILE:LINE, a source line of a line map.
    int colon = int(text.lastIndexOf(QLatin1Char(':')));
    bool ok = false;
    int line = colon > 0 ? text.mid(colon + 1).toInt(&ok) : 0;
    if (ok && line > 0) return AddLinePoint(text.left(colon), line);
    std::string error;
    std::optional<TPointSpec> point =
        ParsePointSpec(text.toStdString(), &Form.Session().Symbols(), "x", error);
    if (!point) return PointRefused(QString::fromStdString(error));
    // A point for both reading and writing becomes two breakpoints, each with its own row, check
    // mark and count of hits.
    if (point->Execute) AddBreakpoint(*D, TBreakKind::Execute, point->First, point->Last);
    if (point->Read) AddBreakpoint(*D, TBreakKind::Read, point->First, point->Last);
    if (point->Write) AddBreakpoint(*D, TBreakKind::Write, point->First, point->Last);
    PointNote->hide();
    Form.Session().DebuggerChanged();
    Refresh();
    return true;
}

bool TDebuggerWindow::AddLinePoint(const QString& file, int line) {
    const TSymbols& symbols = Form.Session().Symbols();
    if (symbols.LineMaps.empty()) return PointRefused(tr("No line map is loaded (GAME.map beside the game)"));
    for (const assembler::TLineMap& map : symbols.LineMaps) {
        // The first map that knows the file decides, and later maps are not asked.
        std::optional<uint32_t> index = assembler::FindMapFile(map, file.toStdString());
        if (!index) continue;
        // A line without code, such as a comment, moves on to the next one that has some: when 120
        // and 121 are comments and 122 has code, the breakpoint goes to 122.
        std::optional<int> code = assembler::NextLineWithCode(map, *index, line);
        if (!code) return PointRefused(tr("No code at or after line %1 of %2").arg(line).arg(file));
        // Code from one line may lie in several places, and each gets its breakpoint. Places that
        // have one already are passed over, so adding a line twice makes no duplicates.
        for (const assembler::TLineRange& r : assembler::RangesOfLine(map, *index, *code))
            if (!ExecutionBreakpointAt(*D, r.First)) AddBreakpoint(*D, TBreakKind::Execute, r.First, r.First);
        PointNote->hide();
        Form.Session().DebuggerChanged();
        Refresh();
        return true;
    }
    return PointRefused(tr("%1 is no file of the line map").arg(file));
}

void TDebuggerWindow::SetPointEnabled(int row, bool enabled) {
    TBreakpoint* b = FindBreakpoint(*D, PointRowId(row));
    // Stops on an id that is not found and when the state is the same already. Past this point the
    // field is changed directly, so the marks must be brought up to date.
    if (!b || b->Enabled == enabled) return;
    b->Enabled = enabled;
    UpdateMarks(*D);
    Form.Session().DebuggerChanged();
    Refresh();
}

void TDebuggerWindow::DeletePoint(int row) {
    // When nothing was removed there is nothing to tell the session or to draw.
    if (!RemoveBreakpoint(*D, PointRowId(row))) return;
    Form.Session().DebuggerChanged();
    Refresh();
}

bool TDebuggerWindow::ToggleBreakpointAtSourceLine(int line) {
    if (SourceShown.isEmpty()) return false;
    for (const assembler::TLineMap& map : Form.Session().Symbols().LineMaps) {
        std::optional<uint32_t> index = assembler::FindMapFile(map, SourceShown.toStdString());
        if (!index) continue;
        std::optional<int> code = assembler::NextLineWithCode(map, *index, line);
        if (!code) return false;
        std::vector<assembler::TLineRange> ranges = assembler::RangesOfLine(map, *index, *code);
        // One breakpoint on any of the line's ranges is enough for the line to count as set; the
        // toggle then clears them all. A line that is set in part is therefore cleared and not
        // completed.
        bool any = std::any_of(ranges.begin(), ranges.end(), [this](const assembler::TLineRange& r) {
            return ExecutionBreakpointAt(*D, r.First);
        });
        // Each range is first cleared, of several breakpoints at the same address too, and gets a
        // new one only if the line had none. ExecutionBreakpointAt gives an id, or 0 when there is
        // none, which ends the inner loop.
        for (const assembler::TLineRange& r : ranges) {
            while (int id = ExecutionBreakpointAt(*D, r.First)) RemoveBreakpoint(*D, id);
            if (!any) AddBreakpoint(*D, TBreakKind::Execute, r.First, r.First);
        }
        Form.Session().DebuggerChanged();
        Refresh();
        return true;
    }
    return false;
}

void TDebuggerWindow::FillPoints() {
    // Filling the cells would emit itemChanged, and the handler for the check marks would answer
    // in the middle of the rebuild.
    QSignalBlocker quiet(Points);
    const TSymbolNames* names = Symbols();
    auto place = [names](uint16_t a) {
        QString text = Hex(a, 4);
        if (auto name = names->find(a); name != names->end())
            text += QStringLiteral(" %1").arg(QString::fromStdString(name->second));
        return text;
    };
    // The stops of an unfinished line step are the program's own and stay out of the list. The
    // pointers are good for this call, as nothing here adds or removes a breakpoint.
    std::vector<const TBreakpoint*> shown;
    for (const TBreakpoint& b : D->Breakpoints)
        if (!std::binary_search(LineStepIds.begin(), LineStepIds.end(), b.Id)) shown.push_back(&b);
    Points->setRowCount(int(shown.size()));
    for (int row = 0; row < int(shown.size()); ++row) {
        const TBreakpoint& b = *shown[size_t(row)];
        auto* on = new QTableWidgetItem;
        on->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        on->setCheckState(b.Enabled ? Qt::Checked : Qt::Unchecked);
        on->setData(Qt::UserRole, b.Id);
        QString where = place(b.First);
        // A range shows both ends, each with its name if it has one; a single address is shown
        // once.
        if (b.Last != b.First) where += QStringLiteral(" - ") + place(b.Last);
        std::string line =
            b.Kind == TBreakKind::Execute ? SourceLineText(Form.Session().Symbols(), b.First) : "";
        if (!line.empty()) where += QStringLiteral("  ") + QString::fromStdString(line);
        Points->setItem(row, 0, on);
        Points->setItem(row, 1, new QTableWidgetItem(KindText(b.Kind)));
        Points->setItem(row, 2, new QTableWidgetItem(where));
        Points->setItem(row, 3, new QTableWidgetItem(QString::number(qulonglong(b.Hits))));
    }
    Points->resizeColumnsToContents();
}

// The source file of the line PC stands in, read once it is shown, with that line marked and the lines
// with breakpoints shown by a dot.
void TDebuggerWindow::FillSource() {
    // Refresh calls this several times a second while the machine runs, so the file is not read
    // again as long as the same one is shown.
    const TSymbols& symbols = Form.Session().Symbols();
    const uint16_t pc = Form.Machine().Cpu.PC;
    const assembler::TLineMap* found = nullptr;
    std::optional<assembler::TSourceLine> here;
    for (const assembler::TLineMap& map : symbols.LineMaps)
        if ((here = assembler::LineAt(map, pc))) {
            found = &map;
            break;
        }
    if (!here) {
        // Without a line for PC the title says so, and the text shown before is left in place.
        SourceLineAtPc = 0;
        SourceTitle->setText(symbols.LineMaps.empty() ? tr("Source: no line map (GAME.map beside the game)")
                                                      : tr("Source: no line placed %1").arg(Hex(pc, 4)));
        return;
    }
    QString file = QString::fromStdString(std::string(here->File));
    if (file != SourceShown) {
        // A path of the map is as the assembler was given it: taken as it is, else from the map's folder.
        QString path = file;
        if (QFileInfo(path).isRelative() && !found->Path.empty()) {
            // For a relative path the file beside the map wins when it exists. The path as given
            // is taken when it exists and the other does not. When neither does, the one beside
            // the map is kept, and the message about an unreadable file names it.
            QString beside = QFileInfo(QString::fromStdString(found->Path)).dir().filePath(file);
            if (QFileInfo::exists(beside) || !QFileInfo::exists(path)) path = beside;
        }
        QFile in(path);
        SourceLines.clear();
        // Files of 16 MiB and more are not read. They leave SourceLines empty, just like a file
        // that cannot be opened.
        if (in.size() < (16 << 20) && in.open(QIODevice::ReadOnly))
            SourceLines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
        for (QString& l : SourceLines)
            if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
        SourceShown = file;
        SourcePath = path;
        SourceMarks.clear();
    }
    // The lines that hold an execution breakpoint.
    std::optional<uint32_t> index = assembler::FindMapFile(*found, here->File);
    // Lines count from 1, so there is one entry more than there are lines and entry 0 is not used.
    std::vector<bool> marked(size_t(SourceLines.size()) + 1);
    QString marks;
    for (const TBreakpoint& b : D->Breakpoints) {
        if (b.Kind != TBreakKind::Execute || !b.Enabled) continue;
        std::optional<assembler::TLineRange> r = assembler::RangeAt(*found, b.First);
        // The bound matters when the file read is shorter than the map says, or could not be read:
        // such a line has no entry to mark.
        if (r && index && r->File == *index && r->Line < int(marked.size())) marked[size_t(r->Line)] = true;
        marks += QString::number(b.First) + QLatin1Char(',');
    }
    if (marks != SourceMarks || Source->document()->isEmpty()) {
        QString text;
        // The source line goes in last, together with the dot, so a %1 or %2 written in the source
        // is not taken for a marker.
        for (int i = 0; i < SourceLines.size(); ++i)
            text +=
                QStringLiteral("%1 %2 %3\n")
                    .arg(i + 1, 5)
                    .arg(marked[size_t(i + 1)] ? QStringLiteral("●") : QStringLiteral(" "), SourceLines[i]);
        if (SourceLines.isEmpty()) text = tr("(%1 cannot be read)").arg(SourcePath);
        Source->setPlainText(text);
        SourceMarks = marks;
    }
    SourceLineAtPc = here->Line;
    SourceTitle->setText(tr("Source: %1, line %2").arg(file).arg(here->Line));
    // Block numbers start at 0, line numbers at 1. The block is not valid when the file has fewer
    // lines than the map expects; nothing is highlighted then.
    QTextBlock block = Source->document()->findBlockByNumber(here->Line - 1);
    if (!block.isValid()) return;
    // The line of PC is coloured by an extra selection laid over the text, so it can move from
    // line to line while the text stays as it is.
    QTextEdit::ExtraSelection current;
    current.format.setBackground(palette().color(QPalette::Highlight).lighter(160));
    current.format.setProperty(QTextFormat::FullWidthSelection, true);
    current.cursor = QTextCursor(block);
    Source->setExtraSelections({current});
    QSignalBlocker quiet(Source);
    Source->setTextCursor(QTextCursor(block));
    Source->centerCursor();
}

// Called by every register field and every flag box, so it does not know which of them changed.
// The registers are set first and the flags after them, and Refresh then shows what the machine
// really holds.
void TDebuggerWindow::ApplyRegisters() {
    // Only a paused machine takes edits, and only the fields the user changed; a value that changes
    // nothing leaves the history as it is.
    TSession& s = Form.Session();
    if (!s.Paused()) return;
    constexpr TRegister Registers[] = {TRegister::A, TRegister::B, TRegister::C,  TRegister::D, TRegister::E,
                                       TRegister::H, TRegister::L, TRegister::SP, TRegister::PC};
    for (int i = 0; i < 9; ++i) {
        QLineEdit* edit = RegisterEdits[size_t(i)];
        // The modified mark is set by typing and cleared by setText, so it picks out the fields
        // the user touched.
        if (!edit->isModified()) continue;
        // Cleared before the text is read, so that Refresh may write to the field again. An entry
        // that is no hex number is then replaced by the register's true value.
        edit->setModified(false);
        bool ok = false;
        unsigned v = edit->text().toUInt(&ok, 16);
        if (ok) s.SetRegister(Registers[i], uint16_t(v));
    }
    // Taken after the registers were set. The boxes are put into this copy, and PackFlags makes
    // the flag byte of it. INTE is not in that byte and needs its own call.
    TCpuState c = s.Machine().Cpu;
    for (int i = 0; i < 5; ++i) SetFlagOf(c, i, FlagBoxes[size_t(i)]->isChecked());
    s.SetRegister(TRegister::F, PackFlags(c));
    s.SetRegister(TRegister::INTE, FlagBoxes[5]->isChecked() ? 1 : 0);
    Refresh();
}

void TDebuggerWindow::FillDisassembly() {
    const TMachine& m = Form.Machine();
    uint16_t pc = m.Cpu.PC;
    // PC falls within the first seven rows, since StartBefore gives at most RowsBeforePc
    // instructions before it and PC itself when it finds no way.
    uint16_t a = StartBefore(m, pc, RowsBeforePc, [this](uint16_t x) { return KnownStart(x); });
    QColor current = palette().color(QPalette::Highlight).lighter(160);
    int chosenRow = -1;
    for (int row = 0; row < DisassemblyRows; ++row) {
        TInstructionText t = DisassembleAt(m, a, Symbols());
        QString label;
        if (auto name = Symbols()->find(a); name != Symbols()->end())
            label = QString::fromStdString(name->second) + QLatin1Char(':');
        auto* mark = new QTableWidgetItem(ExecutionBreakpointAt(*D, a) ? QStringLiteral("●") : QString());
        mark->setForeground(Qt::red);
        auto* address = new QTableWidgetItem((a == pc ? QStringLiteral("▶ ") : QStringLiteral("  ")) +
                                             Hex(a, 4) + QLatin1Char(' ') + QString::fromStdString(t.Bytes));
        // Kept as a number for RowAddress; the text of the cell also holds the arrow and the
        // bytes.
        address->setData(Qt::UserRole, unsigned(a));
        auto* text = new QTableWidgetItem((label.isEmpty() ? QString() : label + QLatin1Char(' ')) +
                                          QString::fromStdString(t.Text));
        for (QTableWidgetItem* item : {mark, address, text})
            if (a == pc) item->setBackground(current);
        // The table takes over the new items and deletes those they replace.
        Disassembly->setItem(row, 0, mark);
        Disassembly->setItem(row, 1, address);
        Disassembly->setItem(row, 2, text);
        if (Chosen == a) chosenRow = row;
        // The next row begins where this instruction ends, and past FFFF the view goes on at 0000.
        a = uint16_t(a + t.Length);
    }
    // The chosen line stays chosen where it now shows; off the view, the choice is dropped.
    QSignalBlocker quiet(Disassembly);
    if (chosenRow >= 0) {
        // The signals are held back, so moving the current cell does not write to Chosen again.
        // With no column current yet, the address column is taken.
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
        // Wraps at 16 bits: from a start of FFF0 the second line is 0000.
        uint16_t base = uint16_t(MemoryStart + line * 16);
        QString hex, chars;
        for (int i = 0; i < 16; ++i) {
            uint8_t b = PeekMemory(m, uint16_t(base + i));
            // A double space after the eighth byte splits the line into two halves.
            hex += Hex(b, 2) + (i == 7 ? QStringLiteral("  ") : QStringLiteral(" "));
            // Printable ASCII is shown as it is and the rest as a dot: 41 gives A, 0D gives a dot.
            chars += b >= 0x20 && b < 0x7F ? QChar(b) : QChar('.');
        }
        text += Hex(base, 4) + QStringLiteral(": ") + hex + QLatin1Char(' ') + chars + QLatin1Char('\n');
    }
    MemoryView->setPlainText(text);
}

bool TDebuggerWindow::GoToMemory(const QString& where) {
    const TCpuState& c = Form.Machine().Cpu;
    // Registers are compared in upper case, so hl works as HL does. They come before ParseAddress,
    // so BC and DE mean the register pairs here, though they would also pass for hex numbers.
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
    // This is also the place where WriteMemoryText writes.
    MemoryStart = *a;
    FillMemory();
    return true;
}

bool TDebuggerWindow::MemoryRefused(const QString& why) {
    MemoryNote->setText(why);
    MemoryNote->show();
    return false;
}

// Takes quoted text or hex bytes. All of the input is read and checked before the first byte is
// written, so a refused input leaves the memory as it was.
bool TDebuggerWindow::WriteMemoryText(const QString& text) {
    std::vector<uint8_t> bytes;
    QString t = text.trimmed();
    // At least two characters are needed, or a single quote mark would count as both the opening
    // and the closing one.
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
            // One digit passes, so 5 is written as 05, while 1FF is refused as too large for a
            // byte.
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
    // The check above keeps this sum below the ROM, so it cannot wrap. From DFFE two bytes just
    // fit and a third would have been refused.
    for (size_t i = 0; i < bytes.size(); ++i) Form.Session().PokeMemory(uint16_t(MemoryStart + i), bytes[i]);
    Refresh();
    return true;
}

// Refills every view from the machine's present state. The commands call it after a change and the
// timer while the machine runs. It changes nothing in the machine, but it notes PC in Seen, which
// gives StartBefore more places to begin from.
void TDebuggerWindow::Refresh() {
    const TMachine& m = Form.Machine();
    const TCpuState& c = m.Cpu;
    Seen[c.PC] = true;
    const unsigned values[] = {c.A, c.B, c.C, c.D, c.E, c.H, c.L, c.SP, c.PC};
    // A field with typing in it is left alone, or the timer would wipe out the entry before it is
    // finished. ApplyRegisters clears the mark.
    for (int i = 0; i < 9; ++i)
        if (!RegisterEdits[size_t(i)]->isModified())
            RegisterEdits[size_t(i)]->setText(Hex(values[i], i < 7 ? 2 : 4));
    bool paused = Form.Session().Paused();
    for (int i = 0; i < 6; ++i) {
        FlagBoxes[size_t(i)]->setChecked(FlagOf(c, i));
        FlagBoxes[size_t(i)]->setEnabled(paused);
    }
    // The running machine takes no edits, so the fields can then be read but not changed.
    for (QLineEdit* e : RegisterEdits) e->setReadOnly(!paused);
    Counters->setText(tr("cycles %1   frames %2").arg(Form.Pacing().Cycles).arg(m.FrameCounter));
    RunButton->setEnabled(paused);
    PauseButton->setEnabled(!paused);
    // A paused machine keeps the status it has, since that text tells why it stopped, for instance
    // at which breakpoint. Only an empty one is filled.
    if (paused && Status->text().isEmpty()) Status->setText(tr("Paused"));
    if (!paused) Status->setText(tr("Running"));

    FillDisassembly();
    FillMemory();
    FillPoints();
    FillSource();
    QString stack;
    // Eight words from SP upwards, the top of the stack first. The addresses wrap at 16 bits.
    for (int i = 0; i < 8; ++i) {
        uint16_t a = uint16_t(c.SP + 2 * i);
        // The low byte comes first in memory: 34 12 is shown as 1234.
        uint16_t w = uint16_t(PeekMemory(m, a) | PeekMemory(m, uint16_t(a + 1)) << 8);
        stack += Hex(a, 4) + QStringLiteral(": ") + Hex(w, 4);
        if (auto name = Symbols()->find(w); name != Symbols()->end() && NamesAnAddress(m, w))
            stack += QLatin1Char(' ') + QString::fromStdString(name->second);
        stack += QLatin1Char('\n');
    }
    Stack->setPlainText(stack);
    CrtState->setPlainText(CrtText(m.Crt));
    // The 23 characters are eight pairs with one character between them, so column col starts at
    // col * 3; column 7 takes the characters 21 and 22, the last two.
    std::array<char, 23> matrix = MatrixLines(m.Keyboard);
    QString keys;
    for (int col = 0; col < 8; ++col)
        keys +=
            tr("column %1: ").arg(col) + QString::fromLatin1(&matrix[size_t(col * 3)], 2) + QLatin1Char('\n');
    KeyMatrix->setPlainText(keys);
}

} // namespace qel
