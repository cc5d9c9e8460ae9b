// SPDX-License-Identifier: MIT
#include "hosts/qt/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace qel {

TPlayerSettings ReadSettings(QSettings& settings) {
    TPlayerSettings v;
    v.Geometry = settings.value("window/geometry").toByteArray();
    v.Zoom = std::clamp(settings.value("window/zoom", 0).toInt(), 0, 4);
    v.FullScreen = settings.value("window/fullScreen", false).toBool();
    v.KeepAspect = settings.value("window/keepAspect", false).toBool();
    v.RecentGames = settings.value("games/recent").toStringList();
    if (v.RecentGames.size() > MaxRecentGames) v.RecentGames.resize(MaxRecentGames);
    v.GameFolder = settings.value("folders/games").toString();
    v.SnapshotFolder = settings.value("folders/snapshots").toString();
    v.ImageFolder = settings.value("folders/images").toString();
    v.Volume = std::clamp(settings.value("sound/volume", 100).toInt(), 0, 100);
    v.Muted = settings.value("sound/muted", false).toBool();
    v.RomFile = settings.value("machine/rom").toString();
    v.FontFile = settings.value("machine/font").toString();
    v.Language = settings.value("ui/language").toString();
    return v;
}

void WriteSettings(QSettings& settings, const TPlayerSettings& v) {
    settings.setValue("window/geometry", v.Geometry);
    settings.setValue("window/zoom", v.Zoom);
    settings.setValue("window/fullScreen", v.FullScreen);
    settings.setValue("window/keepAspect", v.KeepAspect);
    settings.setValue("games/recent", v.RecentGames);
    settings.setValue("folders/games", v.GameFolder);
    settings.setValue("folders/snapshots", v.SnapshotFolder);
    settings.setValue("folders/images", v.ImageFolder);
    settings.setValue("sound/volume", v.Volume);
    settings.setValue("sound/muted", v.Muted);
    settings.setValue("machine/rom", v.RomFile);
    settings.setValue("machine/font", v.FontFile);
    settings.setValue("ui/language", v.Language);
    settings.sync();
}

void AddRecentGame(QStringList& recent, const QString& path) {
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > MaxRecentGames) recent.removeLast();
}

std::optional<std::string> ChooseImageFile(const std::optional<std::string>& commandLine, QString& remembered,
                                           const QString& what, QString& notice) {
    if (commandLine) return commandLine;
    if (remembered.isEmpty()) return std::nullopt;
    if (QFileInfo::exists(remembered)) return QFile::encodeName(remembered).toStdString();
    notice = QCoreApplication::translate("qel::TPlayer", "The %1 file %2 is gone; the built-in one is used.")
                 .arg(what, remembered);
    remembered.clear();
    return std::nullopt;
}

} // namespace qel
