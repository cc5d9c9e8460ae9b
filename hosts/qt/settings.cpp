// SPDX-License-Identifier: MIT
#include "hosts/qt/settings.h"

#include "machine/machine.h"
#include "shell/input.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qel {

namespace {

// The path a chain of symbolic links ends at (the path itself when it is none); empty for a loop.
QString FollowLinks(QString path) {
    // The bound is what ends a loop of links. A missing file is not a link, so a link to a file
    // not yet made gives that file's path, which OpenSettings accepts.
    for (int depth = 0; depth < 40; ++depth) {
        QFileInfo info(path);
        if (!info.isSymLink()) return path;
        path = info.symLinkTarget(); // absolute, resolved against the link's folder
    }
    return {};
}

} // namespace

QString DefaultSettingsPath() {
    // The generic location does not depend on the application or organisation name set in Qt, so
    // the path stays the same whatever those are.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("qel/qel.conf"));
}

QString DataFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("qel"));
}

QString ExamplesFolder() {
    QDir program(QCoreApplication::applicationDirPath());
    for (const char* place : {"../share/qel/examples", "../examples"}) {
        // Places are taken from the program's own folder, not the working directory. A program in
        // /usr/bin looks first in /usr/share/qel/examples.
        QString folder = QDir::cleanPath(program.filePath(QLatin1String(place)));
        if (QDir(folder).exists()) return folder;
    }
    return {};
}

QString SettingsFileNote(const QString& path) {
    return QCoreApplication::translate("qel::TPlayer",
                                       "The settings file %1 is not a regular file; it is left alone, and "
                                       "nothing is remembered this time.")
        .arg(path);
}

std::unique_ptr<QSettings> OpenSettings(const QString& path, QString& note) {
    QString target = FollowLinks(path);
    struct stat st {};
    bool fit = !target.isEmpty();
    // The type is asked with stat before QSettings touches the file, as opening would be too late.
    // An empty target, from a loop of links, skips both branches and stays unfit.
    if (fit && ::stat(QFile::encodeName(target).constData(), &st) == 0)
        fit = S_ISREG(st.st_mode); // never open a FIFO (it would block), a device or a folder
    else if (fit)
        fit = errno == ENOENT; // not made yet: it is made at the first save
    if (!fit) {
        note = SettingsFileNote(path);
        return nullptr;
    }
    return std::make_unique<QSettings>(target, QSettings::NativeFormat);
}

bool GeometryFits(const QByteArray& geometry, const QList<QRect>& screens) {
    // QWidget::saveGeometry's layout: magic, version, frame and normal geometry, and more after them.
    QDataStream stream(geometry);
    // saveGeometry writes with this stream version, so the rectangles must be read with the same
    // one.
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    QRect frame, normal;
    stream >> magic >> major >> minor >> frame >> normal;
    // A short or empty array leaves the stream in an error state, so a first run with no stored
    // geometry ends here with false.
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB || major < 1 || !frame.isValid() ||
        !normal.isValid())
        return false;
    if (normal.width() < MinWindowSize.width() || normal.height() < MinWindowSize.height()) return false;
    for (const QRect& screen : screens) {
        // The first screen holding the frame's centre decides alone. With one 1920x1080 screen at
        // 0,0, an 800x600 frame at 1800,100 has its centre at x 2199 and is refused. The sides may
        // hang over the edge, but the top may not, which keeps the title bar in reach.
        if (!screen.contains(frame.center())) continue;
        return frame.width() <= screen.width() && frame.height() <= screen.height() &&
               frame.top() >= screen.top() && frame.top() <= screen.bottom();
    }
    return false;
}

int FittingZoom(int zoom, QSize area) {
    // Clamping first gives the loop a known start: 7 becomes 4, and 0 becomes 1. Each step down is
    // taken while either the width or the height is too large, and it stops at 1 even if that does
    // not fit.
    zoom = std::clamp(zoom, 1, 4);
    while (zoom > 1 && (ScreenWidth * zoom > area.width() || ScreenHeight * zoom > area.height())) --zoom;
    return zoom;
}

TPlayerSettings ReadSettings(QSettings& settings) {
    // Numbers are clamped because the file can be edited by hand. Text that is no number reads as
    // 0 before the clamp, so such a latency becomes 10, while a missing one becomes the default
    // 40.
    TPlayerSettings v;
    v.Geometry = settings.value("window/geometry").toByteArray();
    v.Zoom = std::clamp(settings.value("window/zoom", 0).toInt(), 0, 4);
    v.FullScreen = settings.value("window/fullScreen", false).toBool();
    v.KeepAspect = settings.value("window/keepAspect", false).toBool();
    v.DarkBorder = settings.value("window/darkBorder", false).toBool();
    v.RecentGames = settings.value("games/recent").toStringList();
    // The size is tested first because resize would fill a shorter list with empty names.
    if (v.RecentGames.size() > MaxRecentGames) v.RecentGames.resize(MaxRecentGames);
    v.GameFolder = settings.value("folders/games").toString();
    v.SnapshotFolder = settings.value("folders/snapshots").toString();
    v.ImageFolder = settings.value("folders/images").toString();
    v.LibraryFolder = settings.value("folders/library").toString();
    v.Volume = std::clamp(settings.value("sound/volume", 100).toInt(), 0, 100);
    v.Muted = settings.value("sound/muted", false).toBool();
    v.AudioDevice = settings.value("sound/device").toString();
    v.LatencyMs = std::clamp(settings.value("sound/latencyMs", 40).toInt(), 10, 500);
    v.RomFile = settings.value("machine/rom").toString();
    v.FontFile = settings.value("machine/font").toString();
    v.Language = settings.value("ui/language").toString();
    v.Smooth = settings.value("video/smooth", false).toBool();
    v.ScanLines = settings.value("video/scanLines", false).toBool();
    v.Glow = settings.value("video/glow", false).toBool();
    v.Curvature = settings.value("video/curvature", false).toBool();
    v.KeyRemap = RemapFromStrings(settings.value("keys/remap").toStringList());
    // Pad buttons share the text form of the key remapping, so the same checks drop bad entries:
    // "02=20" gives button 2 the machine key 0x20. Buttons below 2 or above 31 are ignored.
    for (auto [button, key] : RemapFromStrings(settings.value("gamepad/buttons").toStringList()))
        if (button >= 2 && button < 32) v.PadButtons[button] = key;
    v.LastSlot = std::clamp(settings.value("snapshots/lastSlot", 1).toInt(), 1, 10);
    return v;
}

bool WriteSettings(QSettings& settings, const TPlayerSettings& v) {
    settings.setValue("window/geometry", v.Geometry);
    settings.setValue("window/zoom", v.Zoom);
    settings.setValue("window/fullScreen", v.FullScreen);
    settings.setValue("window/keepAspect", v.KeepAspect);
    settings.setValue("window/darkBorder", v.DarkBorder);
    settings.setValue("games/recent", v.RecentGames);
    settings.setValue("folders/games", v.GameFolder);
    settings.setValue("folders/snapshots", v.SnapshotFolder);
    settings.setValue("folders/images", v.ImageFolder);
    settings.setValue("folders/library", v.LibraryFolder);
    settings.setValue("sound/volume", v.Volume);
    settings.setValue("sound/muted", v.Muted);
    settings.setValue("sound/device", v.AudioDevice);
    settings.setValue("sound/latencyMs", v.LatencyMs);
    settings.setValue("machine/rom", v.RomFile);
    settings.setValue("machine/font", v.FontFile);
    settings.setValue("ui/language", v.Language);
    settings.setValue("snapshots/lastSlot", v.LastSlot);
    settings.setValue("video/smooth", v.Smooth);
    settings.setValue("video/scanLines", v.ScanLines);
    settings.setValue("video/glow", v.Glow);
    settings.setValue("video/curvature", v.Curvature);
    settings.setValue("keys/remap", RemapToStrings(v.KeyRemap));
    // RemapToStrings takes byte keys while PadButtons has int ones, so the map is copied with its
    // numbers narrowed. ReadSettings admits only 2 to 31, which fit.
    std::map<uint8_t, uint8_t> buttons;
    for (auto [button, key] : v.PadButtons) buttons[uint8_t(button)] = key;
    settings.setValue("gamepad/buttons", RemapToStrings(buttons));
    // Without sync the write could come later, and the status returned here would not tell of its
    // failure.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QStringList RemapToStrings(const std::map<uint8_t, uint8_t>& remap) {
    QStringList strings;
    // Both codes are padded to two hex digits, so host 0x09 and machine 0x20 give "09=20". The
    // entries come out in order of host code.
    for (auto [host, machine] : remap)
        strings << QStringLiteral("%1=%2")
                       .arg(host, 2, 16, QLatin1Char('0'))
                       .arg(machine, 2, 16, QLatin1Char('0'));
    return strings;
}

std::map<uint8_t, uint8_t> RemapFromStrings(const QStringList& strings) {
    std::map<uint8_t, uint8_t> remap;
    for (const QString& entry : strings) {
        QStringList parts = entry.split(QLatin1Char('='));
        bool hostOk = false, machineOk = false;
        // An entry must have exactly one equals sign: "41" and "41=20=1" are both dropped.
        if (parts.size() != 2) continue;
        uint host = parts[0].toUInt(&hostOk, 16), machine = parts[1].toUInt(&machineOk, 16);
        // The range is checked before narrowing, as "141=20" would otherwise wrap to host 0x41.
        // When a host code appears twice, the later entry wins.
        if (hostOk && machineOk && host > 0 && host < 256 && machine < 256 &&
            HasMatrixPosition(uint8_t(machine)))
            remap[uint8_t(host)] = uint8_t(machine);
    }
    return remap;
}

void AddRecentGame(QStringList& recent, const QString& path) {
    // Removing the path first moves a known game to the head instead of listing it twice. Paths
    // are compared as text, so two spellings of one file count as two games.
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > MaxRecentGames) recent.removeLast();
}

std::optional<std::string> ChooseImageFile(const std::optional<std::string>& commandLine, QString& remembered,
                                           const QString& what, QString& notice) {
    // The command line's file is returned without a check that it exists, and the remembered one
    // is left untouched. An empty optional means the built-in image.
    if (commandLine) return commandLine;
    if (remembered.isEmpty()) return std::nullopt;
    if (QFileInfo::exists(remembered)) return QFile::encodeName(remembered).toStdString();
    notice = QCoreApplication::translate("qel::TPlayer", "The %1 file %2 is gone; the built-in one is used.")
                 .arg(what, remembered);
    // This clears the caller's own string, so once the settings are saved the next start does not
    // give the notice again.
    remembered.clear();
    return std::nullopt;
}

} // namespace qel
