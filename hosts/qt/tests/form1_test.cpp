// SPDX-License-Identifier: MIT
// Form1 under the off-screen platform: start-up, the caption and the key-code label, the diagnostic
// display, the key state the machine polls, the tape-load trap's window half and the stretched picture.
#include "hosts/qt/file_dialog.h"
#include "hosts/qt/form1.h"
#include "hosts/qt/player.h"
#include "hosts/qt/tests/form_part.h"
#include "resources/resources.h"

#include "hosts/qt/caption.h"
#include "hosts/qt/command_line.h"

#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <fstream>

using namespace qel;

namespace {

// Clock readings and the pacing origin are in nanoseconds, so 20 * Ms is one Timer1 interval and
// 10'000 * Ms is ten seconds.
constexpr int64_t Ms = 1'000'000;

// A ROM that loops at 0xE000, or jumps to the tape-read routine at 0xFB6F (three NOPs, then a loop).
std::array<uint8_t, ImageSize> LoopRom() {
    // The braces zero the whole image and the three bytes after them are a jump, low address byte
    // first: C3 00 E0 goes to 0xE000. The image starts at that address, so the jump lands on
    // itself and the CPU never leaves it.
    std::array<uint8_t, ImageSize> rom{};
    rom[0] = 0xC3, rom[1] = 0x00, rom[2] = 0xE0;
    return rom;
}
std::array<uint8_t, ImageSize> TapeRom() {
    std::array<uint8_t, ImageSize> rom{};
    rom[0] = 0xC3, rom[1] = 0x6F, rom[2] = 0xFB;
    // Offset 0x1B72 is address 0xFB72 (0xE000 + 0x1B72), and the jump there targets itself. The
    // zeroed bytes at 0xFB6F to 0xFB71 are the three NOPs. A PC of 0xFB6F therefore means the trap
    // has not been passed, and 0xFB72 means the load has returned.
    rom[0x1B72] = 0xC3, rom[0x1B73] = 0x72, rom[0x1B74] = 0xFB;
    return rom;
}

// The scan code goes into the event's native field, while the native virtual key and native
// modifiers stay 0 and the text empty. The form can thus recognise a key only by its position or
// by its Qt key.
QKeyEvent KeyEvent(QEvent::Type type, int key, quint32 scanCode, Qt::KeyboardModifiers modifiers = {},
                   bool autoRepeat = false) {
    return QKeyEvent(type, key, modifiers, scanCode, 0, 0, QString(), autoRepeat);
}

} // namespace

// Qt Test calls each private slot as a test, once per row of its _data slot, with init() before
// and cleanup() after every run. One object serves all the runs, so members keep their values
// between them unless init() resets them. The tests drive the form by hand: Activate() starts it,
// Send() delivers key events and Tick() moves the clock and runs one timer step.
class TForm1Test : public QObject {
    Q_OBJECT

    std::array<uint8_t, ImageSize> Rom{}, Font{};
    std::unique_ptr<TForm1> Form;
    // This is never reset between tests, so it goes on growing. Checks must compare with Now or
    // with an origin saved earlier, not with a fixed time.
    int64_t Now = 5000 * Ms;
    QStringList Errors;

    // Replaces the current form with a fresh one whose clock, error box and file chooser are under
    // the test's control. No real time, message box or dialog can then hold up a run. The images
    // stay in members so that a test can compare them with what the machine holds.
    void Make(const std::array<uint8_t, ImageSize>& rom) {
        Rom = rom;
        Font.fill(0x5A);
        Form = std::make_unique<TForm1>(Font, Rom);
        Form->SetClock([this] { return Now; });
        // A message must come only while Timer1 is stopped. A failed QVERIFY returns from this
        // lambda alone, so the text is then not recorded, though the test is already marked as
        // failed.
        Form->SetErrorBox([this](const QString& text) {
            QVERIFY(!Part<QTimer>(*Form, "Timer1")->isActive());
            Errors << text;
        });
        // An empty optional stands for a cancelled dialog. Tests that need another answer set
        // their own chooser after Make().
        Form->SetTapeChooser([] { return std::optional<std::string>(); });
    }
    // The event is delivered directly, so start-up has run by the time this returns, whether or
    // not the window is shown.
    void Activate() {
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(Form.get(), &activate);
    }
    // The clock has to move before the handler runs, because the handler works out from it how
    // much the machine is due. Calling the handler directly needs no event loop and gives the same
    // step on every host.
    void Tick() {
        Now += 20 * Ms;
        Form->Timer1Timer();
    }
    // Delivery is immediate, but the machine's key state changes only at the next Tick(). A scan
    // code of 0 stands for an event without a position, and the form then goes by the Qt key.
    void Send(QEvent::Type type, int key, quint32 scanCode = 0, Qt::KeyboardModifiers modifiers = {},
              bool autoRepeat = false) {
        QKeyEvent event = KeyEvent(type, key, scanCode, modifiers, autoRepeat);
        QApplication::sendEvent(Form.get(), &event);
    }

  private slots:
    // Errors must be emptied here because the list outlives a test. The form gets the looping ROM;
    // a test that needs the tape routine calls Make() again.
    void init() {
        Errors.clear();
        Make(LoopRom());
    }
    // Runs after a failed test too, so a locale set by caption() cannot leak into the next row or
    // test.
    void cleanup() {
        Form.reset();
        QLocale::setDefault(QLocale::c());
    }

    void startUpState() {
        QCOMPARE(Form->windowTitle(), QString("Form1"));
        // Nothing may run before activation: both timers are created stopped, and activation
        // starts them.
        QVERIFY(!Part<QTimer>(*Form, "Timer1")->isActive() && !Part<QTimer>(*Form, "Timer3")->isActive());
        QVERIFY(!(Form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(Form->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(Form->size(), QSize(480, 310));
        QVERIFY(Part<QLabel>(*Form, "Label1")->isHidden() && Part<QLabel>(*Form, "Memo1")->isHidden());
        QCOMPARE(Part<QLabel>(*Form, "Label1")->text(), QString("Label1"));
        QCOMPARE(Part<QLabel>(*Form, "Label1")->pos(), QPoint(448, 0));
        QCOMPARE(Part<QLabel>(*Form, "Memo1")->text(), QString("Memo1"));
        // The key matrix's display: small, at the top right, over the picture.
        Form->ShowDiagnostics(true);
        // The display is shown and hidden again so that its geometry has been laid out before it
        // is measured.
        Form->ShowDiagnostics(false);
        QRect memo = Part<QLabel>(*Form, "Memo1")->geometry();
        QCOMPARE(memo.topLeft(), QPoint(440, 24));
        // QRect::right() is left + width - 1, so at x = 440 the widest label allowed, 40 pixels,
        // ends at 479, the last column of a 480-pixel window.
        QVERIFY2(memo.width() <= 40 && memo.height() <= 140 && memo.right() < 480,
                 qPrintable(QString("%1x%2").arg(memo.width()).arg(memo.height())));
        // Drawn in the machine's own characters: a glyph's clear bits lit, over a see-through black.
        auto* memo1 = Part<TMachineTextLabel>(*Form, "Memo1");
        memo1->setText("A");
        memo1->adjustSize();
        QImage drawn = memo1->grab().toImage();
        // A glyph takes eight bytes, one per row, so 'A' (65) starts at byte 520 of the font.
        const uint8_t* glyph = Form->Machine().FontImage.data() + 'A' * 8;
        constexpr int M = TMachineTextLabel::Margin;
        int lit = 0;
        for (int line = 0; line < 8; ++line)
            for (int x = 0; x < 6; ++x) {
                // Bit 5 is the leftmost of the six dots and bit 0 the rightmost, and a clear bit
                // is lit. A row byte of 0x5A has the low bits 011010, so its dots 0, 3 and 5 would
                // be lit.
                bool on = !(glyph[line] >> (5 - x) & 1);
                lit += on;
                QCOMPARE(qGray(drawn.pixel(M + x, M + line)) > 128, on);
            }
        // Without this, a glyph with no lit dots would match an empty drawing and the loop would
        // prove nothing.
        QVERIFY(lit > 4);
        QVERIFY(qGray(drawn.pixel(0, 0)) < 128); // the dark ground between the dots
        memo1->setText("Memo1");
        // The unique_ptr deletes the dialog before the form goes. A QObject takes itself off its
        // parent's list when destroyed, so having the form as parent does not lead to a second
        // delete.
        std::unique_ptr<QFileDialog> openDialog1(MakeOpenDialog1(Form.get()));
        QCOMPARE(openDialog1->nameFilters(),
                 QStringList{QString::fromUtf8("Файл игры (формат RKP) (*.rkp)")});
        QVERIFY(openDialog1->testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(openDialog1->isModal());
        QVERIFY(!Form->Picture()->HasPicture());
        // A marker that start-up has to replace: finding 0xE000 after Activate() shows that
        // activation itself set the PC.
        Form->Machine().Cpu.PC = 0x1234;

        Activate();
        QVERIFY(Form->Started());
        QCOMPARE(Form->Machine().Cpu.PC, 0xE000);
        QCOMPARE(Form->Machine().TotalCycles, 0u);
        QCOMPARE(Form->Pacing().OriginNs, Now);
        QCOMPARE(Form->Machine().RomImage, Rom);
        QCOMPARE(Form->Machine().FontImage, Font);
        QVERIFY(Part<QTimer>(*Form, "Timer1")->isActive() && Part<QTimer>(*Form, "Timer3")->isActive());
        QCOMPARE(Part<QTimer>(*Form, "Timer1")->interval(), 20);
        QCOMPARE(Part<QTimer>(*Form, "Timer1")->timerType(), Qt::PreciseTimer);
        QCOMPARE(Part<QTimer>(*Form, "Timer3")->interval(), 1000);
        // Activation leaves the title alone; the load caption comes with Timer3's handler.
        QCOMPARE(Form->windowTitle(), QString("Form1"));
    }

    // Start-up's messages wait for the window: shown, painted and with its caption, not "Form1".
    void startUpWaitsForThePaintedWindow() {
        bool ran = false, painted = false;
        QString title;
        // The callback writes to this function's locals by reference, so the test has to wait for
        // it before it returns.
        Form->ShowAtStartUp([&] {
            ran = true;
            title = Form->windowTitle();
            painted = Form->isVisible() && Form->windowHandle() && Form->windowHandle()->isExposed();
        });
        QVERIFY(!ran); // not before the window has been painted
        // This runs the event loop until the callback has fired, which is what lets the show,
        // expose and paint events arrive.
        QTRY_VERIFY(ran);
        QVERIFY(painted);
        QCOMPARE(title, QString("QEL 0"));
    }

    // The monitor's start-up runs at once, before the window shows, to its prompt: the machine as it is
    // after the same ticks run at the machine's pace, and pacing going on from the moment it ended.
    void startUpRunsAtOnce() {
        // Two forms get the same font and ROM but separate clocks. One is stepped tick by tick and
        // the other boots in one go, so any difference in their final state comes from the way of
        // booting.
        TForm1 paced(FontResource(), RomResource());
        int64_t pacedNow = Now;
        paced.SetClock([&] { return pacedNow; });
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&paced, &activate);

        TForm1 booted(FontResource(), RomResource());
        booted.SetClock([this] { return Now; });
        booted.BootAtOnce();
        uint64_t ticks = booted.Session().Stats().Ticks;
        // Staying below the limit shows that the boot ended because the prompt appeared and not
        // because it ran out of ticks.
        QVERIFY(ticks > 0 && ticks < uint64_t(TForm1::MaxBootTicks));
        QVERIFY(ShowsPrompt(booted.Session().ScreenText()));
        QVERIFY(booted.Picture()->HasPicture());
        QVERIFY(Part<QTimer>(booted, "Timer1")->isActive());
        // The test's clock stood still during the boot, so the origin must equal Now. Otherwise
        // the first timer tick would try to make up for time the boot has already emulated.
        QCOMPARE(booted.Pacing().OriginNs, Now);
        // Replaying exactly the number of ticks the boot counted, 20 ms apart, has to give the
        // same screen, cycle count and RAM.
        for (uint64_t k = 0; k < ticks; ++k) {
            pacedNow += 20 * Ms;
            paced.Timer1Timer();
        }
        QCOMPARE(paced.Session().ScreenText(), booted.Session().ScreenText());
        QCOMPARE(paced.Machine().TotalCycles, booted.Machine().TotalCycles);
        QVERIFY(paced.Machine().Ram == booted.Machine().Ram);
        // Later activations start nothing again.
        uint64_t cycles = booted.Machine().TotalCycles;
        booted.FormActivate();
        QCOMPARE(booted.Machine().TotalCycles, cycles);
        // In the accepted screens the last line with text holds nothing but ">" and spaces,
        // whatever stands above it. Text after the sign ("> 1"), before it ("A>") or no sign at
        // all means that the monitor is not waiting at an empty prompt.
        for (const char* screen : {"QEL MONITOR\n>\n", "  >", "x\n > \n"}) QVERIFY(ShowsPrompt(screen));
        for (const char* screen : {"", "> 1\n", ">>\n", "A>"}) QVERIFY(!ShowsPrompt(screen));
    }

    void laterActivationsChangeNothing() {
        Activate();
        for (int i = 0; i < 5; ++i) Tick();
        uint32_t cycles = Form->Machine().TotalCycles;
        int64_t origin = Form->Pacing().OriginNs;
        // Both values are markers that a second start-up would wipe out: it would put the PC back
        // to 0xE000 and load the ROM again, where byte 5 is 0.
        Form->Machine().Cpu.PC = 0xE001;
        Form->Machine().RomImage[5] = 0x77;
        Activate();
        Form->FormActivate();
        QCOMPARE(Form->Machine().Cpu.PC, 0xE001);
        QCOMPARE(Form->Machine().TotalCycles, cycles);
        QCOMPARE(Form->Pacing().OriginNs, origin);
        QCOMPARE(Form->Machine().RomImage[5], 0x77);
    }

    void caption_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("load");
        QTest::addColumn<QString>("caption");
        QTest::newRow("37.5") << "C" << 37.5 << "QEL 37.5";
        QTest::newRow("100") << "C" << 100.0 << "QEL 100";
        // The figure is cut to fifteen significant digits, two before the separator and thirteen
        // after it, which hides the binary rounding in the last places of 100 / 3.
        QTest::newRow("one third") << "C" << 100.0 / 3 << "QEL 33.3333333333333";
        QTest::newRow("comma locale") << "de_DE" << 37.5 << "QEL 37,5";
        QTest::newRow("comma locale, one third") << "de_DE" << 100.0 / 3 << "QEL 33,3333333333333";
        // The usual general format would write this value as 1.25e-05.
        QTest::newRow("tiny: no exponent") << "C" << 0.0000125 << "QEL 0.0000125";
        // Digits stay ASCII where the locale writes its own; only the separator is the locale's.
        QTest::newRow("Arabic") << "ar_EG" << 37.5 << QString::fromUtf8("QEL 37\u066B5");
        QTest::newRow("Persian") << "fa_IR" << 100.0 / 3 << QString::fromUtf8("QEL 33\u066B3333333333333");
        QTest::newRow("Persian, tiny") << "fa_IR" << 0.0000125 << QString::fromUtf8("QEL 0\u066B0000125");
    }
    void caption() {
        QFETCH(QString, locale);
        QFETCH(double, load);
        QFETCH(QString, caption);
        // The form formats its caption with the default locale, so the row's locale has to be in
        // place before the form writes it.
        QLocale::setDefault(QLocale(locale));
        Activate();
        // The formatting is checked directly with the row's load, since the session's own figure
        // depends on the run. The form is then only checked for passing that figure through the
        // same function.
        QCOMPARE(CaptionText(load, QLocale()), caption);
        Form->Timer3Timer(); // the caption shows the session's load figure
        QCOMPARE(Form->windowTitle(), CaptionText(Form->Session().Stats().LoadPercent, QLocale()));
    }

    void keyCodeLabel_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("label");
        // The labels are Windows virtual-key codes as two hex digits, with a leading zero where
        // needed: Backspace is 08.
        QTest::newRow("A") << int(Qt::Key_A) << "41";
        QTest::newRow("Esc") << int(Qt::Key_Escape) << "1B";
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << "08";
        QTest::newRow("Shift") << int(Qt::Key_Shift) << "10";
        QTest::newRow("F5") << int(Qt::Key_F5) << "74";
    }
    // There is no Activate() here: the label follows key-downs even before the machine has
    // started.
    void keyCodeLabel() {
        QFETCH(int, key);
        QFETCH(QString, label);
        QTest::keyPress(Form.get(), Qt::Key(key));
        QCOMPARE(Part<QLabel>(*Form, "Label1")->text(), label); // written while the display is hidden too
        QTest::keyRelease(Form.get(), Qt::Key(key));
        // Space writes its own code to the label first. Without it the label would still hold the
        // earlier text, and the repeat could be ignored unnoticed.
        Send(QEvent::KeyPress, Qt::Key_Space);
        Send(QEvent::KeyPress, key, 0, {}, true); // auto-repeats count as key-downs
        QCOMPARE(Part<QLabel>(*Form, "Label1")->text(), label);
    }

    void diagnosticsSwitch_data() {
        QTest::addColumn<QList<int>>("held");
        QTest::addColumn<bool>("visible");
        QTest::newRow("F5") << QList<int>{Qt::Key_F5} << true;
        QTest::newRow("F6") << QList<int>{Qt::Key_F6} << false;
        // With both keys held in the same tick, F6 wins.
        QTest::newRow("F5 and F6") << QList<int>{Qt::Key_F5, Qt::Key_F6} << false;
    }
    void diagnosticsSwitch() {
        QFETCH(QList<int>, held);
        QFETCH(bool, visible);
        Activate();
        // All keys go down before the single tick, because the switch is read from the polled key
        // state and not from the events.
        for (int key : held) Send(QEvent::KeyPress, key);
        Tick();
        QCOMPARE(!Part<QLabel>(*Form, "Label1")->isHidden(), visible);
        QCOMPARE(!Part<QLabel>(*Form, "Memo1")->isHidden(), visible);
        for (int key : held) Send(QEvent::KeyRelease, key);
        Send(QEvent::KeyPress, Qt::Key_F6);
        Tick();
        QVERIFY(Part<QLabel>(*Form, "Label1")->isHidden() && Part<QLabel>(*Form, "Memo1")->isHidden());
    }

    // The display shown in a 1x window lies whole inside it; in a larger one it keeps its laid-out place.
    void diagnosticsFitTheWindow() {
        Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
        Activate();
        Send(QEvent::KeyPress, Qt::Key_F5);
        Tick();
        QCOMPARE(Form->size(), QSize(480, 310));
        // Child geometry is in the form's coordinates, as is rect(), so the two compare directly.
        // At this size the display may move left of its laid-out x of 440, but the check below
        // allows no further than 400.
        QVERIFY(Form->rect().contains(Part<QLabel>(*Form, "Memo1")->geometry()));
        QVERIFY(Form->rect().contains(Part<QLabel>(*Form, "Label1")->geometry()));
        QCOMPARE(Part<QLabel>(*Form, "Memo1")->y(), 24);
        QVERIFY(Part<QLabel>(*Form, "Memo1")->x() >= 400); // still at the right
        Form->resize(960, 620);
        QCOMPARE(Part<QLabel>(*Form, "Memo1")->pos(), QPoint(440, 24));
        QCOMPARE(Part<QLabel>(*Form, "Label1")->pos(), QPoint(448, 0));
        // Shrinking the window again has to move the display back inside, so its place is worked
        // out at each resize and not just when it is shown.
        Form->resize(480, 310);
        QVERIFY(Form->rect().contains(Part<QLabel>(*Form, "Memo1")->geometry()));
    }

    void memoShowsTheMatrix() {
        Activate();
        Send(QEvent::KeyPress, Qt::Key_F5);
        // The tick that makes the display visible does not fill it yet, so the designed text is
        // still there.
        Tick();
        QCOMPARE(Part<QLabel>(*Form, "Memo1")->text(),
                 QString("Memo1")); // refilled from the next tick on
        Send(QEvent::KeyRelease, Qt::Key_F5);
        Tick();
        // There is one line for each of the eight matrix rows, as a two-digit hex byte. The
        // display stays on after F5 is released, which lets the test see an empty matrix.
        QCOMPARE(Part<QLabel>(*Form, "Memo1")->text(), QString("00\n00\n00\n00\n00\n00\n00\n00"));
        Send(QEvent::KeyPress, Qt::Key_F1);
        Tick();
        // F1 sets bit 3 of row 0, hence 08 on the first line.
        QCOMPARE(Part<QLabel>(*Form, "Memo1")->text(), QString("08\n00\n00\n00\n00\n00\n00\n00"));
    }

    // Keys reach the machine by physical position where the event carries a scan code (XKB key code,
    // evdev + 8), else by the Qt key.
    void keyMapping_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<quint32>("scanCode");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("vk");
        // The evdev code of A is 30, so its XKB key code is 38.
        QTest::newRow("US A") << int(Qt::Key_A) << 38u << 0 << 0x41;
        // A Russian layout: Qt names Cyrillic letters by their upper-case code points.
        QTest::newRow("Russian F key") << 0x0410 << 41u << 0 << 0x46;
        QTest::newRow("Russian comma key") << 0x0411 << 59u << 0 << 0xBC;
        QTest::newRow("Russian period key") << 0x042E << 60u << 0 << 0xBE;
        QTest::newRow("Enter") << int(Qt::Key_Return) << 36u << 0 << 0x0D;
        QTest::newRow("F1") << int(Qt::Key_F1) << 67u << 0 << 0x70;
        QTest::newRow("left arrow") << int(Qt::Key_Left) << 113u << 0 << 0x25;
        // Both keypad rows have the same position, 80, so the scan code alone cannot decide. The
        // Qt key tells the digit (0x68) from the arrow (0x26).
        QTest::newRow("keypad 8, Num Lock on") << int(Qt::Key_8) << 80u << int(Qt::KeypadModifier) << 0x68;
        QTest::newRow("keypad 8, Num Lock off") << int(Qt::Key_Up) << 80u << int(Qt::KeypadModifier) << 0x26;
        QTest::newRow("no scan code: A") << int(Qt::Key_A) << 0u << 0 << 0x41;
        QTest::newRow("no scan code: 7") << int(Qt::Key_7) << 0u << 0 << 0x37;
        QTest::newRow("no scan code: Enter") << int(Qt::Key_Enter) << 0u << 0 << 0x0D;
        QTest::newRow("no scan code: Home") << int(Qt::Key_Home) << 0u << 0 << 0x24;
        QTest::newRow("no scan code: PageUp") << int(Qt::Key_PageUp) << 0u << 0 << 0x21;
        QTest::newRow("no scan code: comma") << int(Qt::Key_Comma) << 0u << 0 << 0xBC;
        QTest::newRow("no scan code: Control") << int(Qt::Key_Control) << 0u << 0 << 0x11;
        QTest::newRow("no scan code: F12") << int(Qt::Key_F12) << 0u << 0 << 0x7B;
    }
    void keyMapping() {
        QFETCH(int, key);
        QFETCH(quint32, scanCode);
        QFETCH(int, modifiers);
        QFETCH(int, vk);
        Activate();
        Send(QEvent::KeyPress, key, scanCode, Qt::KeyboardModifiers(modifiers));
        // The label changes with the event itself, while IsKeyDown() needs the tick that follows.
        QCOMPARE(Part<QLabel>(*Form, "Label1")->text(), KeyCodeText(uint16_t(vk)));
        Tick();
        // All 256 codes are checked, so a key that also set a second code, such as both the digit
        // and the arrow, would fail.
        for (int code = 0; code < 256; ++code) QCOMPARE(Form->IsKeyDown(uint8_t(code)), code == vk);
        Send(QEvent::KeyRelease, key, scanCode, Qt::KeyboardModifiers(modifiers));
        Tick();
        QVERIFY(!Form->IsKeyDown(uint8_t(vk)));
    }

    // Shift+2 in a Russian layout: the press reports '"', the release after Shift's reports 2.
    void shiftedKeyIsReleasedByPosition() {
        Activate();
        Send(QEvent::KeyPress, Qt::Key_Shift, 50);
        Send(QEvent::KeyPress, Qt::Key_QuoteDbl, 11, Qt::ShiftModifier);
        Tick();
        QVERIFY(Form->IsKeyDown(0x10) && Form->IsKeyDown(0x32));
        Send(QEvent::KeyRelease, Qt::Key_Shift, 50, Qt::ShiftModifier);
        // The Qt key differs from the one pressed, and only position 11 links the two events.
        // Matching by Qt key would leave 0x32 down for good.
        Send(QEvent::KeyRelease, Qt::Key_2, 11);
        Tick();
        for (int code = 0; code < 256; ++code) QVERIFY(!Form->IsKeyDown(uint8_t(code)));
    }

    void autoRepeatPairKeepsTheKeyDown() {
        Activate();
        Send(QEvent::KeyPress, Qt::Key_A, 38);
        Tick();
        // A release and a new press of the same key between two ticks is how a repeat looks when
        // the platform does not flag it. The key must then count as held throughout.
        Send(QEvent::KeyRelease, Qt::Key_A, 38);
        Send(QEvent::KeyPress, Qt::Key_A, 38);
        Send(QEvent::KeyRelease, Qt::Key_A, 38, {}, true); // flagged repeats are never releases
        Tick();
        QVERIFY(Form->IsKeyDown(0x41));
        Send(QEvent::KeyRelease, Qt::Key_A, 38);
        Tick();
        QVERIFY(!Form->IsKeyDown(0x41));
    }

    void bothShiftKeysMustBeReleased() {
        Activate();
        Send(QEvent::KeyPress, Qt::Key_Shift, 50);
        Send(QEvent::KeyPress, Qt::Key_Shift, 62);
        // Both Shift keys give code 0x10 but are tracked by position: letting go of 50 leaves 62
        // holding the code down.
        Send(QEvent::KeyRelease, Qt::Key_Shift, 50);
        Tick();
        QVERIFY(Form->IsKeyDown(0x10));
    }

    // Ctrl and the keys pressed with it never reach the matrix; a tap shorter than a tick does.
    void ctrlKeysNeverReachTheMatrix() {
        Activate();
        Send(QEvent::KeyPress, Qt::Key_Control, 37);
        Send(QEvent::KeyPress, Qt::Key_A, 38, Qt::ControlModifier);
        Send(QEvent::KeyRelease, Qt::Key_A, 38, Qt::ControlModifier);
        Send(QEvent::KeyRelease, Qt::Key_Control, 37, Qt::ControlModifier);
        // Press and release both come before any tick. The tap is stretched to three ticks, so
        // that the machine has time to poll it, and is gone on the fourth.
        Send(QEvent::KeyPress, Qt::Key_B, 56);
        Send(QEvent::KeyRelease, Qt::Key_B, 56);
        for (int tick = 0; tick < 3; ++tick) {
            Tick();
            // A count of one shows that neither Ctrl nor the A pressed with it got through.
            QCOMPARE(Form->KeysDown().count(), size_t(1));
            QVERIFY(Form->KeysDown()[0x42]);
            // B is bit 2 of matrix row 4.
            QCOMPARE(Form->Machine().Keyboard.KeyMatrix[4], uint8_t(0x04));
        }
        Tick();
        QVERIFY(Form->KeysDown().none());
    }

    void copyPutsTheScreenTextOnTheClipboard() {
        Activate();
        const char line[] = "COPY ME";
        // A screen row takes 78 bytes, so this starts in the second row at column 2. The size less
        // one leaves out the string's closing NUL.
        std::copy_n(line, sizeof line - 1, Form->Machine().Ram.begin() + VideoStart + 78 + 2);
        Form->Machine().Ram[VideoStart + 78 + 10] = 0x01; // not ASCII: a space
        Form->Machine().Ram[VideoStart + 78 + 11] = 'X';
        Send(QEvent::KeyPress, Qt::Key_C, 54, Qt::ControlModifier);
        QString text = QGuiApplication::clipboard()->text();
        QCOMPARE(text.count(QLatin1Char('\n')), 30);
        // The first row is blank and gives a bare newline. Columns 2 to 8 hold the text, columns 9
        // (zero) and 10 (0x01) become spaces, and X is in column 11. Trailing blanks are dropped,
        // as the newline comes right after the X.
        QVERIFY(text.startsWith(QStringLiteral("\n  COPY ME  X\n\n")));
        QVERIFY(Form->KeysDown().none());
    }

    void pasteTypesTheClipboardAndEscCancels() {
        Activate();
        QGuiApplication::clipboard()->setText(QStringLiteral("ab\n~c"));
        Send(QEvent::KeyPress, Qt::Key_V, 55, Qt::ControlModifier);
        QVERIFY(Form->Pasting());
        std::string typed;
        TVirtualKeys before;
        for (int tick = 0; tick < 40; ++tick) {
            Tick();
            TVirtualKeys now = Form->KeysDown();
            // A key counts as typed on the tick where it is down but was up the tick before, so
            // one held for several ticks is counted once. For letters and Enter the key code
            // equals the ASCII code, so the codes spell the text.
            for (int code = 0; code < 256; ++code)
                if (now[size_t(code)] && !before[size_t(code)]) typed += char(code);
            before = now;
        }
        // Letters arrive as their key codes, which read as capitals, the newline becomes Enter
        // (0x0D), and "~" is left out without ending the paste.
        QCOMPARE(QString::fromLatin1(typed), QStringLiteral("AB\rC"));
        QVERIFY(!Form->Pasting());

        QGuiApplication::clipboard()->setText(QStringLiteral("abcdefgh"));
        Send(QEvent::KeyPress, Qt::Key_Insert, 118, Qt::ShiftModifier);
        for (int tick = 0; tick < 6; ++tick) Tick();
        Send(QEvent::KeyPress, Qt::Key_Escape, 9);
        // Esc stops the paste on the key event itself, without a tick. The ticks that follow give
        // a key that was being typed time to come up.
        QVERIFY(!Form->Pasting());
        for (int tick = 0; tick < 6; ++tick) Tick();
        QVERIFY(Form->KeysDown().none()); // Esc went to the paste, not to the machine
    }

    void losingTheFocusReleasesEveryKey() {
        Activate();
        Send(QEvent::KeyPress, Qt::Key_A, 38);
        // F8 is sent without a scan code and A with one, so both ways of tracking a key have to be
        // cleared.
        Send(QEvent::KeyPress, Qt::Key_F8);
        Tick();
        QVERIFY(Form->IsKeyDown(0x41) && Form->IsKeyDown(0x77));
        // Once the focus is gone the key releases go to another window, so without this clearing
        // the keys would stay down.
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(Form.get(), &deactivate);
        Tick();
        QVERIFY(!Form->IsKeyDown(0x41) && !Form->IsKeyDown(0x77));
    }

    // The trap's window half: Timer1 off around the choice, the dialog's time taken out of the pacing,
    // an input/output error shown in a message box after which the next tick offers the dialog again.
    void tapeLoadTrap_data() {
        QTest::addColumn<int>("answer"); // 0 cancel, 1 the file, 2 the file queued before, 3 a missing file
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("choices");
        // The file starts with the first and last address, high byte first: 0000 and 0002. The
        // bytes 11 22 33 follow for addresses 0 to 2, which is why Ram[1] becomes 0x22 and DE
        // becomes 2. The last two bytes, AB CD, come back in BC.
        QByteArray game = QByteArray::fromHex("0000000211223355"
                                              "66ABCD");
        QTest::newRow("cancel") << 0 << game << QString() << 1;
        QTest::newRow("good file") << 1 << game << QString() << 1;
        QTest::newRow("queued game") << 2 << game << QString() << 0;
        // With the last byte missing the read fails. The dialog is offered a second time on the
        // next tick, hence two choices.
        QTest::newRow("short file") << 1 << game.left(game.size() - 1) << "Read beyond end of file" << 2;
        QTest::newRow("missing file") << 3 << game << "File not found" << 2;
    }
    void tapeLoadTrap() {
        QFETCH(int, answer);
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        QFETCH(int, choices);
        QTemporaryDir dir;
        std::string path = (dir.path() + "/game.rkp").toStdString();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the form opens it.
        std::ofstream(path, std::ios::binary).write(file.constData(), file.size());
        // The name changes only after the file is written, so the new path points at nothing.
        if (answer == 3) path += ".gone";

        Make(TapeRom());
        int chosen = 0;
        bool timerRanDuringDialog = false;
        Form->SetTapeChooser([&]() -> std::optional<std::string> {
            timerRanDuringDialog |= Part<QTimer>(*Form, "Timer1")->isActive();
            ++chosen;
            // Moving the clock here imitates the time a user takes, and the pacing has to leave it
            // out.
            Now += 10'000 * Ms; // the dialog stays open ten seconds
            if (answer == 0) return std::nullopt;
            return path;
        });
        // The game has to be queued before the tick that reaches the tape routine. The trap then
        // takes it and never calls the chooser.
        if (answer == 2) Form->QueueGame(path);
        Activate();
        int64_t origin = Form->Pacing().OriginNs;
        Tick();
        TCpuState& cpu = Form->Machine().Cpu;
        if (error.isEmpty()) {
            // The origin moves on by exactly the dialog's ten seconds. A queued game opens no
            // dialog, so its origin stays.
            QCOMPARE(Form->Pacing().OriginNs, origin + (answer == 2 ? 0 : 10'000 * Ms));
            QVERIFY(Errors.isEmpty());
            QCOMPARE(cpu.PC, 0xFB72);
            QCOMPARE(cpu.HL, 0);
            QCOMPARE(cpu.DE, answer == 0 ? 0 : 2);
            QCOMPARE(cpu.BC, answer == 0 ? 0 : 0xABCD);
            QCOMPARE(Form->Machine().Ram[1], answer == 0 ? 0 : 0x22);
            // The next tick runs one tick's worth of cycles, not the dialog's ten seconds.
            uint32_t before = Form->Machine().TotalCycles;
            Tick();
            // Ten seconds would be 500 ticks' worth of cycles, so a pacing that counted the
            // dialog's time would run far past this bound.
            QVERIFY(Form->Machine().TotalCycles - before < 40000);
        } else {
            // The message names the file, then the reason.
            QCOMPARE(Errors, QStringList{QString::fromStdString(path) + ": " + error});
            // After an error the PC stays on the trap address, so the next tick meets the trap
            // again and asks once more.
            QCOMPARE(cpu.PC, 0xFB6F);
            Tick();
        }
        QCOMPARE(chosen, choices);
        QVERIFY(!timerRanDuringDialog);
        QVERIFY(Part<QTimer>(*Form, "Timer1")->isActive());
    }

    void pictureIsStretched() {
        Form->show();
        QColor background = Form->palette().color(QPalette::Window);
        QCOMPARE(Form->Picture()->grab().toImage().pixelColor(10, 10), background); // no frame yet
        // Left half red, right half blue, in the bitmap's blue-green-red byte order.
        auto& bitmap = Form->Machine().ScreenBitmap;
        for (int y = 0; y < ScreenHeight; ++y)
            for (int x = 0; x < ScreenWidth; ++x) {
                // Rows are ScreenStride bytes apart and a pixel takes three bytes.
                uint8_t* p = &bitmap[size_t(y * ScreenStride + x * 3)];
                p[0] = x < 240 ? 0 : 255, p[1] = 0, p[2] = x < 240 ? 255 : 0;
            }
        Form->FrameReady();
        // From 480 by 310 this is twice the width and half the height, so a picture that kept its
        // proportions would leave part of the window unfilled and fail at the corners.
        Form->resize(960, 155);
        QTRY_COMPARE(Form->Picture()->size(), QSize(960, 155));
        QImage shot = Form->Picture()->grab().toImage();
        // The seam at column 240 lands at x = 480 when doubled. The samples at 478 and 481 stay
        // clear of it, so blending at the edge cannot upset the exact colours.
        for (auto [x, y, color] : {std::tuple{0, 0, QColor(Qt::red)},
                                   {478, 154, QColor(Qt::red)},
                                   {481, 0, QColor(Qt::blue)},
                                   {959, 154, QColor(Qt::blue)}})
            QCOMPARE(shot.pixelColor(x, y), color);
    }

    // A dropped game is queued for the tape and run; other files are refused.
    void droppedGameIsQueued_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("queued");
        // The capital letters show that the extension is matched without regard to case.
        QTest::newRow("rkp") << "KLAD.RKP" << true;
        QTest::newRow("other file") << "readme.txt" << false;
    }
    void droppedGameIsQueued() {
        QFETCH(QString, file);
        QFETCH(bool, queued);
        QTemporaryDir dir;
        QString path = dir.filePath(file);
        // The length is given because the data contains zero bytes, at which a plain C string
        // would end.
        std::ofstream(path.toStdString(), std::ios::binary)
            << std::string("\x30\x00\x30\x00\x00\x00\x00\x00\x00", 9);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(Form.get(), &enter);
        QCOMPARE(enter.isAccepted(), queued);
        // Qt sends no drop after a refused enter event, so the refused row ends here.
        if (queued) {
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(Form.get(), &drop);
            QVERIFY(Form->Pasting()); // the load-and-run line is being typed
            QVERIFY(Errors.isEmpty());
        }
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("rom");
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("game");
        QTest::addColumn<QString>("language");
        // Expected values left out default to empty strings, which commandLine() also uses for
        // options that were not given.
        auto row = [](const char* name, QStringList args, bool ok, QString rom = {}, QString font = {},
                      QString game = {}, QString language = {}) {
            QTest::newRow(name) << args << ok << rom << font << game << language;
        };
        row("none", {}, true);
        row("all", {"--rom", "r.bin", "--font=f.bin", "--language", "ru", "g.rkp"}, true, "r.bin", "f.bin",
            "g.rkp", "ru");
        row("--language=en", {"--language=en"}, true, {}, {}, {}, "en");
        row("--rom without file", {"--rom"}, false);
        row("--language without one", {"--language"}, false);
        row("--language of no translation", {"--language", "de"}, false);
        // An equals sign with nothing after it is an error, not a request for the default
        // language.
        row("--language empty", {"--language="}, false);
        row("unknown option", {"--speed"}, false);
        row("two games", {"a.rkp", "b.rkp"}, false);
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        QFETCH(QString, rom);
        QFETCH(QString, font);
        QFETCH(QString, game);
        QFETCH(QString, language);
        std::vector<std::string> strings;
        for (const QString& arg : args) strings.push_back(arg.toStdString());
        std::vector<const char*> argv;
        // The pointers refer to the text inside the strings, so that vector has to be complete
        // first: growing it later could move the strings and leave the pointers dangling.
        for (const std::string& arg : strings) argv.push_back(arg.c_str());
        TCommandLine line;
        std::string error;
        QCOMPARE(ParseCommandLine(argv, line, error), ok);
        // The message is set exactly when parsing fails, so a caller can rely on having one to
        // show.
        QCOMPARE(error.empty(), ok);
        if (ok) {
            QCOMPARE(QString::fromStdString(line.RomPath.value_or("")), rom);
            QCOMPARE(QString::fromStdString(line.FontPath.value_or("")), font);
            QCOMPARE(QString::fromStdString(line.Game.value_or("")), game);
            QCOMPARE(QString::fromStdString(line.Language.value_or("")), language);
        }
    }

    // The machine's sound reaches the stream, a tick's worth per tick; the player's mute and volume
    // (Ctrl+M, Ctrl+minus/plus) set the stream's, and the machine does not see those keys.
    void soundGoesToTheStreamAndItsControlsAreKept() {
        QStandardPaths::setTestModeEnabled(true);
        // Kept settings would otherwise set the starting volume and mute state, and the defaults
        // checked below would depend on an earlier run.
        QSettings().clear();
        TAudioOutput audio; // not started: nothing reads the ring
        Form->AttachAudio(audio);
        QCOMPARE(audio.Volume(), 1.0);
        QVERIFY(!audio.Muted());
        Activate();
        for (int i = 0; i < 10; ++i) Tick();
        // Ten ticks of 20 ms should give ten fiftieths of a second of samples, give or take one
        // tick. At 48000 a second that is 9600, within 960. The cast to int keeps the difference
        // signed.
        QVERIFY(std::abs(int(audio.Ring().Size()) - 10 * SampleRate / 50) <= SampleRate / 50);
        // Half a second of silence at the prompt makes the stream quiet: the ring gets nothing more, so
        // the device's stream may close until the next sound.
        for (int i = 0; i < 20; ++i) Tick();
        QVERIFY(audio.Stream().Quiet);
        size_t quietFill = audio.Ring().Size();
        for (int i = 0; i < 10; ++i) Tick();
        QCOMPARE(audio.Ring().Size(), quietFill);

        Send(QEvent::KeyPress, Qt::Key_Control, 29);
        Send(QEvent::KeyPress, Qt::Key_M, 50, Qt::ControlModifier);
        Send(QEvent::KeyRelease, Qt::Key_M, 50, Qt::ControlModifier);
        Tick();
        QVERIFY(!Form->IsKeyDown(0x4D) && !Form->IsKeyDown(0xBD));
        // The actions are triggered directly, since a key event sent straight to the widget does
        // not go through Qt's shortcut handling.
        Form->Player().MuteAction->trigger();
        Form->Player().VolumeDownAction->trigger();
        Form->Player().VolumeDownAction->trigger();
        QVERIFY(audio.Muted());
        // Two steps down take 1.0 to 0.8, compared with a tolerance because tenths have no exact
        // binary form.
        QVERIFY(std::abs(audio.Volume() - 0.8) < 1e-6);
        QSettings().clear();
    }

    void initialPosition_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("position");
        // The laid-out place is kept when the whole window fits there: 1270 + 496 = 1766, which is
        // within 1920.
        QTest::newRow("fits as laid out") << QRect(0, 0, 1920, 1080) << QPoint(1270, 280);
        // On this screen 1766 is past the right edge of 1280, so the window is centred: (1280 -
        // 496) / 2 = 392 and (1024 - 348) / 2 = 338.
        QTest::newRow("too narrow: centred") << QRect(0, 0, 1280, 1024) << QPoint(392, 338);
        // Centring counts from the screen's own origin: 1920 + (1024 - 496) / 2 = 2184.
        QTest::newRow("second screen: centred") << QRect(1920, 0, 1024, 768) << QPoint(2184, 210);
    }
    void initialPosition() {
        QFETCH(QRect, screen);
        QFETCH(QPoint, position);
        QCOMPARE(InitialPosition(screen, QSize(496, 348)), position);
    }
};

// This makes the main function, with the QApplication that widgets need. The moc include has to
// follow the class because Q_OBJECT is used in a source file and not in a header.
QTEST_MAIN(TForm1Test)
#include "form1_test.moc"
