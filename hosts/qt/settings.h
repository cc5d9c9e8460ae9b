// SPDX-License-Identifier: MIT
// What the window remembers between runs (QSettings): its size, place and zoom, full screen, keep
// aspect, the recent games, the last folder of each dialog, volume and mute, and the ROM and font image
// files to use when the command line names none.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace qel {

constexpr int MaxRecentGames = 10;

struct TPlayerSettings {
    QByteArray Geometry; // QWidget::saveGeometry of the normal (not full-screen) window
    int Zoom = 0;        // 1-4 when a zoom was chosen last, 0 for a size of the user's own
    bool FullScreen = false;
    bool KeepAspect = false;
    QStringList RecentGames; // newest first
    QString GameFolder, SnapshotFolder, ImageFolder;
    int Volume = 100; // per cent
    bool Muted = false;
    QString RomFile, FontFile; // empty: the built-in image
    QString Language;          // empty: the locale's; "en" or "ru" forces one
};

TPlayerSettings ReadSettings(QSettings& settings);
void WriteSettings(QSettings& settings, const TPlayerSettings& values);

// Puts the game at the head of the list, once, keeping at most MaxRecentGames.
void AddRecentGame(QStringList& recent, const QString& path);

// The image file to use: the command line's, else the remembered one if it still exists. A remembered
// file that has gone is reported in notice (and forgotten), and the built-in image is used.
std::optional<std::string> ChooseImageFile(const std::optional<std::string>& commandLine, QString& remembered,
                                           const QString& what, QString& notice);

} // namespace qel
