// SPDX-License-Identifier: MIT
// The debugger window on Form1 under the off-screen platform: the registers it shows and edits, a
// breakpoint set in its disassembly stopping the machine, the steps, pause and resume without catching
// up, and the tape save's window half (the chooser, the file, a failed save shown).
#include "hosts/qt/debugger.h"
#include "hosts/qt/form1.h"
#include "hosts/qt/player.h"
#include "hosts/qt/tests/form_part.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

#include <fstream>
#include <iterator>

using namespace qel;

namespace {

constexpr int64_t Ms = 1'000'000;

// 0xE000: MVI A,42; LXI H,1234; CALL E00C; JMP E000 (E009); E00C: INR A; RET. 0xE00E: LXI H,E000;
// LXI D,E001; LXI B,0ABCD; MVI A,FF; JMP FB60. 0xFB60: NOP (the save trap); STA 0100; JMP FB64.
std::array<uint8_t, ImageSize> DebugRom() {
    std::array<uint8_t, ImageSize> rom{};
    const uint8_t code[] = {0x3E, 0x42, 0x21, 0x34, 0x12, 0xCD, 0x0C, 0xE0, 0x00, 0xC3,
                            0x00, 0xE0, 0x3C, 0xC9, 0x21, 0x00, 0xE0, 0x11, 0x01, 0xE0,
                            0x01, 0xCD, 0xAB, 0x3E, 0xFF, 0xC3, 0x60, 0xFB};
    std::copy(std::begin(code), std::end(code), rom.begin());
    const uint8_t trap[] = {0x00, 0x32, 0x00, 0x01, 0xC3, 0x64, 0xFB};
    std::copy(std::begin(trap), std::end(trap), rom.begin() + 0x1B60);
    return rom;
}

} // namespace

class TDebuggerTest : public QObject {
    Q_OBJECT

    std::array<uint8_t, ImageSize> Rom = DebugRom(), Font{};
    std::unique_ptr<TForm1> Form;
    int64_t Now = 5000 * Ms;
    QStringList Errors;

    void Tick() {
        Now += 20 * Ms;
        Form->Timer1Timer();
    }
    TCpuState& Cpu() { return Form->Machine().Cpu; }
    // The debugger, opened by its action (Ctrl+D) on a machine paused at start-up.
    TDebuggerWindow* Open() {
        Form->Player().DebuggerAction->trigger();
        TDebuggerWindow* d = Form->Debugger();
        d->Pause();
        Cpu().SP = 0x7000; // a stack in RAM for the calls
        return d;
    }
    // A one-byte game in dir queued for the tape, with its GAME.sym beside it.
    bool QueueGameWithSymbols(const QTemporaryDir& dir, const char* symbols) {
        std::string game = (dir.path() + "/game.rkp").toStdString();
        std::ofstream(game) << "x";
        std::ofstream((dir.path() + "/game.sym").toStdString()) << symbols;
        return Form->QueueGame(game);
    }
    // The game with GAME.map beside it and the source it names: the ROM's code at E000 line by line.
    bool QueueGameWithSource(const QTemporaryDir& dir) {
        std::ofstream((dir.path() + "/game.asm").toStdString())
            << "; the test ROM\nSTART:  MVI A,42H\n        LXI H,1234H\n        CALL SUBR\n        NOP\n"
               "        JMP START\n\nSUBR:   INR A\n        RET\n";
        std::ofstream((dir.path() + "/game.map").toStdString())
            << "QEL line map 1\nE000 E001 2 game.asm\nE002 E004 3 game.asm\nE005 E007 4 game.asm\n"
               "E008 E008 5 game.asm\nE009 E00B 6 game.asm\nE00C E00C 8 game.asm\nE00D E00D 9 game.asm\n";
        return QueueGameWithSymbols(dir, "START E000\nSUBR E00C\n");
    }
    int RowOf(TDebuggerWindow* d, uint16_t address) {
        for (int row = 0; row < d->Disassembly->rowCount(); ++row)
            if (d->RowAddress(row) == address) return row;
        return -1;
    }

  private slots:
    void init() {
        Errors.clear();
        Form = std::make_unique<TForm1>(Font, Rom);
        Form->SetClock([this] { return Now; });
        Form->SetErrorBox([this](const QString& text) { Errors << text; });
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(Form.get(), &activate);
    }
    void cleanup() { Form.reset(); }

    void registersAreShownAndEdited() {
        TDebuggerWindow* d = Open();
        QVERIFY(d->isVisible());
        d->StepInto();
        Tick();
        d->StepInto();
        Tick();
        QCOMPARE(d->RegisterEdits[0]->text(), QString("42"));   // A
        QCOMPARE(d->RegisterEdits[5]->text(), QString("12"));   // H
        QCOMPARE(d->RegisterEdits[6]->text(), QString("34"));   // L
        QCOMPARE(d->RegisterEdits[8]->text(), QString("E005")); // PC
        QVERIFY(d->Disassembly->item(RowOf(d, 0xE005), 1)->text().startsWith(QString::fromUtf8("▶")));
        QVERIFY(d->Disassembly->item(RowOf(d, 0xE005), 2)->text().contains("CALL"));
        d->RegisterEdits[0]->selectAll();
        QTest::keyClicks(d->RegisterEdits[0], "7F");
        emit d->RegisterEdits[0]->editingFinished();
        QCOMPARE(Cpu().A, 0x7F);
        QCOMPARE(Cpu().H, 0x12);  // the fields left alone keep their registers
        d->FlagBoxes[4]->click(); // CY
        QCOMPARE(GetFlag(Cpu(), TFlag::CY), 1);
        QVERIFY(d->GoToMemory("HL"));
        QVERIFY(d->MemoryView->toPlainText().startsWith("1234: "));
        QVERIFY(d->WriteMemoryText("'AB' "));
        QCOMPARE(Form->Machine().Ram[0x1234], 'A');
        QVERIFY(!d->GoToMemory("nowhere"));
    }

    void breakpointSetInTheViewStopsTheMachine() {
        TDebuggerWindow* d = Open();
        QVERIFY(Form->Machine().Debugger == nullptr); // nothing set: the fast loop
        int row = RowOf(d, 0xE00C);
        QVERIFY(row >= 0);
        d->ToggleBreakpointAtRow(row);
        QVERIFY(Form->Machine().Debugger != nullptr);
        QCOMPARE(d->Disassembly->item(RowOf(d, 0xE00C), 0)->text(), QString::fromUtf8("●"));
        d->Run();
        Tick();
        QVERIFY(Form->Pacing().Paused);
        QCOMPARE(Cpu().PC, 0xE00C);
        QVERIFY(d->Status->text().contains("Breakpoint"));
        uint64_t cycles = Form->Pacing().Cycles;
        Tick(); // paused: nothing runs
        QCOMPARE(Form->Pacing().Cycles, cycles);
        d->ToggleBreakpointAtRow(RowOf(d, 0xE00C));
        QVERIFY(Form->Machine().Debugger == nullptr);
    }

    void stepsAdvanceByInstructions() {
        TDebuggerWindow* d = Open();
        d->StepInto();
        Tick();
        QCOMPARE(Cpu().PC, 0xE002); // MVI takes two bytes
        d->StepInto();
        Tick();
        d->StepOver(); // the CALL runs whole
        Tick();
        QCOMPARE(Cpu().PC, 0xE008);
        QCOMPARE(Cpu().A, 0x43);
        d->StepInto();
        Tick();
        d->StepInto(); // JMP E000
        Tick();
        QCOMPARE(Cpu().PC, 0xE000);
        d->Disassembly->setCurrentCell(RowOf(d, 0xE005), 1);
        d->RunToCursor();
        Tick();
        QCOMPARE(Cpu().PC, 0xE005);
        d->StepInto();
        Tick();
        QCOMPARE(Cpu().PC, 0xE00C);
        d->StepOut();
        Tick();
        QCOMPARE(Cpu().PC, 0xE008);
        QVERIFY(Form->Pacing().Paused);
        QVERIFY(Form->Machine().Debugger == nullptr); // the step is over and no breakpoint is set
    }

    // Run to cursor runs to the line chosen and leaves it chosen, however the view moves with PC: a
    // second press runs round the loop to the same line.
    void runToCursorKeepsTheChosenLine() {
        TDebuggerWindow* d = Open();
        d->Disassembly->setCurrentCell(RowOf(d, 0xE009), 1);
        for (int press = 0; press < 2; ++press) {
            d->RunToCursor();
            Tick();
            QCOMPARE(Cpu().PC, 0xE009);
            QCOMPARE(d->ChosenAddress(), std::optional<uint16_t>(0xE009));
            QCOMPARE(d->RowAddress(d->Disassembly->currentRow()), 0xE009);
        }
    }

    // Input the memory fields cannot take is refused with the reason shown, and the field keeps it.
    void memoryFieldsSayWhatIsWrong_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("reason"); // a word of the message; empty: accepted
        QTest::newRow("bad address") << "3G"
                                     << ""
                                     << "3G";
        QTest::newRow("unknown name") << "nosuchname"
                                      << ""
                                      << "nosuchname";
        QTest::newRow("bad byte") << "0100"
                                  << "3E 5G"
                                  << "5G";
        QTest::newRow("byte too big") << "0100"
                                      << "3E 100"
                                      << "100";
        QTest::newRow("nothing") << "0100"
                                 << "   "
                                 << "Nothing";
        QTest::newRow("into ROM") << "F800"
                                  << "00"
                                  << "ROM";
        QTest::newRow("up to ROM") << "DFFF"
                                   << "01 02"
                                   << "ROM";
        QTest::newRow("RAM") << "0100"
                             << "3E 05"
                             << "";
        QTest::newRow("text") << "0100"
                              << "'AB'"
                              << "";
    }
    void memoryFieldsSayWhatIsWrong() {
        QFETCH(QString, where);
        QFETCH(QString, write);
        QFETCH(QString, reason);
        TDebuggerWindow* d = Open();
        auto rom = Form->Machine().RomImage;
        auto ram = Form->Machine().Ram;
        d->MemoryAddress->setText(where);
        emit d->MemoryAddress->returnPressed();
        if (write.isEmpty()) {
            QVERIFY(!d->MemoryNote->isHidden());
            QVERIFY2(d->MemoryNote->text().contains(reason), qPrintable(d->MemoryNote->text()));
            QCOMPARE(d->MemoryAddress->text(), where);
            return;
        }
        QVERIFY(d->MemoryNote->isHidden());
        d->MemoryInput->setText(write);
        emit d->MemoryInput->returnPressed();
        if (reason.isEmpty()) {
            QVERIFY(d->MemoryNote->isHidden());
            QVERIFY(d->MemoryInput->text().isEmpty());
            QCOMPARE(Form->Machine().Ram[0x100], write == "'AB'" ? 'A' : 0x3E);
            return;
        }
        QVERIFY(!d->MemoryNote->isHidden());
        QVERIFY2(d->MemoryNote->text().contains(reason), qPrintable(d->MemoryNote->text()));
        QCOMPARE(d->MemoryInput->text(), write); // kept to be mended
        QVERIFY(Form->Machine().Ram == ram);     // nothing written, not even the part before the ROM
        QVERIFY(Form->Machine().RomImage == rom);
    }

    // The counters in words, each once; the stack names a word only where it is taken for an address:
    // a key code that shares its value with a name (ESC, 1BH) is left as a number.
    void countersAndStackInWords() {
        QTemporaryDir dir;
        QVERIFY(QueueGameWithSymbols(dir, "BACK 0013\nESC 001B\nSTART E000\n"));
        TDebuggerWindow* d = Open();
        QVERIFY(!d->Counters->text().contains("TotalCycles"));
        QVERIFY(d->Counters->text().startsWith("cycles "));
        TMachine& m = Form->Machine();
        m.Ram[0x10] = 0xCD; // CALL xxxx: 0013 is a return address
        const uint16_t words[] = {0x001B, 0x0013, 0xE000};
        for (int i = 0; i < 3; ++i) {
            m.Ram[size_t(0x7000 + 2 * i)] = uint8_t(words[i]);
            m.Ram[size_t(0x7001 + 2 * i)] = uint8_t(words[i] >> 8);
        }
        d->Refresh();
        QStringList lines = d->Stack->toPlainText().split('\n');
        QCOMPARE(lines[0], QString("7000: 001B"));
        QCOMPARE(lines[1], QString("7002: 0013 BACK"));
        QCOMPARE(lines[2], QString("7004: E000 START"));
    }

    // The debugger opens beside the machine's window where the screen has room, on whichever side,
    // moving the window over when only that makes room; with none, it overlaps the window on the screen.
    void placedBesideTheWindow_data() {
        QTest::addColumn<QRect>("form");
        QTest::addColumn<QPoint>("debugger");
        QTest::addColumn<QPoint>("moved"); // where the form goes
        QTest::newRow("right") << QRect(100, 200, 480, 310) << QPoint(588, 200) << QPoint(100, 200);
        QTest::newRow("left") << QRect(1270, 280, 480, 310) << QPoint(262, 280) << QPoint(1270, 280);
        QTest::newRow("room once moved") << QRect(700, 900, 480, 310) << QPoint(920, 380) << QPoint(432, 900);
        QTest::newRow("room once moved left")
            << QRect(800, 100, 480, 310) << QPoint(0, 100) << QPoint(1008, 100);
        QTest::newRow("no room") << QRect(600, 100, 1000, 310) << QPoint(0, 100) << QPoint(600, 100);
    }
    void placedBesideTheWindow() {
        QFETCH(QRect, form);
        QFETCH(QPoint, debugger);
        QFETCH(QPoint, moved);
        TDebuggerPlace place = PlaceDebugger(form, QSize(1000, 700), QRect(0, 0, 1920, 1080));
        QCOMPARE(place.Debugger, debugger);
        QCOMPARE(place.Form, moved);
    }

    // The window's Pause and the debugger's Run and Pause act on one state, shown the same by both; while
    // paused nothing runs: no frame is drawn and the cursor does not blink.
    void pauseIsOneState() {
        for (int i = 0; i < 5; ++i) Tick();
        Form->Player().SetPaused(true);
        TDebuggerWindow* d = Form->ShowDebugger();
        QCOMPARE(d->Status->text(), QString("Paused"));
        QVERIFY(d->RunButton->isEnabled() && !d->PauseButton->isEnabled());
        uint32_t frames = Form->Machine().FrameCounter;
        auto bitmap = Form->Machine().ScreenBitmap;
        for (int i = 0; i < 100; ++i) Tick(); // two seconds: the cursor would blink
        QCOMPARE(Form->Machine().FrameCounter, frames);
        QVERIFY(Form->Machine().ScreenBitmap == bitmap);
        QVERIFY(!Part<QTimer>(*Form, "Timer1")->isActive());

        d->Run();
        QVERIFY(!Form->Player().Paused() && !Form->Player().PauseAction->isChecked());
        QCOMPARE(Form->Player().Note->text(), QString("Running"));
        d->Pause();
        QVERIFY(Form->Player().Paused() && Form->Player().PauseAction->isChecked());
        Form->Player().PauseAction->trigger(); // the window's Pause resumes what the debugger paused
        QVERIFY(!Form->Session().Paused());
        QCOMPARE(d->Status->text(), QString("Running"));
        uint64_t cycles = Form->Session().Stats().Cycles;
        Tick();
        QVERIFY(Form->Session().Stats().Cycles > cycles);
    }

    // A game taken for the tape brings its GAME.sym: the disassembly names its addresses.
    void symbolsComeWithTheGame() {
        QTemporaryDir dir;
        QVERIFY(QueueGameWithSymbols(dir, "START E000\nSUBR E00C\n"));
        TDebuggerWindow* d = Open();
        QCOMPARE(d->Disassembly->item(RowOf(d, 0xE000), 2)->text(), QString("START: MVI A,42H"));
        QCOMPARE(d->Disassembly->item(RowOf(d, 0xE005), 2)->text(), QString("CALL SUBR"));
    }

    // Resuming after a long pause runs one tick's worth of cycles, not the paused time.
    void resumeDoesNotCatchUp() {
        TDebuggerWindow* d = Open();
        Now += 10'000 * Ms;
        d->Run();
        uint64_t before = Form->Pacing().Cycles;
        Tick();
        QVERIFY(!Form->Pacing().Paused);
        QVERIFY(Form->Pacing().Cycles - before < 40000);
    }

    // Points typed by address, range or name, for execution, reads or writes, listed and stopping the
    // machine; a disabled one does not stop it, a deleted one is gone, and with none the fast loop runs.
    void pointsAreTypedListedAndStop() {
        QTemporaryDir dir;
        QVERIFY(QueueGameWithSymbols(dir, "START E000\nSUBR E00C\n"));
        TDebuggerWindow* d = Open();
        for (QString bad : {"nowhere", "2000-1000", "E000,q"}) {
            QVERIFY(!d->AddPoint(bad));
            QVERIFY(!d->PointNote->isHidden());
        }
        QCOMPARE(d->Points->rowCount(), 0);
        QVERIFY(Form->Machine().Debugger == nullptr);

        QVERIFY(d->AddPoint("6FFE-6FFF,w")); // the CALL's return address on the stack at 7000
        QVERIFY(d->AddPoint("6ffe,r"));      // read back by the RET
        QVERIFY(d->AddPoint("subr"));        // execution, by name
        QCOMPARE(d->Points->rowCount(), 3);
        QCOMPARE(d->Points->item(0, 1)->text(), QString("write"));
        QCOMPARE(d->Points->item(0, 2)->text(), QString("6FFE - 6FFF"));
        QCOMPARE(d->Points->item(2, 1)->text(), QString("execute"));
        QCOMPARE(d->Points->item(2, 2)->text(), QString("E00C SUBR"));

        d->Run();
        Tick();
        QCOMPARE(Cpu().PC, 0xE00C); // after the CALL that wrote the stack
        QVERIFY2(d->Status->text().contains("Watchpoint"), qPrintable(d->Status->text()));
        QCOMPARE(d->Points->item(0, 3)->text(), QString("1"));
        d->SetPointEnabled(2, false); // SUBR no longer stops
        QCOMPARE(d->Points->item(2, 0)->checkState(), Qt::Unchecked);
        d->Run();
        Tick();
        QCOMPARE(Cpu().PC, 0xE008); // after the RET that read it
        QVERIFY(d->Status->text().contains("read"));
        for (int i = 0; i < 3; ++i) d->DeletePoint(0);
        QCOMPARE(d->Points->rowCount(), 0);
        QVERIFY(Form->Machine().Debugger == nullptr);
    }

    // The disassembly's rows start where instructions start: back from PC only through starts it knows
    // (PCs seen, names), never inside an instruction that would hide a label.
    void disassemblyStartsAtInstructionStarts() {
        QTemporaryDir dir;
        QVERIFY(QueueGameWithSymbols(dir, "TOP 0126\n"));
        TDebuggerWindow* d = Open();
        TMachine& m = Form->Machine();
        const uint8_t code[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x3A, 0x84, 0x00, 0x00};
        std::copy(std::begin(code), std::end(code), m.Ram.begin() + 0x120); // 0125: a lone 01 before TOP
        Cpu().PC = 0x0129;
        d->Refresh();
        QCOMPARE(d->RowAddress(0), 0x0126); // not 0125 LXI B,843AH over the label
        QVERIFY(d->Disassembly->item(0, 2)->text().startsWith("TOP: LDA"));
        QCOMPARE(d->RowAddress(1), 0x0129);

        Cpu().PC = 0xE000;
        for (int i = 0; i < 3; ++i) {
            d->StepInto();
            Tick();
        }
        QCOMPARE(Cpu().PC, 0xE00C);
        const uint16_t rows[] = {0xE000, 0xE002, 0xE005, 0xE008, 0xE009, 0xE00C, 0xE00D};
        for (int row = 0; row < 7; ++row) QCOMPARE(d->RowAddress(row), rows[row]);
    }

    // With GAME.map beside the game the source shows beside the disassembly, at PC's line; a step by line
    // goes to the next line run, a breakpoint is set on a line (one without code takes the next), and
    // FILE:LINE is a point too.
    void sourceLinesStepsAndBreakpoints() {
        QTemporaryDir dir;
        QVERIFY(QueueGameWithSource(dir));
        TDebuggerWindow* d = Open();
        QCOMPARE(d->SourceFileShown(), QString("game.asm"));
        QCOMPARE(d->SourceLineShown(), 2);
        QVERIFY(d->Source->toPlainText().contains("START:  MVI A,42H"));
        const int lines[] = {3, 4, 8, 9, 5}; // the CALL's line steps into SUBR, its RET back out
        const uint16_t pcs[] = {0xE002, 0xE005, 0xE00C, 0xE00D, 0xE008};
        for (int i = 0; i < 5; ++i) {
            d->StepLine();
            Tick();
            QCOMPARE(Cpu().PC, pcs[i]);
            QCOMPARE(d->SourceLineShown(), lines[i]);
        }
        QVERIFY(d->Status->text().contains("game.asm:5"));
        QCOMPARE(d->Points->rowCount(), 0); // the step's stops are not the user's

        // A double click on line 6 sets its breakpoint.
        QTextCursor line6(d->Source->document()->findBlockByNumber(5));
        QTest::mouseDClick(d->Source->viewport(), Qt::LeftButton, {}, d->Source->cursorRect(line6).center());
        QVERIFY2(d->Source->toPlainText().contains(QString::fromUtf8("    6 ●         JMP START")),
                 qPrintable(d->Source->toPlainText()));
        QVERIFY(d->AddPoint("game.asm:7")); // blank: the next line with code, SUBR's INR A
        QVERIFY(d->AddPoint(dir.path() + "/game.asm:9"));
        QVERIFY(!d->AddPoint("other.asm:3"));
        QVERIFY(!d->AddPoint("game.asm:10")); // no code after it
        QCOMPARE(d->Points->rowCount(), 3);
        QVERIFY(d->Points->item(1, 2)->text().contains("E00C SUBR  game.asm:8"));
        const uint16_t stops[] = {0xE009, 0xE00C, 0xE00D};
        for (uint16_t stop : stops) {
            d->Run();
            Tick();
            QCOMPARE(Cpu().PC, stop);
        }
        QVERIFY(d->ToggleBreakpointAtSourceLine(6)); // set: cleared
        QCOMPARE(d->Points->rowCount(), 2);
    }

    // The debugger opens beside the machine's window where a screen has room for both (its size narrowed
    // to the room, its frame beside the window's), and on a small screen no larger than the screen.
    void opensBesideTheWindowAtItsSize_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("form"); // its frame
        QTest::addColumn<bool>("beside");
        QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QRect(200, 100, 980, 660) << true;
        QTest::newRow("1280x1024") << QRect(0, 0, 1280, 1024) << QRect(400, 300, 490, 340) << true;
        QTest::newRow("1024x600") << QRect(0, 0, 1024, 600) << QRect(100, 50, 490, 340) << true;
        QTest::newRow("1024x600, a large window") << QRect(0, 0, 1024, 600) << QRect(0, 0, 980, 600) << false;
    }
    void opensBesideTheWindowAtItsSize() {
        QFETCH(QRect, screen);
        QFETCH(QRect, form);
        QFETCH(bool, beside);
        QSize size = DebuggerSizeFor(screen, form.size()) + QSize(8, 30); // and its frame
        QVERIFY(size.width() <= screen.width() && size.height() <= screen.height());
        TDebuggerPlace place = PlaceDebugger(form, size, screen);
        QRect debugger(place.Debugger, size), moved(place.Form, form.size());
        QVERIFY(screen.contains(debugger));
        QCOMPARE(!debugger.intersects(moved), beside);
    }

    // The window fits a 1024 x 600 screen: its parts scroll, so it shrinks below 1000 x 560.
    void fitsASmallScreen() {
        TDebuggerWindow* d = Open();
        QVERIFY2(d->minimumSizeHint().width() <= 1000 && d->minimumSizeHint().height() <= 560,
                 qPrintable(
                     QString("%1x%2").arg(d->minimumSizeHint().width()).arg(d->minimumSizeHint().height())));
        d->resize(1000, 560);
        QCOMPARE(d->size(), QSize(1000, 560));
        d->resize(640, 400);
        QCOMPARE(d->size(), QSize(640, 400));
    }

    void tapeSaveGoesToTheChosenFile_data() {
        QTest::addColumn<int>("answer"); // 0 cancel, 1 a file, 2 a directory
        QTest::newRow("cancel") << 0;
        QTest::newRow("file") << 1;
        QTest::newRow("directory") << 2;
    }
    void tapeSaveGoesToTheChosenFile() {
        QFETCH(int, answer);
        QTemporaryDir dir;
        std::string path = (dir.path() + (answer == 2 ? "" : "/saved.rkp")).toStdString();
        uint16_t first = 0, last = 0;
        Form->SetSaveChooser([&](uint16_t f, uint16_t l) -> std::optional<std::string> {
            first = f, last = l;
            if (answer == 0) return std::nullopt;
            return path;
        });
        Cpu().PC = 0xE00E;
        for (int i = 0; i < 3; ++i) Tick();
        QCOMPARE(first, 0xE000);
        QCOMPARE(last, 0xE001);
        QCOMPARE(Form->Machine().Ram[0x100], answer == 1 ? 0x00 : 0xFF);
        QCOMPARE(Errors.size(), answer == 2 ? 1 : 0);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), answer == 1 ? 1 : 0);
        if (answer == 1) {
            std::ifstream in(path, std::ios::binary);
            std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            QCOMPARE(bytes,
                     (std::vector<uint8_t>{0xE0, 0x00, 0xE0, 0x01, 0x3E, 0x42, 0x00, 0x00, 0xAB, 0xCD}));
        }
    }
};

QTEST_MAIN(TDebuggerTest)
#include "debugger_test.moc"
