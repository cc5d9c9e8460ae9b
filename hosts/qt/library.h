// SPDX-License-Identifier: MIT
// The game library: every game QEL has seen (the recent games and the games of a folder the user
// chooses), each with its name and a picture of the screen taken when it was last played; a double click
// runs it. The pictures live in QEL's data folder, library/, one PNG a game named by its path's hash.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <span>

class QListWidget;
class QLabel;

namespace qel {

// The games to list: the recent ones first, then the folder's *.rkp files by name, each once.
QStringList LibraryGames(const QStringList& recent, const QString& folder);

// Where a game's picture is kept, and the picture itself (null when none was taken).
QString LibraryPicturePath(const QString& pictures, const QString& game);
QImage LibraryPicture(const QString& pictures, const QString& game);
bool SaveLibraryPicture(const QString& pictures, const QString& game, std::span<const uint8_t> png);

// The example games built with the program (ExamplesFolder()'s *.rkp files), by name.
QStringList ExampleGames(const QString& examples);

class TLibraryDialog : public QDialog {
    Q_OBJECT
  public:
    TLibraryDialog(QWidget* parent, const QStringList& recent, const QString& folder,
                   const QString& pictures);
    QString Game() const { return Chosen; } // the game to run, once accepted
    QString Folder() const { return LibraryFolder; }
    QListWidget* List() const { return Games; }
    // Chooses the library's folder (default: a folder dialog); empty keeps it.
    std::function<QString()> FolderChooser;
    void Refresh();

  private:
    QStringList Recent;
    QString LibraryFolder, Pictures, Chosen;
    QListWidget* Games;
    QLabel* FolderLabel;
};

} // namespace qel
