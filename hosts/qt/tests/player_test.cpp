// SPDX-License-Identifier: MIT
// The player's controls under the off-screen platform: pause, zoom, keep aspect, the notes over the
// picture, load-and-run, screenshots, hard reset, settings, and Ctrl combinations kept from the machine.
#include "hosts/qt/caption.h"
#include "hosts/qt/file_dialog.h"
#include "hosts/qt/form1.h"
#include "hosts/qt/language.h"
#include "hosts/qt/library.h"
#include "hosts/qt/player.h"
#include "hosts/qt/settings.h"
#include "hosts/qt/settings_dialog.h"
#include "hosts/qt/slots.h"
#include "hosts/qt/tests/form_part.h"
#include "machine/bus.h"
#include "machine/renderer.h"
#include "shell/time_travel.h"

#include "resources/resources.h"
#include "tools/asm/assembler.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <fstream>
#include <sys/stat.h>

using namespace qel;

namespace {

constexpr int64_t Ms = 1'000'000;

// A ROM that loops at 0xE000.
std::array<uint8_t, ImageSize> LoopRom() {
    std::array<uint8_t, ImageSize> rom{};
    rom[0] = 0xC3, rom[1] = 0x00, rom[2] = 0xE0;
    return rom;
}

QKeyEvent KeyEvent(QEvent::Type type, int key, quint32 scanCode, Qt::KeyboardModifiers modifiers = {}) {
    return QKeyEvent(type, key, modifiers, scanCode, 0, 0, QString());
}

// Writes an RKP file assembled from the source; its path.
QString WriteGame(const QTemporaryDir& dir, const char* name, const char* source) {
    assembler::TAssembly assembly = assembler::Assemble(source, "game.asm");
    std::vector<uint8_t> bytes = assembler::ToRkp(assembly);
    QString path = dir.filePath(name);
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// A ROM that jumps to the tape-read routine at 0xFB6F (three NOPs, then a loop).
std::array<uint8_t, ImageSize> TapeRom() {
    std::array<uint8_t, ImageSize> rom{};
    rom[0] = 0xC3, rom[1] = 0x6F, rom[2] = 0xFB;
    rom[0x1B72] = 0xC3, rom[0x1B73] = 0x72, rom[0x1B74] = 0xFB;
    return rom;
}

// What a file dialog opened by `open` was told and answered: the name is typed into it and Save or
// Open pressed; a message box it raises is answered (`answer` where it offers it) and its text kept; a
// dialog still open after that is cancelled.
struct TDialogRun {
    QString Title, Chosen, Message;
};
TDialogRun TypeIntoDialog(const std::function<QString()>& open, const QString& typed,
                          QMessageBox::StandardButton answer = QMessageBox::No) {
    TDialogRun run;
    bool typedIn = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            run.Message = box->text();
            QAbstractButton* button = box->button(answer);
            (button ? button : box->buttons().first())->click();
        } else if (auto* dialog = qobject_cast<TFileDialog*>(modal)) {
            if (typedIn) return dialog->reject();
            typedIn = true;
            run.Title = dialog->windowTitle();
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(typed);
            // Pressed from the event loop, so that this poll answers the message box it may raise.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        }
    });
    poll.start();
    run.Chosen = open();
    return run;
}

// Every action of a menu and its submenus.
QList<QAction*> MenuActions(const QMenu* menu) {
    QList<QAction*> actions;
    for (QAction* action : menu->actions()) {
        if (action->menu())
            actions << MenuActions(action->menu());
        else if (!action->isSeparator())
            actions << action;
    }
    return actions;
}

} // namespace

class TPlayerTest : public QObject {
    Q_OBJECT

    std::array<uint8_t, ImageSize> Rom{};
    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<QSettings> Settings;
    std::unique_ptr<TForm1> Form;
    int64_t Now = 5000 * Ms;
    QStringList Errors;

    void Make(std::span<const uint8_t> rom, std::span<const uint8_t> font) {
        Form.reset();
        Form = std::make_unique<TForm1>(font, rom, nullptr, Settings.get());
        Form->SetClock([this] { return Now; });
        Form->SetErrorBox([this](const QString& text) { Errors << text; });
        Form->Player().ScreenshotFolder = [this] { return Dir->filePath("pictures"); };
        Form->Player().Now = [] { return QDateTime(QDate(2026, 12, 16), QTime(4, 5, 6)); };
    }
    void Activate() {
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(Form.get(), &activate);
    }
    void Tick() {
        Now += 20 * Ms;
        if (Part<QTimer>(*Form, "Timer1")->isActive()) Form->Timer1Timer();
    }
    void Send(QEvent::Type type, int key, quint32 scanCode, Qt::KeyboardModifiers modifiers = {}) {
        QKeyEvent event = KeyEvent(type, key, scanCode, modifiers);
        QApplication::sendEvent(Form.get(), &event);
    }

  private slots:
    void init() {
        Errors.clear();
        Dir = std::make_unique<QTemporaryDir>();
        Settings = std::make_unique<QSettings>(Dir->filePath("qel.ini"), QSettings::IniFormat);
        Rom = LoopRom();
        Make(Rom, Rom);
    }
    void cleanup() {
        Form.reset();
        Settings.reset();
        Dir.reset();
    }

    // Pause and resume: the timers stop, nothing runs, the caption keeps its form; on resume nothing of
    // the paused time is caught up on.
    void pause() {
        Activate();
        Tick();
        QVERIFY(Form->Player().PauseAction->shortcuts().contains(QKeySequence(Qt::Key_Pause)));
        QVERIFY(Form->Player().PauseAction->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_P)));
        Form->Player().PauseAction->trigger();
        QVERIFY(Form->Player().Paused());
        QVERIFY(!Part<QTimer>(*Form, "Timer1")->isActive() && !Part<QTimer>(*Form, "Timer3")->isActive());
        QCOMPARE(Form->windowTitle(), QString("QEL 0"));
        QVERIFY(Form->Player().Note->isVisibleTo(Form.get()));
        QVERIFY(Form->Player().Note->text().startsWith("Paused"));
        uint32_t cycles = Form->Machine().TotalCycles;
        for (int i = 0; i < 50; ++i) Tick();
        QCOMPARE(Form->Machine().TotalCycles, cycles);
        Now += 10'000 * Ms;
        Form->Player().PauseAction->trigger();
        QVERIFY(!Form->Player().Paused());
        QVERIFY(Part<QTimer>(*Form, "Timer1")->isActive() && Part<QTimer>(*Form, "Timer3")->isActive());
        Tick();
        QVERIFY(Form->Machine().TotalCycles - cycles < 40000); // one tick's worth, not ten seconds
        // Minimised: the timers stop as well, and start again on restore.
        Form->Player().SetMinimised(true);
        QVERIFY(!Part<QTimer>(*Form, "Timer1")->isActive() && !Part<QTimer>(*Form, "Timer3")->isActive());
        Form->Player().SetMinimised(false);
        QVERIFY(Part<QTimer>(*Form, "Timer1")->isActive());
    }

    // On a full-HD screen (see CMakeLists.txt) zoom 4 would make a window taller than the screen: it
    // gives the largest zoom that fits, says so, and the window stays all on the screen.
    void zoom_data() {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("note");
        QTest::newRow("1") << 1 << 1 << "Zoom 1×";
        QTest::newRow("2") << 2 << 2 << "Zoom 2×";
        QTest::newRow("3") << 3 << 3 << "Zoom 3×";
        QTest::newRow("4 does not fit") << 4 << 3 << "Zoom 3×: 4× does not fit the screen";
    }
    void zoom() {
        QFETCH(int, zoom);
        QFETCH(int, shown);
        QFETCH(QString, note);
        QRect area = Form->screen()->availableGeometry();
        QCOMPARE(area.size(), QSize(1920, 1080));
        Form->show();
        Form->resize(700, 200);
        Form->move(1000, 600);
        Form->Player().ZoomActions[size_t(zoom - 1)]->trigger();
        QCOMPARE(Form->size(), QSize(480 * shown, 310 * shown));
        QCOMPARE(Form->Player().ZoomActions[size_t(zoom - 1)]->shortcut(),
                 QKeySequence(Qt::CTRL | (Qt::Key_0 + zoom)));
        QCOMPARE(Form->Player().Settings().Zoom, shown);
        QCOMPARE(Form->Player().Note->text(), note);
        QTRY_VERIFY2(area.contains(Form->frameGeometry()),
                     qPrintable(QString("%1,%2 %3x%4")
                                    .arg(Form->frameGeometry().x())
                                    .arg(Form->frameGeometry().y())
                                    .arg(Form->frameGeometry().width())
                                    .arg(Form->frameGeometry().height())));
    }

    void keepAspectGeometry_data() {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QRect>("picture");
        QTest::newRow("free stretch") << QSize(1200, 300) << false << QRect(0, 0, 1200, 300);
        QTest::newRow("exactly 1x") << QSize(480, 310) << true << QRect(0, 0, 480, 310);
        QTest::newRow("2x with room") << QSize(1000, 700) << true << QRect(20, 40, 960, 620);
        QTest::newRow("full HD: 3x") << QSize(1920, 1080) << true << QRect(240, 75, 1440, 930);
        QTest::newRow("too low: scaled down") << QSize(1200, 300) << true << QRect(368, 0, 464, 300);
        QTest::newRow("too narrow: scaled down") << QSize(240, 400) << true << QRect(0, 122, 240, 155);
    }
    void keepAspectGeometry() {
        QFETCH(QSize, area);
        QFETCH(bool, keep);
        QFETCH(QRect, picture);
        QCOMPARE(PictureRect(area, keep), picture);
    }

    // The picture with the aspect kept: red where the picture is, black letterbox beside it.
    void keepAspectLetterbox() {
        Form->show();
        Form->Machine().ScreenBitmap.fill(0);
        for (size_t i = 2; i < Form->Machine().ScreenBitmap.size(); i += 3)
            Form->Machine().ScreenBitmap[i] = 255;
        Form->FrameReady();
        Form->Player().KeepAspectAction->trigger();
        QVERIFY(Form->Picture()->KeepAspect());
        Form->resize(1000, 700);
        QTRY_COMPARE(Form->Picture()->size(), QSize(1000, 700));
        QImage shot = Form->Picture()->grab().toImage();
        QCOMPARE(shot.pixelColor(10, 350), QColor(Qt::black));
        QCOMPARE(shot.pixelColor(500, 20), QColor(Qt::black));
        QCOMPARE(shot.pixelColor(25, 45), QColor(Qt::red));
        QCOMPARE(shot.pixelColor(975, 655), QColor(Qt::red));
        QCOMPARE(shot.pixelColor(985, 350), QColor(Qt::black));
    }

    // Notes go over the picture, never into the machine's frame, and go away by themselves.
    void overlay() {
        Form->show();
        Form->Machine().ScreenBitmap.fill(0);
        Form->FrameReady();
        auto before = Form->Machine().ScreenBitmap;
        Form->ShowNote(QStringLiteral("Speed ×2.36"));
        QVERIFY(Form->Player().Note->isVisible());
        QCOMPARE(Form->Player().Note->text(), QString("Speed ×2.36"));
        QCOMPARE(Form->Machine().ScreenBitmap, before);
        QImage shot = Form->grab().toImage();
        QRect note = Form->Player().Note->geometry();
        QVERIFY(shot.pixelColor(note.center()) != QColor(Qt::black) ||
                shot.pixelColor(note.topLeft() + QPoint(6, note.height() / 2)) != QColor(Qt::black));
        QTRY_VERIFY_WITH_TIMEOUT(!Form->Player().Note->isVisible(), 3000);
    }

    void speedNotes() {
        Activate();
        Send(QEvent::KeyPress, Qt::Key_F8, 74);
        Tick();
        Send(QEvent::KeyRelease, Qt::Key_F8, 74);
        QCOMPARE(Form->Player().Note->text(), QString("Speed ×1.1"));
        for (int i = 0; i < 30; ++i) Tick();
        QCOMPARE(Form->Player().Note->text(), QString("Speed ×1.1"));
        Form->Player().SpeedOneAction->trigger(); // F9
        QCOMPARE(Form->Player().SpeedOneAction->shortcut(), QKeySequence(Qt::Key_F9));
        QCOMPARE(Form->Pacing().SpeedFactor, 1.0);
        QCOMPARE(Form->Player().Note->text(), QString("Speed ×1"));
        QCOMPARE(SpeedText(1000, 37.5), QString("Speed ×1000 (reached ×37.5)"));
        QCOMPARE(SpeedText(1.1 * 1.1 * 1.1 * 1.1 * 1.1 * 1.1 * 1.1 * 1.1 * 1.1, 2.3), QString("Speed ×2.36"));
        QCOMPARE(SpeedText(0.1, 0.1), QString("Speed ×0.1"));
    }

    // A game opened runs by itself: queued for the tape trap, the monitor told to load and start it.
    void loadAndRun() {
        Make(RomResource(), FontResource());
        Activate();
        for (int i = 0; i < 25; ++i) Tick(); // the monitor starts and shows its prompt
        QString game = WriteGame(*Dir, "mark.rkp",
                                 "        ORG 3000H\n        MVI A,5AH\n        STA 2000H\n"
                                 "        JMP $\n");
        QVERIFY(Form->Player().RunGame(game));
        QCOMPARE(Form->Player().Note->text(), QString("mark.rkp — loads at the next I"));
        QVERIFY(Form->Player().Settings().RecentGames.isEmpty()); // listed once the monitor has read it
        for (int i = 0; i < 150 && Form->Machine().Ram[0x2000] != 0x5A; ++i) Tick();
        QCOMPARE(Form->Machine().Ram[0x2000], 0x5A);
        QVERIFY(Form->Machine().Cpu.PC >= 0x3005 && Form->Machine().Cpu.PC < 0x3008);
        QCOMPARE(Form->Player().Settings().RecentGames, QStringList{QFileInfo(game).absoluteFilePath()});
        QCOMPARE(Form->Player().RecentMenu->actions().size(), 1);
        QVERIFY(Errors.isEmpty());
        for (int i = 0; i < 50 && Form->Pasting(); ++i) Tick();
        QVERIFY(!Form->Pasting());
        // A file that cannot be read is refused and nothing is typed.
        QVERIFY(!Form->Player().RunGame(Dir->filePath("gone.rkp")));
        QCOMPARE(Errors, QStringList{Dir->filePath("gone.rkp") + ": File not found"});
        QVERIFY(!Form->Pasting());
    }

    // A game cut short is refused before anything is typed, and never listed among the recent games.
    void truncatedGameIsRefused() {
        Make(RomResource(), FontResource());
        Activate();
        for (int i = 0; i < 25; ++i) Tick();
        QString game = WriteGame(*Dir, "cut.rkp", "        ORG 3000H\n        MVI A,5AH\n        JMP $\n");
        QFile file(game);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() - 3));
        file.close();
        std::string before = ScreenText(Form->Machine());
        QVERIFY(!Form->Player().RunGame(game));
        QCOMPARE(Errors, QStringList{game + ": Read beyond end of file"});
        QVERIFY(!Form->Pasting());
        for (int i = 0; i < 50; ++i) Tick();
        QCOMPARE(ScreenText(Form->Machine()), before);
        QVERIFY(Form->Player().Settings().RecentGames.isEmpty());
    }

    void screenshot() {
        auto& bitmap = Form->Machine().ScreenBitmap;
        for (size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = uint8_t(i * 7);
        QString first = Form->Player().TakeScreenshot();
        QCOMPARE(QFileInfo(first).fileName(), QString("qel-2026-12-16_04-05-06.png"));
        QString second = Form->Player().TakeScreenshot();
        QCOMPARE(QFileInfo(second).fileName(), QString("qel-2026-12-16_04-05-06-2.png"));
        QCOMPARE(QDir(Dir->filePath("pictures")).entryList(QDir::Files | QDir::Hidden).size(), 2);
        QImage image(first);
        QCOMPARE(image.size(), QSize(480, 310));
        for (auto [x, y] : {std::pair{0, 0}, {479, 0}, {123, 45}, {479, 309}}) {
            const uint8_t* p = &bitmap[size_t(y * ScreenStride + x * 3)];
            QCOMPARE(image.pixelColor(x, y), QColor(p[2], p[1], p[0]));
        }
        QVERIFY(Form->Player().Note->text().contains("qel-2026-12-16_04-05-06-2.png"));
        // A new file gets the mode the umask gives, as snapshots and tapes do, not a temporary file's 0600.
        mode_t umask = ::umask(022);
        ::umask(umask);
        QFile::Permissions expected;
        if (!(umask & 040)) expected |= QFile::ReadGroup;
        if (!(umask & 004)) expected |= QFile::ReadOther;
        QCOMPARE(QFileInfo(first).permissions() & (QFile::ReadGroup | QFile::ReadOther), expected);
    }

    // A snapshot brings the whole machine back; a file that is refused changes nothing.
    void snapshots() {
        Form->Player().SlotFolder = [this] { return Dir->filePath("snaps"); };
        QCOMPARE(Form->Player().SaveSnapshotAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
        QCOMPARE(Form->Player().LoadSnapshotAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
        Activate();
        for (int i = 0; i < 5; ++i) Tick();
        Form->Machine().Ram[0x1234] = 0x56;
        Form->Machine().Cpu.A = 0x42;
        uint64_t cycles = Form->Pacing().Cycles;
        Form->Player().SaveSnapshotAction->trigger();
        QVERIFY(Errors.isEmpty());
        QCOMPARE(Form->Player().Note->text(), "Saved to slot 1: " + Dir->filePath("snaps/slot-1.qelsnap"));
        for (int i = 0; i < 5; ++i) Tick();
        Form->Machine().Ram[0x1234] = 0;
        Form->Machine().Cpu.A = 0;
        Form->Player().LoadSnapshotAction->trigger();
        QVERIFY(Errors.isEmpty());
        QCOMPARE(Form->Machine().Ram[0x1234], 0x56);
        QCOMPARE(Form->Machine().Cpu.A, 0x42);
        QCOMPARE(Form->Pacing().Cycles, cycles);
        QCOMPARE(Form->Player().Note->text(), "Slot 1 loaded: " + Dir->filePath("snaps/slot-1.qelsnap"));
        // Pacing goes on from now: the next tick runs one tick's worth.
        uint32_t before = Form->Machine().TotalCycles;
        Tick();
        QVERIFY(Form->Machine().TotalCycles - before < 40000);

        QFile bad(Dir->filePath("bad.qelsnap"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("QELSNAP\x1A garbage");
        bad.close();
        Form->Machine().Ram[0x1234] = 0x99;
        QVERIFY(!Form->Player().LoadSnapshotFrom(bad.fileName()));
        QCOMPARE(Errors.size(), 1);
        QCOMPARE(Form->Machine().Ram[0x1234], 0x99);
        Form->Player().SnapshotChooser = [this](bool save) {
            return Dir->filePath(save ? "b.qelsnap" : "gone");
        };
        Form->Player().SaveSnapshotAsAction->trigger();
        QVERIFY(QFileInfo::exists(Dir->filePath("b.qelsnap")));
        Form->Player().LoadSnapshotFromAction->trigger();
        QCOMPARE(Errors.size(), 2);
    }

    void hardReset() {
        Activate();
        for (int i = 0; i < 5; ++i) Tick();
        Form->Machine().Ram.fill(0x77);
        Form->Machine().Cpu.PC = 0x1234;
        Form->Player().ResetAction->trigger();
        QCOMPARE(Form->Player().ResetAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
        QVERIFY(std::all_of(Form->Machine().Ram.begin(), Form->Machine().Ram.end(),
                            [](uint8_t b) { return b == 0; }));
        QCOMPARE(Form->Machine().Cpu.PC, 0xE000);
        QCOMPARE(Form->Machine().TotalCycles, 0u);
        QCOMPARE(Form->Machine().RomImage, Rom);
        QCOMPARE(Form->Machine().FontImage, Rom);
    }

    // Ctrl and every key pressed with it stay out of the machine's key matrix.
    void controlKeysNeverReachTheMatrix_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<quint32>("scanCode");
        QTest::newRow("Ctrl+S") << int(Qt::Key_S) << 39u;
        QTest::newRow("Ctrl+R") << int(Qt::Key_R) << 27u;
        QTest::newRow("Ctrl+1") << int(Qt::Key_1) << 10u;
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << 36u;
        QTest::newRow("Ctrl+Space") << int(Qt::Key_Space) << 65u;
    }
    void controlKeysNeverReachTheMatrix() {
        QFETCH(int, key);
        QFETCH(quint32, scanCode);
        Activate();
        Send(QEvent::KeyPress, Qt::Key_Control, 37);
        Send(QEvent::KeyPress, key, scanCode, Qt::ControlModifier);
        Tick();
        Tick();
        for (int code = 0; code < 256; ++code) QVERIFY(code == 0x11 || !Form->IsKeyDown(uint8_t(code)));
        QCOMPARE(Form->Machine().Keyboard.KeyMatrix, (std::array<uint8_t, 8>{}));
        Send(QEvent::KeyRelease, key, scanCode, Qt::ControlModifier);
        Send(QEvent::KeyRelease, Qt::Key_Control, 37, Qt::ControlModifier);
        Send(QEvent::KeyPress, key, scanCode); // without Ctrl the key is the machine's again
        Tick();
        QVERIFY(Form->Machine().Keyboard.KeyMatrix != (std::array<uint8_t, 8>{}));
    }

    // An unchanged frame is not painted again; one the renderer draws anew is.
    void repaintOnlyWhenTheFrameChanges() {
        TMachine& m = Form->Machine();
        WriteMemory(m, 0xD801, 0x00); // the monitor's geometry, the display started
        for (int p : {0x4D, 0x1D, 0x99, 0xD9}) WriteMemory(m, 0xD800, uint8_t(p));
        WriteMemory(m, 0xD801, 0x20);
        for (int i = 0; i < 4; ++i)
            if (RenderScreen(m)) Form->FrameReady();
        QCOMPARE(Form->Picture()->Repaints(), 1);
        m.Ram[VideoStart + 100] = 0x90; // reverse video from here on
        if (RenderScreen(m)) Form->FrameReady();
        QCOMPARE(Form->Picture()->Repaints(), 2);
    }

    // The picture shown is the frame to show, whether only the band of scan lines the renderer rewrote
    // is taken (a code, the cursor's blink) or the whole frame is compared (the first frame, a frame drawn
    // twice between looks, a rewind's moments and the live frame after it).
    void pictureFollowsTheFrame() {
        Make(RomResource(), FontResource());
        Form->show();
        Form->resize(480, 310);
        QTRY_COMPARE(Form->Picture()->size(), QSize(480, 310));
        auto shown = [this](std::span<const uint8_t> frame) {
            QImage expected(frame.data(), ScreenWidth, ScreenHeight, ScreenStride, QImage::Format_BGR888);
            return Form->Picture()->grab().toImage().convertToFormat(QImage::Format_RGB32) ==
                   expected.convertToFormat(QImage::Format_RGB32);
        };
        Activate();
        for (int i = 0; i < 25; ++i) Tick(); // the monitor starts and shows its prompt
        TMachine& m = Form->Machine();
        QVERIFY(shown(m.ScreenBitmap));
        for (int i = 0; i < 20; ++i) { // the cursor blinks
            if (RenderScreen(m)) Form->FrameReady();
            QVERIFY2(shown(m.ScreenBitmap), qPrintable(QString("frame %1").arg(i)));
        }
        m.Ram[VideoStart + 3 * 78 + 5] = 0x90; // reverse video from row 3 on
        if (RenderScreen(m)) Form->FrameReady();
        QVERIFY(shown(m.ScreenBitmap));
        m.Ram[VideoStart + 2 * 78] = 'A';
        RenderScreen(m); // drawn, never taken
        m.Ram[VideoStart + 20 * 78] = 'B';
        if (RenderScreen(m)) Form->FrameReady();
        QVERIFY(shown(m.ScreenBitmap));

        // Ctrl+Backspace held: the moments gone back through; let go, the live frame again.
        const auto live = m.ScreenBitmap;
        Send(QEvent::KeyPress, Qt::Key_Control, 37);
        Send(QEvent::KeyPress, Qt::Key_Backspace, 22, Qt::ControlModifier);
        bool past = false;
        for (int i = 0; i < 30; ++i) {
            Tick();
            QVERIFY(shown(Form->Session().Frame()));
            past = past || !std::equal(live.begin(), live.end(), Form->Session().Frame().begin());
        }
        QVERIFY(past);
        Send(QEvent::KeyRelease, Qt::Key_Backspace, 22, Qt::ControlModifier);
        Send(QEvent::KeyRelease, Qt::Key_Control, 37, Qt::ControlModifier);
        for (int i = 0; i < 20; ++i) {
            Tick();
            QVERIFY(shown(m.ScreenBitmap));
        }
    }

    void settingsRoundTrip() {
        TPlayerSettings values;
        values.Geometry = QByteArray("geometry");
        values.Zoom = 3;
        values.FullScreen = true;
        values.KeepAspect = true;
        values.DarkBorder = true;
        for (int i = 0; i < 12; ++i) AddRecentGame(values.RecentGames, QString("/games/%1.rkp").arg(i));
        AddRecentGame(values.RecentGames, "/games/5.rkp");
        QCOMPARE(values.RecentGames.size(), MaxRecentGames);
        QCOMPARE(values.RecentGames.first(), QString("/games/5.rkp"));
        QCOMPARE(values.RecentGames.count("/games/5.rkp"), 1);
        values.GameFolder = "/games";
        values.SnapshotFolder = "/snaps";
        values.ImageFolder = "/images";
        values.Volume = 40;
        values.Muted = true;
        values.RomFile = "/images/rom.bin";
        values.FontFile = "/images/font.bin";
        WriteSettings(*Settings, values);
        QSettings again(Dir->filePath("qel.ini"), QSettings::IniFormat);
        TPlayerSettings read = ReadSettings(again);
        QCOMPARE(read.Geometry, values.Geometry);
        QCOMPARE(read.Zoom, 3);
        QVERIFY(read.FullScreen && read.KeepAspect && read.DarkBorder && read.Muted);
        QCOMPARE(read.RecentGames, values.RecentGames);
        QCOMPARE(read.GameFolder, values.GameFolder);
        QCOMPARE(read.SnapshotFolder, values.SnapshotFolder);
        QCOMPARE(read.ImageFolder, values.ImageFolder);
        QCOMPARE(read.Volume, 40);
        QCOMPARE(read.RomFile, values.RomFile);
        QCOMPARE(read.FontFile, values.FontFile);
    }

    // A recent game whose file has gone: chosen, the error names the file and the entry is dropped with
    // a note; at start-up such entries go at once, unless their folder has gone too (a drive not mounted).
    void goneRecentGamesAreDropped() {
        QString kept = WriteGame(*Dir, "kept.rkp", "        ORG 0\n        DB 1\n");
        QString gone = Dir->filePath("gone.rkp"), elsewhere = "/no/such/folder/away.rkp";
        Form->Player().GameLoaded(QFileInfo(kept).absoluteFilePath());
        Form->Player().GameLoaded(gone);
        QCOMPARE(Form->Player().RecentMenu->actions().size(), 2);
        Form->Player().RecentMenu->actions().first()->trigger(); // gone.rkp, the latest
        QCOMPARE(Errors.size(), 1);
        QVERIFY2(Errors[0].contains(gone) && Errors[0].contains("not found"), qPrintable(Errors[0]));
        QCOMPARE(Form->Player().Settings().RecentGames, QStringList{QFileInfo(kept).absoluteFilePath()});
        QTRY_COMPARE(Form->Player().RecentMenu->actions().size(), 1);
        QCOMPARE(Form->Player().Note->text(), QString("gone.rkp is gone: removed from the recent games"));

        Form->Player().GameLoaded(gone);
        Form->Player().GameLoaded(elsewhere);
        Form->close(); // remembered for the next run
        Make(Rom, Rom);
        QCOMPARE(Form->Player().Settings().RecentGames.size(), 3);
        bool ran = false;
        Form->ShowAtStartUp([&] { ran = true; });
        QTRY_VERIFY(ran);
        QCOMPARE(Form->Player().Settings().RecentGames,
                 (QStringList{elsewhere, QFileInfo(kept).absoluteFilePath()}));
        QCOMPARE(Form->Player().RecentMenu->actions().size(), 2);
        QCOMPARE(Form->Player().Note->text(), QString("Gone, so removed from the recent games: gone.rkp"));
        QSettings again(Dir->filePath("qel.ini"), QSettings::IniFormat);
        QCOMPARE(ReadSettings(again).RecentGames.size(), 2);
    }

    // The volume keys while muted say so; a long note wraps to fit a 1x window instead of running off it.
    void notesFitAndTellTheMute() {
        Form->Player().SetMuted(true);
        Form->Player().VolumeDownAction->trigger();
        QCOMPARE(Form->Player().Note->text(), QString("Volume 90 %, sound muted"));
        Form->Player().SetMuted(false);
        Form->Player().VolumeUpAction->trigger();
        QCOMPARE(Form->Player().Note->text(), QString("Volume 100 %"));

        Form->Player().SetZoom(1);
        Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
        QCOMPARE(Form->width(), 480);
        Form->Player().ShowNote("Short");
        int line = Form->Player().Note->height();
        Form->Player().ShowNote(
            "Paste: 12345 keys, 67 characters skipped (no key types them) · Esc cancels, and more words");
        QRect note = Form->Player().Note->geometry();
        QVERIFY2(Form->rect().contains(note),
                 qPrintable(QString("%1 %2").arg(note.right()).arg(note.bottom())));
        QVERIFY(note.height() > line); // wrapped
        QVERIFY(Form->Player().Note->heightForWidth(note.width()) <= note.height());
    }

    // Through the window: what one run chooses, the next run finds.
    void settingsAcrossRuns() {
        QString game = WriteGame(*Dir, "snake.rkp", "        ORG 0\n        DB 1,2,3\n");
        Form->Player().KeepAspectAction->trigger();
        Form->Player().MuteAction->trigger();
        QVERIFY(Form->Player().RunGame(game));
        Form->Player().GameLoaded(QFileInfo(game).absoluteFilePath()); // as when the monitor has read it
        Form->close();
        Make(Rom, Rom);
        QCOMPARE(Form->Player().Settings().RecentGames, QStringList{QFileInfo(game).absoluteFilePath()});
        QVERIFY(Form->Player().Settings().Muted);
        QCOMPARE(Form->Player().Settings().GameFolder, QFileInfo(game).absolutePath());
        Form->Player().RestoreWindow();
        QVERIFY(Form->Picture()->KeepAspect());
        QVERIFY(Form->Player().MuteAction->isChecked());
    }

    void rememberedImageFiles_data() {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("notice");
        QTest::newRow("none") << ""
                              << ""
                              << "" << false;
        QTest::newRow("command line wins") << "/cl/rom.bin"
                                           << "@exists"
                                           << "/cl/rom.bin" << false;
        QTest::newRow("remembered file") << ""
                                         << "@exists"
                                         << "@exists" << false;
        QTest::newRow("remembered file gone") << ""
                                              << "/nonexistent/rom.bin"
                                              << "" << true;
    }
    void rememberedImageFiles() {
        QFETCH(QString, commandLine);
        QFETCH(QString, remembered);
        QFETCH(QString, chosen);
        QFETCH(bool, notice);
        QString existing = Dir->filePath("rom.bin");
        QFile(existing).open(QIODevice::WriteOnly);
        remembered.replace("@exists", existing);
        chosen.replace("@exists", existing);
        QString text;
        QString kept = remembered;
        std::optional<std::string> line;
        if (!commandLine.isEmpty()) line = commandLine.toStdString();
        std::optional<std::string> path = ChooseImageFile(line, kept, "ROM image", text);
        QCOMPARE(QString::fromStdString(path.value_or("")), chosen);
        QCOMPARE(!text.isEmpty(), notice);
        if (notice) {
            QVERIFY(text.contains(remembered));
            QVERIFY(kept.isEmpty()); // forgotten
        }
    }

    void languageChoice_data() {
        QTest::addColumn<QString>("forced");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        QTest::newRow("Russian locale") << ""
                                        << "ru_RU"
                                        << "ru";
        QTest::newRow("German locale: English") << ""
                                                << "de_DE"
                                                << "en";
        QTest::newRow("forced English") << "en"
                                        << "ru_RU"
                                        << "en";
        QTest::newRow("forced Russian") << "ru"
                                        << "en_US"
                                        << "ru";
        QTest::newRow("unknown setting follows the locale") << "xx"
                                                            << "ru_UA"
                                                            << "ru";
    }
    void languageChoice() {
        QFETCH(QString, forced);
        QFETCH(QString, locale);
        QFETCH(QString, language);
        QCOMPARE(ChooseLanguage(forced, QLocale(locale)), language);
    }

    // A language chosen applies at once: the menu, its submenus and the notes from then on, remembered.
    void languageAtOnce() {
        Form->Player().SetLanguage("ru");
        QCOMPARE(Form->Player().PauseAction->text(), QString("Пауза"));
        QCOMPARE(Form->Player().RecentMenu->title(), QString("Недавние игры"));
        QCOMPARE(Form->Player().ExamplesMenu->title(), QString("Примеры"));
        QCOMPARE(Form->Player().Note->text(), QString("Язык: Русский"));
        Form->Player().SpeedOne();
        QCOMPARE(Form->Player().Note->text(), QString("Скорость ×1"));
        QCOMPARE(QSettings(Dir->filePath("qel.ini"), QSettings::IniFormat).value("ui/language").toString(),
                 QString("ru"));
        Form->Player().SetLanguage("en");
        QCOMPARE(Form->Player().PauseAction->text(), QString("Pause"));
        QCOMPARE(Form->Player().Action(TActionId::Zoom2)->text(), QString("Zoom 2×"));
        QCOMPARE(Form->Player().Note->text(), QString("Language: English"));
        QVERIFY(qApp->findChildren<QTranslator*>().isEmpty());
        QLocale::setDefault(QLocale::c());
    }

    // In Russian the menus, notes and help are Russian; the fixed texts stay exactly as they are.
    void russianTexts() {
        QCOMPARE(InstallTranslations(*qApp, QString(), QLocale("ru_RU")), QString("ru"));
        Make(Rom, Rom);
        QCOMPARE(Form->Player().OpenAction->text(), QString("Открыть и запустить игру…"));
        QCOMPARE(Form->Player().PauseAction->text(), QString("Пауза"));
        QCOMPARE(Form->Player().RecentMenu->title(), QString("Недавние игры"));
        QVERIFY(KeyHelpText().contains("Клавиши машины"));
        QCOMPARE(Form->Player().Action(TActionId::Quit)->text(), QString("Выход"));
        Form->Player().SpeedOne();
        QCOMPARE(Form->Player().Note->text(), QString("Скорость ×1"));
        std::unique_ptr<QFileDialog> openDialog1(MakeOpenDialog1(Form.get()));
        QCOMPARE(openDialog1->nameFilters(),
                 QStringList{QString::fromUtf8("Файл игры (формат RKP) (*.rkp)")});
        openDialog1.reset();
        QCOMPARE(CaptionText(37.5, QLocale("ru_RU")), QString("QEL 37,5"));
        QVERIFY(!Form->Player().RunGame(Dir->filePath("gone.rkp")));
        QCOMPARE(Errors, QStringList{Dir->filePath("gone.rkp") + ": File not found"});
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) delete translator;
        QLocale::setDefault(QLocale::c()); // English again, numbers and notes too
        Make(Rom, Rom);
        QCOMPARE(Form->Player().PauseAction->text(), QString("Pause"));
    }

    // The menu and the key help are made from the one list of actions: each action is in the menu
    // (the menu's own key aside) under its name with its keys, and in the help with the same keys; no key
    // serves two actions, and the window's keys named below are all there.
    void menuAndHelpFromTheActionList() {
        QList<QAction*> menu = MenuActions(Form->Player().Menu);
        QString help = KeyHelpText();
        QSet<QKeySequence> seen;
        for (const TWindowAction& entry : WindowActions()) {
            QString name = ActionName(entry);
            QAction* action = Form->Player().Action(entry.Id);
            QCOMPARE(action->text(), name);
            QCOMPARE(action->shortcuts(), entry.Keys);
            QCOMPARE(menu.contains(action), entry.Place != TActionPlace::NotInMenu);
            if (entry.Keys.isEmpty()) // named after the table
                QVERIFY2(help.contains(" " + name.toHtmlEscaped()), qPrintable(name));
            else
                QVERIFY2(help.contains("<td>" + KeysText(entry.Keys).toHtmlEscaped() + "</td><td>" +
                                       name.toHtmlEscaped() + "</td>"),
                         qPrintable(name));
            for (const QKeySequence& key : entry.Keys) {
                QVERIFY2(!seen.contains(key), qPrintable(key.toString() + " serves two actions"));
                seen.insert(key);
            }
        }
        const std::pair<TActionId, QList<QKeySequence>> required[] = {
            {TActionId::Paste, {Qt::CTRL | Qt::Key_V, Qt::SHIFT | Qt::Key_Insert}},
            {TActionId::Copy, {Qt::CTRL | Qt::Key_C, Qt::CTRL | Qt::Key_Insert}},
            {TActionId::Debugger, {Qt::CTRL | Qt::Key_D}},
            {TActionId::Quit, {Qt::CTRL | Qt::Key_Q}},
            {TActionId::Help, {Qt::CTRL | Qt::Key_H}},
            {TActionId::Pause, {Qt::Key_Pause, Qt::CTRL | Qt::Key_P}},
        };
        for (const auto& [id, keys] : required) QCOMPARE(Form->Player().Action(id)->shortcuts(), keys);
        // The menu has nothing the list does not (recent games and languages are lists of their own).
        QList<QAction*> listed;
        for (const TWindowAction& entry : WindowActions()) listed << Form->Player().Action(entry.Id);
        for (QAction* action : menu)
            QVERIFY2(listed.contains(action) || Form->Player().RecentMenu->actions().contains(action) ||
                         action->actionGroup(),
                     qPrintable(action->text()));
    }

    // The clipboard's entries do what their keys do, from the menu and from each of their keys.
    void clipboardFromTheMenuAndTheKeys() {
        Activate();
        Tick();
        QAction* paste = Form->Player().Action(TActionId::Paste);
        QAction* copy = Form->Player().Action(TActionId::Copy);
        QGuiApplication::clipboard()->setText("HELLO");
        paste->trigger();
        QVERIFY(Form->Pasting());
        QVERIFY2(Form->Player().Note->text().startsWith("Paste: 5 keys"),
                 qPrintable(Form->Player().Note->text()));
        paste->trigger(); // a second paste cancels, as Ctrl+V does
        QVERIFY(!Form->Pasting());
        QCOMPARE(Form->Player().Note->text(), QString("Paste cancelled"));
        for (const QKeySequence& key : paste->shortcuts()) {
            Send(QEvent::KeyPress, key[0].key(), 0, key[0].keyboardModifiers());
            QVERIFY2(Form->Pasting(), qPrintable(key.toString()));
            Send(QEvent::KeyRelease, key[0].key(), 0, key[0].keyboardModifiers());
            Send(QEvent::KeyPress, Qt::Key_Escape, 0);
            Send(QEvent::KeyRelease, Qt::Key_Escape, 0);
            QVERIFY(!Form->Pasting());
        }
        for (const QKeySequence& key : QList<QKeySequence>{QKeySequence()} + copy->shortcuts()) {
            QGuiApplication::clipboard()->setText("nothing");
            if (key.isEmpty())
                copy->trigger();
            else
                Send(QEvent::KeyPress, key[0].key(), 0, key[0].keyboardModifiers());
            QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(ScreenText(Form->Machine())));
            QCOMPARE(Form->Player().Note->text(), QString("Screen copied as text"));
        }
    }

    // Quit closes the window, and what it would keep on closing is kept.
    void quit() {
        Form->show();
        Form->Player().Action(TActionId::Quit)->trigger();
        QVERIFY(!Form->isVisible());
        QVERIFY(QSettings(Dir->filePath("qel.ini"), QSettings::IniFormat).contains("window/geometry"));
    }

    // A movie is asked for its file before anything is recorded, and is written there when it stops or
    // when the window closes; one that cannot be written asks again, and goes only when the user says so.
    void movieNeverLost() {
        QString moviePath = Dir->filePath("run.qelmov");
        QStringList asked;
        QString answer;
        Form->Player().MovieChooser = [&](bool save) {
            asked << (save ? "save" : "play");
            return answer;
        };
        Form->Player().DiscardMovie = [](const QString&) { return false; };
        QAction* record = Form->Player().RecordMovieAction;
        Activate();
        Tick();
        // Cancelled at once: nothing recorded, nothing asked later.
        record->trigger();
        QCOMPARE(asked, QStringList{"save"});
        QVERIFY(!Form->Player().RecordingMovie());
        // Named first, then recorded, then written on stop.
        answer = moviePath;
        record->trigger();
        QVERIFY(Form->Player().RecordingMovie());
        QCOMPARE(record->text(), QString("Stop recording"));
        QVERIFY(Form->Player().Note->text().contains(moviePath));
        for (int i = 0; i < 10; ++i) Tick();
        record->trigger();
        QCOMPARE(asked.size(), 2);
        QVERIFY(!Form->Player().RecordingMovie());
        QVERIFY(QFileInfo(moviePath).size() > 0);
        QCOMPARE(Form->Player().Note->text(), "Movie recorded: " + moviePath);
        std::vector<uint8_t> bytes;
        std::string error;
        QVERIFY2(ReadMovieFile(moviePath.toStdString(), bytes, error), error.c_str());
        QVERIFY(Form->Player().PlayMovieFrom(moviePath));
        for (int i = 0; i < 15; ++i) Tick();
        QVERIFY(Errors.isEmpty());

        // The window closed while recording: the movie is written first.
        QFile::remove(moviePath);
        record->trigger();
        for (int i = 0; i < 3; ++i) Tick();
        Form->show();
        Form->close();
        QVERIFY(QFileInfo(moviePath).size() > 0);

        // A folder that cannot take it: an error and the dialog again; cancelled, the question, and a
        // "no" goes back to the dialog; the movie goes only on a "yes".
        Make(Rom, Rom);
        QString bad = Dir->filePath("no/such/folder/m.qelmov"), good = Dir->filePath("second.qelmov");
        QStringList names;
        QList<bool> drops;
        Form->Player().MovieChooser = [&](bool) { return names.isEmpty() ? QString() : names.takeFirst(); };
        Form->Player().DiscardMovie = [&](const QString&) { return drops.takeFirst(); };
        record = Form->Player().RecordMovieAction;
        Activate();
        for (bool drop : {false, true}) {
            names = drop ? QStringList{bad, ""} : QStringList{bad, "", good};
            drops = {drop};
            Errors.clear();
            record->trigger();
            QVERIFY(Form->Player().RecordingMovie());
            Tick();
            record->trigger();
            QVERIFY(!Form->Player().RecordingMovie());
            QCOMPARE(Errors.size(), 1);
            QVERIFY(names.isEmpty() && drops.isEmpty());
        }
        QVERIFY(QFileInfo(good).size() > 0);
        QCOMPARE(Form->Player().Note->text(), QString("The movie was not kept"));
    }

    // Ten slots, each with the screen's picture, its time and the game; the slot used last is the one of
    // Ctrl+S and Ctrl+L, remembered; the slots window saves into and loads from the slot chosen.
    void saveStateSlots() {
        Form->Player().SlotFolder = [this] { return Dir->filePath("slots"); };
        QString folder = Dir->filePath("slots");
        Activate();
        for (int i = 0; i < 5; ++i) Tick();
        Form->Player().GameLoaded(Dir->filePath("snake.rkp"));
        Form->Machine().Ram[0x100] = 0x33;
        QVERIFY(Form->Player().SaveSlot(4));
        QCOMPARE(Form->Player().Settings().LastSlot, 4);
        TSlotInfo four = ReadSlot(folder, 4);
        QVERIFY(four.Used && !four.Picture.isNull());
        QCOMPARE(four.Picture.size(), QSize(480, 310));
        QCOMPARE(four.Game, Dir->filePath("snake.rkp"));
        QVERIFY(qAbs(four.Saved.secsTo(QDateTime::currentDateTime())) < 60);
        QVERIFY(SlotTitle(four).startsWith("Slot 4 · snake.rkp\n"));
        QCOMPARE(SlotTitle(ReadSlot(folder, 5)), QString("Slot 5 · empty"));
        // Ctrl+L loads slot 4; Ctrl+S writes it again.
        Form->Machine().Ram[0x100] = 0;
        Form->Player().LoadSnapshotAction->trigger();
        QCOMPARE(Form->Machine().Ram[0x100], 0x33);
        QCOMPARE(Form->Player().Note->text(), "Slot 4 loaded: " + SlotSnapshotPath(folder, 4));
        Form->Machine().Ram[0x100] = 0x44;
        Form->Player().SaveSnapshotAction->trigger();
        QVERIFY(!ReadSlot(folder, 1).Used);
        Form->Machine().Ram[0x100] = 0;
        QVERIFY(Form->Player().LoadSlot(4));
        QCOMPARE(Form->Machine().Ram[0x100], 0x44);
        // An empty slot: a note, nothing changed.
        QVERIFY(!Form->Player().LoadSlot(7));
        QCOMPARE(Form->Machine().Ram[0x100], 0x44);
        QVERIFY(Errors.isEmpty());

        // The window: ten slots, the last one chosen; Save into slot 2, then Load from slot 4.
        int shown = 0;
        auto answer = [&](int row, const char* button) {
            Form->Player().DialogShown = [&, row, button](QWidget& dialog) {
                QTimer::singleShot(0, &dialog, [&, row, button] {
                    auto& window = static_cast<TSlotsDialog&>(dialog);
                    QCOMPARE(window.List()->count(), SlotCount);
                    shown = window.Chosen();
                    window.List()->setCurrentRow(row);
                    window.findChild<QAbstractButton*>(button)->click();
                });
            };
        };
        answer(1, "Save");
        Form->Machine().Ram[0x100] = 0x22;
        Form->Player().ShowSlots();
        QCOMPARE(shown, 4);
        QVERIFY(ReadSlot(folder, 2).Used);
        QCOMPARE(Form->Player().Settings().LastSlot, 2);
        answer(3, "Load");
        Form->Player().ShowSlots();
        QCOMPARE(shown, 2);
        QCOMPARE(Form->Machine().Ram[0x100], 0x44);
        QCOMPARE(
            QSettings(Dir->filePath("qel.ini"), QSettings::IniFormat).value("snapshots/lastSlot").toInt(), 4);
        // A folder that cannot be made: the message, and the last slot stays.
        Form->Player().SlotFolder = [this] { return Dir->filePath("qel.ini/slots"); };
        QVERIFY(!Form->Player().SaveSlot(9));
        QCOMPARE(Errors.size(), 1);
        QCOMPARE(Form->Player().Settings().LastSlot, 4);
    }

    // The Examples menu lists the example games and runs the one chosen; the library lists the recent
    // games and a folder's, each once, with the picture taken when it was last played, and runs the
    // game chosen.
    void libraryAndExamples() {
        const char* source = "        ORG 3000H\n        JMP $\n";
        QTemporaryDir examples, shelf;
        QString hello = WriteGame(examples, "hello.rkp", source),
                tones = WriteGame(examples, "tones.rkp", source);
        QString b = WriteGame(shelf, "b.rkp", source), a = WriteGame(shelf, "a.rkp", source);
        QString recent = WriteGame(*Dir, "recent.rkp", source);
        Form->Player().Examples = [&] { return examples.path(); };
        Form->Player().LibraryPictures = [this] { return Dir->filePath("pictures"); };
        Form->Player().RebuildExamplesMenu();
        QStringList names;
        for (QAction* action : Form->Player().ExamplesMenu->actions()) names << action->text();
        QCOMPARE(names, (QStringList{"hello", "tones"}));
        Activate();
        Tick();
        Form->Player().ExamplesMenu->actions().at(1)->trigger();
        QCOMPARE(Form->Player().Note->text(), QString("tones.rkp — loads at the next I"));

        QCOMPARE(LibraryGames({recent, a, Dir->filePath("gone.rkp")}, shelf.path()),
                 (QStringList{recent, a, b}));
        QCOMPARE(LibraryGames({}, QString()), QStringList{});
        // A game's picture: taken when another game loads, and when the library opens.
        Form->Player().GameLoaded(recent);
        QVERIFY(LibraryPicture(Dir->filePath("pictures"), recent).isNull());
        Form->Player().GameLoaded(a);
        QCOMPARE(LibraryPicture(Dir->filePath("pictures"), recent).size(), QSize(480, 310));
        QVERIFY(LibraryPicture(Dir->filePath("pictures"), a).isNull());

        // The window: the recent games; Folder… adds the shelf's; Run starts the one chosen.
        QStringList listed;
        Form->Player().DialogShown = [&](QWidget& dialog) {
            QTimer::singleShot(0, &dialog, [&] {
                auto& library = static_cast<TLibraryDialog&>(dialog);
                library.FolderChooser = [&] { return shelf.path(); };
                library.findChild<QAbstractButton*>("Folder")->click();
                for (int i = 0; i < library.List()->count(); ++i)
                    listed << library.List()->item(i)->data(Qt::UserRole).toString();
                QVERIFY(!library.List()->item(1)->icon().isNull());
                library.List()->setCurrentRow(2);
                library.findChild<QAbstractButton*>("Run")->click();
            });
        };
        Form->Player().ShowLibrary();
        QCOMPARE(listed, (QStringList{a, recent, b})); // a and recent are the recent games, newest first
        QVERIFY(!LibraryPicture(Dir->filePath("pictures"), a).isNull());
        QCOMPARE(Form->Player().Note->text(), QString("b.rkp — loads at the next I"));
        QCOMPARE(Form->Player().Settings().LibraryFolder, QFileInfo(shelf.path()).absoluteFilePath());
        QVERIFY(Errors.isEmpty());
        Q_UNUSED(hello);
    }

    // Settings that cannot be written (the folder is a file here; a full disk alike) are told in a note,
    // once until a write works again.
    void settingsWriteFailure() {
        QFile blocker(Dir->filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Form.reset();
        Settings = std::make_unique<QSettings>(Dir->filePath("blocker/qel.ini"), QSettings::IniFormat);
        Make(Rom, Rom);
        Form->Player().SaveSettings();
        QVERIFY2(Form->Player().Note->text().startsWith("The settings could not be written to " +
                                                        Dir->filePath("blocker/qel.ini")),
                 qPrintable(Form->Player().Note->text()));
        Form->Player().ShowNote("another");
        Form->Player().SaveSettings();
        QCOMPARE(Form->Player().Note->text(), QString("another"));
    }

    // A key pressed while paused is not kept to be typed after the machine resumes.
    void keysWhilePausedAreNotKept() {
        Activate();
        Tick();
        Form->Player().SetPaused(true);
        Send(QEvent::KeyPress, Qt::Key_A, 38);
        Send(QEvent::KeyRelease, Qt::Key_A, 38);
        Send(QEvent::KeyPress, Qt::Key_B, 56); // still held when the machine resumes
        Form->Player().SetPaused(false);
        for (int i = 0; i < 10; ++i) {
            Tick();
            QCOMPARE(Form->Machine().Keyboard.KeyMatrix, (std::array<uint8_t, 8>{}));
        }
        Send(QEvent::KeyRelease, Qt::Key_B, 56);
        Send(QEvent::KeyPress, Qt::Key_A, 38); // running, a key goes in as ever
        Tick();
        QVERIFY(Form->Machine().Keyboard.KeyMatrix != (std::array<uint8_t, 8>{}));
    }

    // The rewind's note counts tenths of a second from the first moment, and the oldest moment's note
    // stays while the keys are held.
    void rewindNotes() {
        QLocale::setDefault(QLocale::c());
        Activate();
        for (int i = 0; i < 30; ++i) Tick();
        TNoteOverlay* note = Form->Player().Note;
        Send(QEvent::KeyPress, Qt::Key_Control, 37);
        Send(QEvent::KeyPress, Qt::Key_Backspace, 22, Qt::ControlModifier);
        QVERIFY(note->isVisibleTo(Form.get()));
        QCOMPARE(note->text(), QString("Rewind −0.0 s"));
        for (int i = 0; i < 5; ++i) Tick();
        QCOMPARE(note->text(), QString("Rewind −0.1 s"));
        for (int i = 0; i < 20; ++i) Tick();
        QCOMPARE(note->text(), QString("Rewind −0.5 s"));
        for (int i = 0; i < 20; ++i) Tick(); // past the oldest moment
        QCOMPARE(note->text(), QString("The oldest moment kept"));
        QTest::qWait(1700); // longer than any note's moment: still shown, the keys are held
        QVERIFY(note->isVisibleTo(Form.get()));
        Send(QEvent::KeyRelease, Qt::Key_Backspace, 22, Qt::ControlModifier);
        Send(QEvent::KeyRelease, Qt::Key_Control, 37, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!note->isVisibleTo(Form.get()), 3000);
    }

    // The quick snapshot lives in QEL's data folder (not a folder named twice), its notes name the
    // whole path, and the first game or tape dialog opens in the examples' folder.
    void foldersAndWholePaths() {
        QString slotFolder = Form->Player().SlotFolder();
        QVERIFY2(slotFolder.endsWith("/qel/slots") && !slotFolder.contains("qel/qel"),
                 qPrintable(slotFolder));
        QString path = Dir->filePath("s.qelsnap");
        QVERIFY(Form->Player().SaveSnapshotTo(path));
        QCOMPARE(Form->Player().Note->text(), "Snapshot saved: " + path);
        QVERIFY(Form->Player().LoadSnapshotFrom(path));
        QCOMPARE(Form->Player().Note->text(), "Snapshot loaded: " + path);
        QString shot = Form->Player().TakeScreenshot();
        QCOMPARE(Form->Player().Note->text(), "Screenshot saved: " + shot);
        QVERIFY(QFileInfo(shot).isAbsolute());

        QDir(Dir->path()).mkpath("examples");
        Form->Player().Examples = [this] { return Dir->filePath("examples"); };
        QCOMPARE(Form->Player().GameFolderToOpen(), Dir->filePath("examples"));
        QString opened;
        Form->SetTapeChooser({});
        auto* dialogs = new QTimer(Form.get());
        QObject::connect(dialogs, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                opened = dialog->directory().absolutePath();
                dialog->reject();
            }
        });
        dialogs->start(10);
        Form->Player().OpenGame();
        QCOMPARE(opened, Dir->filePath("examples"));
        Form->Player().Settings().GameFolder = Dir->path();
        QCOMPARE(Form->Player().GameFolderToOpen(), Dir->path());
    }

    // Dark border: off by default; on, the bands above and below the text show black, the frame (and
    // so a screenshot) unchanged; remembered between runs.
    void darkBorder() {
        QAction* dark = Form->Player().Action(TActionId::DarkBorder);
        QVERIFY(dark->isCheckable() && !dark->isChecked() && !Form->Picture()->DarkBorder());
        auto& bitmap = Form->Machine().ScreenBitmap;
        auto paint = [&](uint8_t blue, uint8_t red) {
            for (size_t i = 0; i < bitmap.size(); i += 3)
                bitmap[i] = blue, bitmap[i + 1] = 0, bitmap[i + 2] = red;
        };
        // The picture at 1x, and whether its first and last five scan lines are all of the colour.
        QImage shot;
        auto bands = [&](QColor colour) {
            shot = Form->Picture()->grab().toImage();
            for (int y : {0, 1, 2, 3, 4, 305, 306, 307, 308, 309})
                for (int x : {0, 240, 479})
                    if (shot.pixelColor(x, y) != colour) return false;
            return true;
        };
        Form->show();
        Form->resize(480, 310);
        QTRY_COMPARE(Form->Picture()->size(), QSize(480, 310));
        paint(0, 255);
        auto frame = bitmap;
        Form->ShowFrameNow();
        QVERIFY(bands(Qt::red));
        QImage off = shot;
        dark->trigger();
        QVERIFY(bands(Qt::black));
        QCOMPARE(shot.copy(0, 5, 480, 300), off.copy(0, 5, 480, 300)); // the text's lines as they were
        QCOMPARE(bitmap, frame);                                       // the machine's frame untouched
        QCOMPARE(QImage(Form->Player().TakeScreenshot()).pixelColor(240, 0), QColor(Qt::red));
        paint(255, 0); // a new frame keeps the bands dark
        Form->ShowFrameNow();
        QVERIFY(bands(Qt::black));
        QCOMPARE(shot.pixelColor(240, 5), QColor(Qt::blue));
        dark->trigger(); // off: the frame as it is
        QVERIFY(bands(Qt::blue));
        dark->trigger();
        QVERIFY(Form->Player().Settings().DarkBorder);
        Form->close();
        Make(Rom, Rom);
        QVERIFY(Form->Player().Action(TActionId::DarkBorder)->isChecked() && Form->Picture()->DarkBorder());
    }

    // The CRT look and smooth scaling change only what the window draws: off, the picture is the frame
    // dot for dot; on, the scan lines' gaps are darker, the edges soften, and the frame and a screenshot
    // stay exactly as they were. Remembered between runs.
    void crtLook() {
        auto& bitmap = Form->Machine().ScreenBitmap;
        for (size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = (i / ScreenStride) % 20 < 10 ? 0xFF : 0x00;
        const auto frame = bitmap;
        Form->show();
        Form->resize(960, 620); // 2x: each scan line two rows
        QTRY_COMPARE(Form->Picture()->size(), QSize(960, 620));
        Form->ShowFrameNow();
        QImage plain = Form->Picture()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(plain.pixelColor(100, 10), QColor(Qt::white)); // line 5: the stripes drawn as they are
        QCOMPARE(plain.pixelColor(100, 11), QColor(Qt::white));
        QString before = Form->Player().TakeScreenshot();
        Form->Player().SetLook({false, true, false, false});
        QImage lines = Form->Picture()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(lines.pixelColor(100, 10), QColor(Qt::white));
        QVERIFY(lines.pixelColor(100, 11).lightness() < 200); // the gap below scan line 5
        Form->Player().SetLook({true, true, true, true});
        QImage all = Form->Picture()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(all != plain);
        QVERIFY(all.pixelColor(2, 2).lightness() < 60); // the tube's dark corner
        QCOMPARE(bitmap, frame);
        Form->Player().Now = [] { return QDateTime(QDate(2026, 12, 16), QTime(4, 5, 7)); };
        QString after = Form->Player().TakeScreenshot();
        QCOMPARE(QImage(after), QImage(before));
        Form->close();
        Make(Rom, Rom);
        TScreenLook kept = Form->Picture()->Looks();
        QVERIFY(kept.Smooth && kept.ScanLines && kept.Glow && kept.Curvature);
    }

    // The settings window applies each choice at once; a host key given another key of the machine
    // types that key, is remembered, and "Restore defaults" gives every key back.
    void settingsWindow() {
        QString chosen;
        Form->Player().AudioDevices = [] { return std::vector<TAudioDevice>{{"sink.one", "Speakers"}}; };
        Form->Player().DeviceChanged = [&](const QString& device, int ms) {
            chosen = device + " " + QString::number(ms);
        };
        Activate();
        Tick();
        Form->Player().DialogShown = [&](QWidget& dialog) {
            QTimer::singleShot(0, &dialog, [&] {
                auto& settings = static_cast<TSettingsDialog&>(dialog);
                settings.findChild<QCheckBox*>("scanLines")->setChecked(true);
                settings.findChild<QCheckBox*>("darkBorder")->setChecked(true);
                QVERIFY(Form->Picture()->Looks().ScanLines && Form->Picture()->DarkBorder()); // at once
                settings.findChild<QSlider*>("volume")->setValue(40);
                QCOMPARE(Form->Player().Settings().Volume, 40);
                // Catch the host key A, give it the machine's Space.
                settings.findChild<QAbstractButton*>("catch")->click();
                QVERIFY(settings.Catching());
                QKeyEvent a(QEvent::KeyPress, Qt::Key_A, {}, 38, 0, 0);
                QApplication::sendEvent(&settings, &a);
                QVERIFY(!settings.Catching());
                auto* machineKey = settings.findChild<QComboBox*>("machineKey");
                machineKey->setCurrentIndex(machineKey->findData(0x20));
                settings.findChild<QAbstractButton*>("give")->click();
                QCOMPARE(settings.RemapTable()->rowCount(), 1);
                QCOMPARE(settings.RemapTable()->item(0, 0)->text(), QString("A"));
                QCOMPARE(settings.RemapTable()->item(0, 1)->text(), QString("Space"));
                auto* device = settings.findChild<QComboBox*>("device");
                QCOMPARE(device->count(), 2); // the desktop's choice, and the one device there is
                device->setCurrentIndex(1);
                auto* latency = settings.findChild<QComboBox*>("latency");
                latency->setCurrentIndex(latency->findData(80));
                QCOMPARE(chosen, QString("sink.one 80"));
                auto* third = settings.findChild<QComboBox*>("padButton3");
                third->setCurrentIndex(third->findData(0x51));
                settings.reject();
            });
        };
        Form->Player().ShowSettings();
        QCOMPARE(Form->Player().Settings().PadButtons, (std::map<int, uint8_t>{{2, 0x51}}));
        QCOMPARE(Form->Player().Settings().KeyRemap, (std::map<uint8_t, uint8_t>{{0x41, 0x20}}));
        Send(QEvent::KeyPress, Qt::Key_A, 38);
        Tick();
        QVERIFY(Form->IsKeyDown(0x20) && !Form->IsKeyDown(0x41));
        QCOMPARE(Form->Machine().Keyboard.KeyMatrix[7], 0x80); // the machine's Space
        Send(QEvent::KeyRelease, Qt::Key_A, 38);
        Tick();
        QVERIFY(!Form->IsKeyDown(0x20));
        // Remembered; restored to the defaults.
        Form->close();
        Make(Rom, Rom);
        QCOMPARE(Form->Player().Settings().KeyRemap, (std::map<uint8_t, uint8_t>{{0x41, 0x20}}));
        QVERIFY(Form->Player().Settings().ScanLines && Form->Player().Settings().DarkBorder);
        QCOMPARE(Form->Player().Settings().PadButtons, (std::map<int, uint8_t>{{2, 0x51}}));
        QCOMPARE(Form->Player().Settings().AudioDevice, QString("sink.one"));
        QCOMPARE(Form->Player().Settings().LatencyMs, 80);
        {
            TSettingsDialog settings(Form->Player());
            settings.RestoreDefaultKeys();
            QCOMPARE(settings.RemapTable()->rowCount(), 0);
        }
        QVERIFY(Form->Player().Settings().KeyRemap.empty());
        QCOMPARE(QSettings(Dir->filePath("qel.ini"), QSettings::IniFormat).value("keys/remap").toStringList(),
                 QStringList{});
        // The settings file's form: bad entries and keys with no place in the matrix are dropped.
        QCOMPARE(RemapFromStrings({"41=20", "zz=20", "42=ff", "43", "0=20", "44=25"}),
                 (std::map<uint8_t, uint8_t>{{0x41, 0x20}, {0x44, 0x25}}));
        QCOMPARE(RemapToStrings({{0x41, 0x20}, {0xBA, 0x3B}}), (QStringList{"41=20", "ba=3b"}));
        // Every place of the matrix a host key reaches has one machine key, each with a name.
        std::vector<uint8_t> keys = MachineKeys();
        QVERIFY(keys.size() > 50 && keys.size() <= 64);
        for (uint8_t key : keys) QVERIFY(!MachineKeyName(key).isEmpty() && HasMatrixPosition(key));
    }

    // The tape dialogs speak the machine's words, and the tape folder follows the file chosen, a full
    // path typed included.
    void tapeDialogs() {
        QCOMPARE(std::unique_ptr<TFileDialog>(MakeSaveDialog(Form.get()))->windowTitle(),
                 QString("Save a block to tape"));
        Make(TapeRom(), Rom);
        QDir(Dir->path()).mkdir("games");
        QString game = Dir->filePath("games/one.rkp");
        QByteArray block = QByteArray::fromHex("000000021122335566ABCD"); // 11 22 33 at 0000-0002
        std::ofstream(game.toStdString(), std::ios::binary).write(block.constData(), block.size());
        Form->Player().Settings().GameFolder = Dir->path();
        TDialogRun run = TypeIntoDialog(
            [this] {
                Activate();
                Tick();
                return QString();
            },
            game);
        QCOMPARE(run.Title, QString("Load a block from tape"));
        QVERIFY2(Errors.isEmpty(), qPrintable(Errors.join('\n')));
        QCOMPARE(Form->Machine().Ram[1], 0x22);
        QCOMPARE(Form->Player().Settings().GameFolder, Dir->filePath("games"));
    }

    // A name typed with double quotes is the file's whole name, in every save dialog; an open dialog
    // finds such a file, or says it is not there; a file there is replaced only when the user agrees.
    void quotedNamesAreTakenWhole_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("message");
        const int no = QMessageBox::No, yes = QMessageBox::Yes;
        QTest::newRow("snapshot") << "snapshot"
                                  << "snap \"quote\" 'x'.qelsnap"
                                  << "" << no << "snap \"quote\" 'x'.qelsnap"
                                  << "";
        QTest::newRow("snapshot, suffix added") << "snapshot"
                                                << "\"a\" \"b\""
                                                << "" << no << "\"a\" \"b\".qelsnap"
                                                << "";
        QTest::newRow("movie") << "movie"
                               << "run \"1\".qelmov"
                               << "" << no << "run \"1\".qelmov"
                               << "";
        QTest::newRow("tape block") << "tape"
                                    << "prog \"2\""
                                    << "" << no << "prog \"2\".rkp"
                                    << "";
        QTest::newRow("plain name") << "snapshot"
                                    << "plain"
                                    << "" << no << "plain.qelsnap"
                                    << "";
        QTest::newRow("there already, kept") << "snapshot"
                                             << "\"s\".qelsnap"
                                             << "\"s\".qelsnap" << no << ""
                                             << "is there already";
        QTest::newRow("there already, replaced") << "snapshot"
                                                 << "\"s\".qelsnap"
                                                 << "\"s\".qelsnap" << yes << "\"s\".qelsnap"
                                                 << "is there already";
        QTest::newRow("open: found") << "load"
                                     << "\"s\".qelsnap"
                                     << "\"s\".qelsnap" << no << "\"s\".qelsnap"
                                     << "";
        QTest::newRow("open: not there") << "load"
                                         << "\"t\".qelsnap"
                                         << "" << no << ""
                                         << "There is no file";
    }
    void quotedNamesAreTakenWhole() {
        QFETCH(QString, dialog);
        QFETCH(QString, typed);
        QFETCH(QString, existing);
        QFETCH(int, answer);
        QFETCH(QString, chosen);
        QFETCH(QString, message);
        QDir dir(Dir->path());
        if (!existing.isEmpty()) QFile(dir.filePath(existing)).open(QIODevice::WriteOnly);
        Form->Player().Settings().SnapshotFolder = dir.path();
        std::function<QString()> open;
        if (dialog == "snapshot" || dialog == "load")
            open = [&] { return Form->Player().SnapshotChooser(dialog == "snapshot"); };
        else if (dialog == "movie")
            open = [&] { return Form->Player().MovieChooser(true); };
        else
            open = [&] {
                std::unique_ptr<TFileDialog> tape(MakeSaveDialog(Form.get()));
                tape->setDirectory(dir.path());
                return tape->Choose();
            };
        TDialogRun run = TypeIntoDialog(open, typed, QMessageBox::StandardButton(answer));
        QCOMPARE(run.Chosen, chosen.isEmpty() ? QString() : dir.filePath(chosen));
        QVERIFY2(message.isEmpty() ? run.Message.isEmpty() : run.Message.contains(message),
                 qPrintable(run.Message));
    }

    // Through the menu, as it was met: the snapshot is written at exactly the name typed, and nowhere else.
    void snapshotSavedAtTheNameTyped() {
        QDir dir(Dir->path());
        Form->Player().Settings().SnapshotFolder = dir.path();
        TypeIntoDialog(
            [this] {
                Form->Player().SaveSnapshotAsAction->trigger();
                return QString();
            },
            "snap \"quote\" 'x'.qelsnap");
        QVERIFY2(Errors.isEmpty(), qPrintable(Errors.join('\n')));
        QVERIFY(QFileInfo(dir.filePath("snap \"quote\" 'x'.qelsnap")).size() > 0);
        QVERIFY(!QFileInfo::exists(dir.filePath("quote.qelsnap")));
        QVERIFY(!QFileInfo::exists(QDir::current().filePath("quote.qelsnap")));
    }

    // Every control is in the right-click menu with its shortcut.
    void menuListsTheControls() {
        QStringList texts;
        std::function<void(QMenu*)> collect = [&](QMenu* menu) {
            for (QAction* action : menu->actions()) {
                if (action->menu())
                    collect(action->menu());
                else
                    texts << action->text();
            }
        };
        collect(Form->Player().Menu);
        for (QAction* action :
             {Form->Player().OpenAction, Form->Player().PauseAction, Form->Player().SpeedOneAction,
              Form->Player().ResetAction, Form->Player().ScreenshotAction, Form->Player().FullScreenAction,
              Form->Player().KeepAspectAction, Form->Player().MuteAction, Form->Player().HelpAction,
              Form->Player().AboutAction})
            QVERIFY2(texts.contains(action->text()), qPrintable(action->text()));
        QCOMPARE(Form->Player().FullScreenAction->shortcuts().value(1),
                 QKeySequence(Qt::ALT | Qt::Key_Return));
        QCOMPARE(Form->Player().ScreenshotAction->shortcut(), QKeySequence(Qt::Key_F12));
        QCOMPARE(Form->Player().HelpAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    }
};

QTEST_MAIN(TPlayerTest)
#include "player_test.moc"
