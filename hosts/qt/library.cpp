// SPDX-License-Identifier: MIT
#include "hosts/qt/library.h"

#include "hosts/qt/slots.h"
#include "util/output_file.h"

#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qel {

namespace {

// Builds the list of games, keeps one PNG picture for a game and shows both in a dialog. Paths are
// made absolute before they are compared or hashed, so a relative and an absolute spelling of one
// file give one entry and one picture. A folder is read flat, without its subfolders, and an empty
// folder name gives no games. The dialog rereads the disk at each Refresh, and a choice is stored
// before the dialog is accepted, for the caller to read afterwards.
QStringList RkpFiles(const QString& folder) {
    QStringList games;
    if (folder.isEmpty()) return games;
    QDir dir(folder);
    for (const QFileInfo& file :
         dir.entryInfoList({QStringLiteral("*.rkp"), QStringLiteral("*.RKP")}, QDir::Files | QDir::Readable,
                           QDir::Name | QDir::IgnoreCase))
        games << file.absoluteFilePath();
    games.removeDuplicates();
    return games;
}

} // namespace

QStringList LibraryGames(const QStringList& recent, const QString& folder) {
    QStringList games;
    // A recent game whose file is gone is left out of the result; the caller's list is not
    // changed.
    for (const QString& game : recent)
        if (QFileInfo::exists(game)) games << QFileInfo(game).absoluteFilePath();
    games << RkpFiles(folder);
    // A recent game that also lies in the folder is in the list twice here. The first copy stays,
    // so recent a, b and a folder with b, c give a, b, c.
    games.removeDuplicates();
    return games;
}

QStringList ExampleGames(const QString& examples) { return RkpFiles(examples); }

QString LibraryPicturePath(const QString& pictures, const QString& game) {
    // The name is the first 16 of the hash's 40 hex digits. It depends on the path alone: a game
    // that is moved starts without a picture, and a different formula would lose touch with the
    // pictures already kept.
    QByteArray key =
        QCryptographicHash::hash(QFileInfo(game).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1);
    return QDir(pictures).filePath(QString::fromLatin1(key.toHex().left(16)) + QStringLiteral(".png"));
}

QImage LibraryPicture(const QString& pictures, const QString& game) {
    QImage picture;
    // The result of load needs no check: when it fails, the image stays null, which stands for no
    // picture.
    picture.load(LibraryPicturePath(pictures, game), "PNG");
    return picture;
}

bool SaveLibraryPicture(const QString& pictures, const QString& game, std::span<const uint8_t> png) {
    // Without a game there is no path to name the picture by. mkpath also succeeds when the folder
    // is already there.
    if (game.isEmpty() || !QDir().mkpath(pictures)) return false;
    std::string error;
    return WriteFileAtomically(QFile::encodeName(LibraryPicturePath(pictures, game)).toStdString(), png,
                               error);
}

TLibraryDialog::TLibraryDialog(QWidget* parent, const QStringList& recent, const QString& folder,
                               const QString& pictures)
    : QDialog(parent), Recent(recent), LibraryFolder(folder), Pictures(pictures),
      Games(new QListWidget(this)), FolderLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("Library"));
    setWindowTitle(tr("Game library"));
    Games->setViewMode(QListView::IconMode);
    Games->setIconSize(ThumbnailSize);
    Games->setGridSize(ThumbnailSize + QSize(40, 40));
    Games->setResizeMode(QListView::Adjust);
    Games->setMovement(QListView::Static);
    Games->setWordWrap(true);
    Games->setTextElideMode(Qt::ElideMiddle);
    FolderLabel->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* choose = buttons->addButton(tr("Folder…"), QDialogButtonBox::ActionRole);
    QPushButton* run = buttons->addButton(tr("Run"), QDialogButtonBox::AcceptRole);
    choose->setObjectName(QStringLiteral("Folder"));
    run->setObjectName(QStringLiteral("Run"));
    // A member and not a direct call, so it can be replaced; the button below looks it up at each
    // click.
    FolderChooser = [this] {
        return QFileDialog::getExistingDirectory(this, tr("The library's folder"), LibraryFolder,
                                                 QFileDialog::DontUseNativeDialog |
                                                     QFileDialog::ShowDirsOnly);
    };
    // Shared by the Run button and a list item's activation. With an empty list there is no
    // current item and the dialog stays open.
    auto runChosen = [this] {
        if (!Games->currentItem()) return;
        Chosen = Games->currentItem()->data(Qt::UserRole).toString();
        accept();
    };
    connect(run, &QPushButton::clicked, this, runChosen);
    connect(Games, &QListWidget::itemActivated, this, runChosen);
    connect(choose, &QPushButton::clicked, this, [this] {
        QString chosen = FolderChooser();
        if (chosen.isEmpty()) return;
        // Stored absolute, so the folder handed back by Folder() does not depend on the current
        // directory.
        LibraryFolder = QFileInfo(chosen).absoluteFilePath();
        Refresh();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FolderLabel);
    layout->addWidget(Games);
    layout->addWidget(buttons);
    Refresh();
    // Room for five columns and two rows of the grid, with some over for the margins, the label
    // and the buttons.
    resize(5 * Games->gridSize().width() + 40, 2 * Games->gridSize().height() + 120);
}

void TLibraryDialog::Refresh() {
    Games->clear();
    for (const QString& game : LibraryGames(Recent, LibraryFolder)) {
        auto* item = new QListWidgetItem(ThumbnailIcon(LibraryPicture(Pictures, game)),
                                         QFileInfo(game).completeBaseName());
        // The label shows just the base name, so the full path travels with the item; runChosen
        // reads it back from here.
        item->setData(Qt::UserRole, game);
        item->setToolTip(QDir::toNativeSeparators(game));
        Games->addItem(item);
    }
    // clear() dropped the selection, so the first game is made current and Run works at once.
    if (Games->count() > 0) Games->setCurrentRow(0);
    FolderLabel->setText(
        LibraryFolder.isEmpty()
            ? tr("The recent games. Folder… adds the games of a folder of your choice.")
            : tr("The recent games and those in %1").arg(QDir::toNativeSeparators(LibraryFolder)));
}

} // namespace qel
