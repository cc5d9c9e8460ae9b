// SPDX-License-Identifier: MIT
#include "hosts/qt/slots.h"

#include "util/output_file.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

namespace qel {

namespace {

// Keeps each save-state slot as three files sharing one numbered stem and offers the slots in a
// dialog. WriteSlot stores a slot and ReadSlot turns it back into a TSlotInfo, from which
// ThumbnailIcon and SlotTitle make the dialog's list entries. The snapshot file alone decides
// whether a slot counts as used. The dialog neither saves nor loads: it records an answer and
// closes, and its caller reads Choice and Chosen.
QString SlotFile(const QString& folder, int slot, const char* suffix) {
    return QDir(folder).filePath(QStringLiteral("slot-%1.%2").arg(slot).arg(QLatin1String(suffix)));
}

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

constexpr QSize IconSize = ThumbnailSize; // ten fit a small screen

} // namespace

QString SlotSnapshotPath(const QString& folder, int slot) { return SlotFile(folder, slot, "qelsnap"); }
QString SlotPicturePath(const QString& folder, int slot) { return SlotFile(folder, slot, "png"); }
QString SlotGamePath(const QString& folder, int slot) { return SlotFile(folder, slot, "game"); }

// For an unused slot only Number is set, so a picture or game file left without a snapshot is
// ignored.
TSlotInfo ReadSlot(const QString& folder, int slot) {
    TSlotInfo info;
    info.Number = slot;
    QFileInfo snapshot(SlotSnapshotPath(folder, slot));
    info.Used = snapshot.isFile();
    if (!info.Used) return info;
    info.Saved = snapshot.lastModified();
    QFile game(SlotGamePath(folder, slot));
    // A missing file has size 0 and then fails to open, and one of 4096 bytes or more is not read;
    // either way Game stays empty.
    if (game.size() < 4096 && game.open(QIODevice::ReadOnly)) info.Game = QString::fromUtf8(game.readAll());
    // A failed load leaves a null picture, which ThumbnailIcon turns into the grey card.
    info.Picture.load(SlotPicturePath(folder, slot), "PNG");
    return info;
}

bool WriteSlot(const QString& folder, int slot, std::span<const uint8_t> snapshot,
               std::span<const uint8_t> png, const QString& game, QString& error) {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        error = QCoreApplication::translate("qel::TPlayer", "Cannot make the folder %1").arg(folder);
        return false;
    }
    std::string message;
    // The picture and the game first: a slot whose snapshot is there always has its own beside it.
    QByteArray name = game.toUtf8();
    std::vector<uint8_t> gameBytes(name.begin(), name.end());
    // The results of these two writes are ignored; only the snapshot's result decides what is
    // returned.
    WriteFileAtomically(Native(SlotPicturePath(folder, slot)), png, message);
    WriteFileAtomically(Native(SlotGamePath(folder, slot)), gameBytes, message);
    if (!WriteFileAtomically(Native(SlotSnapshotPath(folder, slot)), snapshot, message)) {
        error = QString::fromStdString(message);
        return false;
    }
    return true;
}

QIcon ThumbnailIcon(const QImage& picture) {
    if (picture.isNull()) {
        QImage card(ThumbnailSize, QImage::Format_RGB32);
        card.fill(Qt::darkGray);
        return QIcon(QPixmap::fromImage(card));
    }
    return QIcon(
        QPixmap::fromImage(picture.scaled(ThumbnailSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

QString SlotTitle(const TSlotInfo& slot) {
    if (!slot.Used)
        return QCoreApplication::translate("qel::TSlotsDialog", "Slot %1 · empty").arg(slot.Number);
    QString when = QLocale().toString(slot.Saved, QLocale::ShortFormat);
    if (slot.Game.isEmpty())
        return QCoreApplication::translate("qel::TSlotsDialog", "Slot %1\n%2").arg(slot.Number).arg(when);
    // The name and the time go in with one arg call, so a file name that itself contains "%3" is
    // not taken for the time's place.
    return QCoreApplication::translate("qel::TSlotsDialog", "Slot %1 · %2\n%3")
        .arg(slot.Number)
        .arg(QFileInfo(slot.Game).fileName(), when);
}

TSlotsDialog::TSlotsDialog(QWidget* parent, const QString& folder, int chosen)
    : QDialog(parent), Folder(folder), Slots(new QListWidget(this)) {
    setObjectName(QStringLiteral("Slots"));
    setWindowTitle(QCoreApplication::translate("qel::TSlotsDialog", "Save-state slots"));
    Slots->setViewMode(QListView::IconMode);
    Slots->setIconSize(IconSize);
    // The icon's 160 x 103 plus this margin gives cells of 200 x 155, leaving room for the title's
    // lines under the picture.
    Slots->setGridSize(IconSize + QSize(40, 52));
    Slots->setResizeMode(QListView::Adjust);
    Slots->setMovement(QListView::Static);
    Slots->setWordWrap(true);
    Slots->setTextElideMode(Qt::ElideMiddle);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* save = buttons->addButton(QCoreApplication::translate("qel::TSlotsDialog", "Save here"),
                                           QDialogButtonBox::ActionRole);
    QPushButton* load = buttons->addButton(QCoreApplication::translate("qel::TSlotsDialog", "Load"),
                                           QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("Save"));
    load->setObjectName(QStringLiteral("Load"));
    connect(save, &QPushButton::clicked, this, [this] { Finish(TChoice::Save); });
    connect(load, &QPushButton::clicked, this, [this] { Finish(TChoice::Load); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Activating an item does not go through the Load button, so its enabled state is checked here
    // to keep an empty slot from being loaded.
    connect(Slots, &QListWidget::itemActivated, this, [this, load](QListWidgetItem*) {
        if (load->isEnabled()) Finish(TChoice::Load);
    });
    // Rows count from 0 and slots from 1. With no current row the row is -1, and the first test
    // then skips reading the disk.
    connect(Slots, &QListWidget::currentRowChanged, this,
            [this, load](int row) { load->setEnabled(row >= 0 && ReadSlot(Folder, row + 1).Used); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Slots);
    layout->addWidget(buttons);
    Refresh();
    // Chosen is held to the valid slots: 0 selects row 0, and 12 selects row 9. This comes after
    // the connections and Refresh, so the row change sets Load's enabled state for the first time.
    Slots->setCurrentRow(std::clamp(chosen, 1, SlotCount) - 1);
    // Five slots a row where the screen has room (FitOnScreen trims it where it has not).
    resize(5 * Slots->gridSize().width() + 40, 2 * Slots->gridSize().height() + 90);
}

// Clearing the list loses the current row, so it is remembered and set again; that also makes the
// row-change handler check anew whether Load applies, as after a save into an empty slot.
void TSlotsDialog::Refresh() {
    int row = Slots->currentRow();
    Slots->clear();
    for (int n = 1; n <= SlotCount; ++n) {
        TSlotInfo slot = ReadSlot(Folder, n);
        auto* item = new QListWidgetItem(ThumbnailIcon(slot.Picture), SlotTitle(slot));
        item->setToolTip(slot.Game);
        Slots->addItem(item);
    }
    if (row >= 0) Slots->setCurrentRow(row);
}

// Gives 0 when no row is current.
int TSlotsDialog::Chosen() const { return Slots->currentRow() + 1; }

// Without a current row the dialog stays open. Closing it any other way leaves the answer at None.
void TSlotsDialog::Finish(TChoice choice) {
    if (Slots->currentRow() < 0) return;
    Answer = choice;
    accept();
}

} // namespace qel
