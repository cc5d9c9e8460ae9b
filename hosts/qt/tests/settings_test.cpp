// SPDX-License-Identifier: MIT
// The settings file under the off-screen platform: a remembered window geometry or zoom that does not
// fit the screen gives way to the default size, centred; a settings file that is not a regular file is
// neither read nor written, and a symbolic link is followed to its file, never replaced.
#include "hosts/qt/form1.h"
#include "hosts/qt/player.h"
#include "hosts/qt/settings.h"

#include <QDataStream>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>

using namespace qel;

namespace {

// A geometry laid out as QWidget::saveGeometry lays it out (version 3), with the rectangles given.
QByteArray Geometry(const QRect& frame, const QRect& normal) {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    stream << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << frame << normal << qint32(0) << quint8(0)
           << quint8(0) << qint32(800) << normal;
    return bytes;
}

enum class TKind { Regular, Missing, Fifo, Folder, Device };

mode_t FileType(const QString& path, bool follow) {
    struct stat st {};
    QByteArray name = QFile::encodeName(path);
    if ((follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0) return 0;
    return st.st_mode & S_IFMT;
}

} // namespace

class TSettingsTest : public QObject {
    Q_OBJECT

    std::array<uint8_t, ImageSize> Rom{};

  private slots:
    // What was remembered against the off-screen platform's one screen: kept when it fits, else the
    // default size (or the largest zoom that fits, here 1x), centred on the screen.
    void geometryFitsTheScreen_data() {
        QTest::addColumn<QByteArray>("geometry");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QRect>("expected"); // empty: the default size, centred
        const QRect fits(40, 50, 600, 400);
        QTest::newRow("fits") << Geometry(fits, fits) << 0 << fits;
        QTest::newRow("right edge left of the left")
            << Geometry(QRect(QPoint(500, 100), QPoint(100, 400)), QRect(QPoint(500, 100), QPoint(100, 400)))
            << 0 << QRect();
        QTest::newRow("99999 x 99999")
            << Geometry(QRect(0, 0, 99999, 99999), QRect(0, 0, 99999, 99999)) << 0 << QRect();
        QTest::newRow("1 x 1") << Geometry(QRect(10, 10, 1, 1), QRect(10, 10, 1, 1)) << 0 << QRect();
        QTest::newRow("truncated") << Geometry(fits, fits).left(20) << 0 << QRect();
        QTest::newRow("not a geometry") << QByteArray("geometry") << 0 << QRect();
        QTest::newRow("off every screen")
            << Geometry(QRect(5000, 5000, 600, 400), QRect(5000, 5000, 600, 400)) << 0 << QRect();
        QTest::newRow("zoom 1e9, no geometry") << QByteArray() << 1000000000 << QRect();
        QTest::newRow("zoom 4 on an 800 x 800 screen") << QByteArray() << 4 << QRect();
    }
    void geometryFitsTheScreen() {
        QFETCH(QByteArray, geometry);
        QFETCH(int, zoom);
        QFETCH(QRect, expected);
        QTemporaryDir dir;
        QSettings settings(dir.filePath("qel.conf"), QSettings::IniFormat);
        settings.setValue("window/geometry", geometry);
        settings.setValue("window/zoom", zoom);
        settings.sync();
        TForm1 form(Rom, Rom, nullptr, &settings);
        form.Player().RestoreWindow();
        QRect area = form.screen()->availableGeometry();
        QCOMPARE(area.size(), QSize(800, 800)); // the off-screen platform's screen
        if (expected.isValid()) {
            QCOMPARE(form.geometry(), expected);
        } else {
            QCOMPARE(form.size(), QSize(ScreenWidth, ScreenHeight));
            QVERIFY2((form.geometry().center() - area.center()).manhattanLength() <= 2,
                     qPrintable(QString("at %1,%2").arg(form.x()).arg(form.y())));
        }
    }

    // A settings file of each kind, named directly or through a symbolic link: a regular file (or none
    // yet) is read and written, a link's file is replaced and the link kept; anything else is left as
    // it is, with one note, and nothing is remembered.
    void onlyARegularFileIsReadAndWritten_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<bool>("used");
        for (bool link : {false, true}) {
            QString via = link ? " through a link" : "";
            QTest::newRow(qPrintable("regular file" + via)) << int(TKind::Regular) << link << true;
            QTest::newRow(qPrintable("no file yet" + via)) << int(TKind::Missing) << link << true;
            QTest::newRow(qPrintable("FIFO" + via)) << int(TKind::Fifo) << link << false;
            QTest::newRow(qPrintable("folder" + via)) << int(TKind::Folder) << link << false;
            QTest::newRow(qPrintable("character device" + via)) << int(TKind::Device) << link << false;
        }
    }
    void onlyARegularFileIsReadAndWritten() {
        QFETCH(int, kind);
        QFETCH(bool, throughLink);
        QFETCH(bool, used);
        QTemporaryDir dir;
        QString target = dir.filePath("target.conf");
        QByteArray name = QFile::encodeName(target);
        switch (TKind(kind)) {
        case TKind::Regular: std::ofstream(name.constData()) << "[sound]\nvolume=40\n"; break;
        case TKind::Missing: break;
        case TKind::Fifo: QVERIFY(::mkfifo(name.constData(), 0644) == 0); break;
        case TKind::Folder: QVERIFY(QDir(dir.path()).mkdir("target.conf")); break;
        case TKind::Device:
            // The null device made here; a process that may not make one may not replace /dev/null.
            if (::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                QVERIFY2(::geteuid() != 0, "root could not make a device node");
                target = "/dev/null";
            }
            break;
        }
        mode_t before = FileType(target, false);
        QString path = target;
        if (throughLink) {
            path = dir.filePath("qel.conf");
            QVERIFY(QFile::link(target, path));
        }

        QString note;
        std::unique_ptr<QSettings> settings = OpenSettings(path, note);
        QCOMPARE(bool(settings), used);
        if (!used) {
            QVERIFY2(note.contains(path), qPrintable(note));
            // The window runs without settings: nothing is read, nothing written.
            TForm1 form(Rom, Rom, nullptr, settings.get());
            QCOMPARE(form.Player().Settings().Volume, 100);
            form.Player().ChangeVolume(-10);
            form.Player().SaveSettings();
            QCOMPARE(FileType(target, false), before);
            if (throughLink) QCOMPARE(FileType(path, false), mode_t(S_IFLNK));
            return;
        }
        QVERIFY(note.isEmpty());
        {
            TForm1 form(Rom, Rom, nullptr, settings.get());
            QCOMPARE(form.Player().Settings().Volume, TKind(kind) == TKind::Regular ? 40 : 100);
            form.Player().ChangeVolume(-10);
            form.Player().SaveSettings();
        }
        settings.reset();
        QCOMPARE(FileType(target, false), mode_t(S_IFREG));
        if (throughLink) QCOMPARE(FileType(path, false), mode_t(S_IFLNK)); // the link is kept
        QSettings again(target, QSettings::IniFormat);
        QCOMPARE(ReadSettings(again).Volume, TKind(kind) == TKind::Regular ? 30 : 90);
    }
};

QTEST_MAIN(TSettingsTest)
#include "settings_test.moc"
