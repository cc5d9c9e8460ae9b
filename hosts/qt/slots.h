// SPDX-License-Identifier: MIT
// The save-state slots: ten snapshots of the whole machine in QEL's data folder, each kept with the
// picture on the screen when it was saved and the game that was running. Ctrl+S and Ctrl+L use the slot
// chosen last; the slots window shows all ten to save into or load from.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class QListWidget;

namespace qel {

constexpr int SlotCount = 10;

// A slot's files in the slots folder: slot-N.qelsnap, slot-N.png (the screen) and slot-N.game (the
// game's path in UTF-8; empty for none).
QString SlotSnapshotPath(const QString& folder, int slot);
QString SlotPicturePath(const QString& folder, int slot);
QString SlotGamePath(const QString& folder, int slot);

struct TSlotInfo {
    int Number = 1;
    bool Used = false;
    QDateTime Saved; // the snapshot file's time
    QString Game;    // the game running when it was saved (a path), or empty
    QImage Picture;  // the screen as it was, or null
};
TSlotInfo ReadSlot(const QString& folder, int slot);

// Writes a slot: the snapshot, its picture (a PNG) and the game, each whole or not at all; false and a
// message when the snapshot could not be written (a picture or game that fails leaves the slot usable).
bool WriteSlot(const QString& folder, int slot, std::span<const uint8_t> snapshot,
               std::span<const uint8_t> png, const QString& game, QString& error);

// A picture of the screen (480 x 310) as a list's icon: a third of its size, or a grey card for none.
constexpr QSize ThumbnailSize(160, 103);
QIcon ThumbnailIcon(const QImage& picture);

// "Slot 3 · snake.rkp", then the time on a line of its own, or "Slot 3 · empty", in the language
// installed.
QString SlotTitle(const TSlotInfo& slot);

// The slots window: the ten slots with their pictures; Save writes the chosen slot, Load (or a
// double click on a used slot) loads it. The slot chosen is the one Ctrl+S and Ctrl+L use next.
class TSlotsDialog : public QDialog {
    Q_OBJECT
  public:
    enum class TChoice { None, Save, Load };
    TSlotsDialog(QWidget* parent, const QString& folder, int chosen);
    int Chosen() const;
    TChoice Choice() const { return Answer; }
    QListWidget* List() const { return Slots; }
    void Refresh();

  private:
    void Finish(TChoice choice);
    QString Folder;
    QListWidget* Slots;
    TChoice Answer = TChoice::None;
};

} // namespace qel
