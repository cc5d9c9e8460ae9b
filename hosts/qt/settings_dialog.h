// SPDX-License-Identifier: MIT
// The settings window: the picture (keep aspect, dark border, smooth scaling, the CRT look), the sound
// (volume, mute), the keyboard (any host key given any key of the machine's matrix, remembered, with
// "Restore defaults"), the gamepad's further buttons and the language. Every change applies at once.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

class QComboBox;
class QLabel;
class QTableWidget;

namespace qel {

class TPlayer;

// A host key's name by its virtual-key code ("A", "Space", "Left", "F1", "Keypad 5"; "key 5B" for the
// rest), and a key of the machine's by the code of its place in the matrix.
QString HostKeyName(uint8_t virtualKey);
QString MachineKeyName(uint8_t virtualKey);
// One code for each place of the key matrix that a host key reaches, in the matrix's order.
std::vector<uint8_t> MachineKeys();

class TSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TSettingsDialog(TPlayer& player);
    // The keyboard page's work, also for tests: a host key given a machine key (the last one given
    // wins), one taken back, all taken back.
    void Remap(uint8_t hostKey, uint8_t machineKey);
    void Unmap(uint8_t hostKey);
    void RestoreDefaultKeys();
    QTableWidget* RemapTable() const { return Table; }
    bool Catching() const { return CatchingKey; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* VideoPage();
    QWidget* SoundPage();
    QWidget* KeyboardPage();
    QWidget* GamepadPage();
    QWidget* LanguagePage();
    void ShowRemap();

    TPlayer& Player;
    QTableWidget* Table = nullptr;
    QComboBox* MachineKey = nullptr;
    QLabel* Caught = nullptr;
    uint8_t CaughtKey = 0;
    bool CatchingKey = false;
};

} // namespace qel
