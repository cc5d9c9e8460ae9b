// SPDX-License-Identifier: MIT
// The window's dialogs on small screens: run on a 1024 x 600 screen, on a 1280 x 1024 one at a scale
// of 2 and on a full-HD one (see CMakeLists.txt), each dialog opens whole on the screen, can be resized,
// and goes beside the machine's window where the screen has room for both.
#include "hosts/qt/form1.h"
#include "hosts/qt/player.h"
#include "resources/resources.h"

#include <QDialog>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace qel;

class TSmallScreenTest : public QObject {
    Q_OBJECT

    // The frame of the modal dialog that open shows, as it is shown, once it is closed again.
    static QRect ShownFrame(const std::function<void()>& open, bool& resizable) {
        QRect frame;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            frame = dialog->frameGeometry();
            resizable = dialog->minimumSize() != dialog->maximumSize();
            dialog->reject();
        });
        poll.start();
        open();
        return frame;
    }

  private slots:
    void dialogsFitTheScreen_data() {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("keys") << "keys";
        QTest::newRow("slots") << "slots";
        QTest::newRow("library") << "library";
        QTest::newRow("settings") << "settings";
    }
    void dialogsFitTheScreen() {
        QFETCH(QString, dialog);
        QTemporaryDir data;
        TForm1 form(FontResource(), RomResource());
        form.Player().SlotFolder = [&] { return data.path(); };
        form.Player().LibraryPictures = [&] { return data.path(); };
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QRect area = form.screen()->availableGeometry();
        std::map<QString, std::function<void()>> open = {
            {"keys", [&] { form.Player().ShowKeyHelp(); }},
            {"slots", [&] { form.Player().ShowSlots(); }},
            {"library", [&] { form.Player().ShowLibrary(); }},
            {"settings", [&] { form.Player().ShowSettings(); }},
        };
        bool resizable = false;
        QRect frame = ShownFrame(open.at(dialog), resizable);
        QVERIFY2(area.contains(frame), qPrintable(QString("%1,%2 %3x%4 on %5x%6")
                                                      .arg(frame.x())
                                                      .arg(frame.y())
                                                      .arg(frame.width())
                                                      .arg(frame.height())
                                                      .arg(area.width())
                                                      .arg(area.height())));
        QVERIFY(resizable);
        // Where the screen has room for both, the dialog leaves the machine's window in view.
        if (area.width() >= form.frameGeometry().width() + frame.width() + 8)
            QVERIFY2(!frame.intersects(form.frameGeometry()), "the dialog covers the machine's window");
    }
};

QTEST_MAIN(TSmallScreenTest)
#include "small_screen_test.moc"
