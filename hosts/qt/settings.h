// SPDX-License-Identifier: MIT
// What the window remembers between runs (QSettings): its size, place and zoom, full screen, keep
// aspect, dark border, the recent games, the last folder of each dialog, volume and mute, and the ROM and
// font image files to use when the command line names none.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qel {

constexpr int MaxRecentGames = 10;

struct TPlayerSettings {
    QByteArray Geometry; // QWidget::saveGeometry of the normal (not full-screen) window
    int Zoom = 0;        // 1-4 when a zoom was chosen last, 0 for a size of the user's own
    bool FullScreen = false;
    bool KeepAspect = false;
    bool DarkBorder = false; // the bands above and below the text shown black
    QStringList RecentGames; // newest first
    QString GameFolder, SnapshotFolder, ImageFolder;
    QString LibraryFolder; // the folder whose games the library lists besides the recent ones
    int Volume = 100;      // per cent
    QString AudioDevice;   // the sound server's device; empty: its default (the desktop's choice)
    int LatencyMs = 40;    // what the server holds ahead of the speaker
    bool Muted = false;
    QString RomFile, FontFile; // empty: the built-in image
    QString Language;          // empty: the locale's; "en" or "ru" forces one
    int LastSlot = 1;          // the save-state slot of Ctrl+S and Ctrl+L
    // The picture's look on the screen: smooth scaling and a CRT's scan lines, glow and curve.
    bool Smooth = false, ScanLines = false, Glow = false, Curvature = false;
    // Host keys given another key of the machine (virtual-key codes, shell/input.h): host -> machine.
    std::map<uint8_t, uint8_t> KeyRemap;
    // A gamepad's buttons beyond the first two (numbers from 0) and the machine keys they give.
    std::map<int, uint8_t> PadButtons;
};

// Where the settings live when nothing else is said: the user's configuration folder, qel/qel.conf.
QString DefaultSettingsPath();
// QEL's own data folder (~/.local/share/qel): the quick snapshot, the slots, the library's pictures.
QString DataFolder();
// The example games built with the program: share/qel/examples beside the installed program, or the
// build's examples folder beside a program run from its build; empty when neither is there.
QString ExamplesFolder();

// The settings kept in the file at path. A symbolic link is followed (the file it ends at is read and
// replaced, never the link); a file that is there but not a regular file (a FIFO, a device, a folder, or
// a link to one) is neither read nor written: null, and note says why (nothing is remembered this run).
std::unique_ptr<QSettings> OpenSettings(const QString& path, QString& note);
QString SettingsFileNote(const QString& path); // the note, in the language installed now

// Whether a remembered geometry (QWidget::saveGeometry) is fit to restore on these screens (their
// available areas): it reads whole, its rectangle is the right way round, no smaller than
// MinWindowSize, no larger than the screen its centre is on, and its top edge lies on that screen.
constexpr QSize MinWindowSize(120, 78);
bool GeometryFits(const QByteArray& geometry, const QList<QRect>& screens);

// The largest zoom, up to the one asked for (clamped to 1-4), whose window fits in the area; 1 when
// none does.
int FittingZoom(int zoom, QSize area);

TPlayerSettings ReadSettings(QSettings& settings);
// false when the file could not be written (a full disk, a folder that cannot be written).
bool WriteSettings(QSettings& settings, const TPlayerSettings& values);

// The remapping as the settings file keeps it ("41=20": hex codes, host=machine) and back; entries that
// do not read, or name a machine key with no place in the matrix, are dropped.
QStringList RemapToStrings(const std::map<uint8_t, uint8_t>& remap);
std::map<uint8_t, uint8_t> RemapFromStrings(const QStringList& strings);

// Puts the game at the head of the list, once, keeping at most MaxRecentGames.
void AddRecentGame(QStringList& recent, const QString& path);

// The image file to use: the command line's, else the remembered one if it still exists. A remembered
// file that has gone is reported in notice (and forgotten), and the built-in image is used.
std::optional<std::string> ChooseImageFile(const std::optional<std::string>& commandLine, QString& remembered,
                                           const QString& what, QString& notice);

} // namespace qel
