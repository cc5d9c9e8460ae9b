// SPDX-License-Identifier: MIT
// Gamepads with SDL's virtual joysticks: a pad plugged in after start-up is found, its hat, stick and
// buttons give the arrows, Space, Enter and the keys the settings pick, and a pad pulled out lets its
// keys go; the window types them into the machine.
#include "hosts/qt/form1.h"
#include "hosts/qt/gamepad.h"
#include "hosts/qt/player.h"
#include "resources/resources.h"

#include <QTimer>
#include <QtTest>

#include <SDL.h>

using namespace qel;

namespace {

// A plain joystick of 2 axes, 8 buttons and a hat; its device index.
int AttachPad() { return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 8, 1); }

SDL_Joystick* Opened(int index) { return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index)); }

} // namespace

class TGamepadTest : public QObject {
    Q_OBJECT

  private slots:
    void padKeys_data() {
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("left");
        QTest::addColumn<uint>("buttons");
        QTest::addColumn<QList<int>>("keys");
        QTest::newRow("nothing") << false << false << 0u << QList<int>{};
        QTest::newRow("up") << true << false << 0u << QList<int>{0x26};
        QTest::newRow("up-left") << true << true << 0u << QList<int>{0x25, 0x26};
        QTest::newRow("first button: Space") << false << false << 1u << QList<int>{0x20};
        QTest::newRow("second: Enter") << false << false << 2u << QList<int>{0x0D};
        QTest::newRow("third: picked Q") << false << false << 4u << QList<int>{0x51};
        QTest::newRow("fourth: none picked") << false << false << 8u << QList<int>{};
    }
    void padKeys() {
        QFETCH(bool, up);
        QFETCH(bool, left);
        QFETCH(uint, buttons);
        QFETCH(QList<int>, keys);
        TPadInput pad;
        pad.Up = up;
        pad.Left = left;
        pad.Buttons = buttons;
        QList<int> got;
        for (uint8_t key : PadKeys(pad, {{2, 0x51}, {3, 0}})) got << key;
        QCOMPARE(got, keys);
    }

    // Plugged in after start, read, pulled out.
    void hotPlugged() {
        TGamepads pads;
        QVERIFY2(pads.Available(), SDL_GetError());
        QCOMPARE(pads.Count(), 0);
        QVERIFY(pads.Poll({}).Down.empty());
        int index = AttachPad();
        QVERIFY2(index >= 0, SDL_GetError());
        QVERIFY(pads.Poll({}).Down.empty());
        QCOMPARE(pads.Count(), 1);
        SDL_Joystick* stick = Opened(index);
        QVERIFY(stick);
        SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHT);
        SDL_JoystickSetVirtualButton(stick, 0, 1);
        TGamepads::TChanges changes = pads.Poll({});
        QCOMPARE(changes.Down, (std::vector<uint8_t>{0x20, 0x27}));
        SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_CENTERED);
        SDL_JoystickSetVirtualAxis(stick, 1, -32000); // the stick up
        changes = pads.Poll({});
        QCOMPARE(changes.Down, std::vector<uint8_t>{0x26});
        QCOMPARE(changes.Up, std::vector<uint8_t>{0x27});
        SDL_JoystickSetVirtualButton(stick, 2, 1);
        QCOMPARE(pads.Poll({{2, 0x51}}).Down, std::vector<uint8_t>{0x51});
        QVERIFY(SDL_JoystickDetachVirtual(index) == 0);
        changes = pads.Poll({{2, 0x51}});
        QCOMPARE(changes.Up, (std::vector<uint8_t>{0x20, 0x26, 0x51}));
        QCOMPARE(pads.Count(), 0);
    }

    // The window: a pad's button is the machine's key, as the keyboard's is.
    void windowTypesThePad() {
        TForm1 form(FontResource(), RomResource());
        int64_t now = 5'000'000'000;
        form.SetClock([&] { return now; });
        form.EnableGamepads();
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&form, &activate);
        int index = AttachPad();
        QVERIFY(index >= 0);
        auto tick = [&] {
            now += 20'000'000;
            form.Timer1Timer();
        };
        tick();
        SDL_JoystickSetVirtualButton(Opened(index), 1, 1); // Enter
        for (int i = 0; i < 3; ++i) tick();
        QCOMPARE(form.Machine().Keyboard.KeyMatrix[1], 0x04);
        SDL_JoystickSetVirtualButton(Opened(index), 1, 0);
        for (int i = 0; i < 3; ++i) tick();
        QCOMPARE(form.Machine().Keyboard.KeyMatrix[1], 0x00);
        SDL_JoystickDetachVirtual(index);
    }
};

QTEST_MAIN(TGamepadTest)
#include "gamepad_test.moc"
