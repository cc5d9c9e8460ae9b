// SPDX-License-Identifier: MIT
#include "hosts/qt/settings_dialog.h"

#include "hosts/qt/audio.h"
#include "hosts/qt/form1.h"
#include "hosts/qt/keymap.h"
#include "hosts/qt/player.h"
#include "shell/input.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>
#include <bit>
#include <functional>

namespace qel {

namespace {

// Builds the settings window: five tabs whose controls start from the player's settings and act on
// the player as soon as they change, so there is nothing to confirm on closing. The name functions
// turn key codes into labels for the keyboard and gamepad tabs, and MachineKeys supplies the keys
// both offer. On the keyboard tab, Catch makes keyPressEvent take the next key, and Give passes it
// with the chosen machine key to Remap. Each change to the remapping edits the player's map, saves
// the settings and redraws the table from the map.
struct TKeyName {
    uint8_t Code;
    const char* Name;
};

// Names of the keys that are not a letter, digit or function key (translated in qel::TSettingsDialog).
constexpr TKeyName KeyNames[] = {
    {0x08, QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Backspace")},
    {0x09, QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Tab")},
    {0x0D, QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Enter")},
    {0x10, QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Shift")},
    {0x12, QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Alt")},
    {0x14, QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Caps Lock")},
    {0x1B, QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Esc")},
    {0x20, QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Space")},
    {0x21, QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Page Up")},
    {0x22, QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Page Down")},
    {0x23, QT_TRANSLATE_NOOP("qel::TSettingsDialog", "End")},
    {0x24, QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Home")},
    {0x25, QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Left")},
    {0x26, QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Up")},
    {0x27, QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Right")},
    {0x28, QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Down")},
    {0x2D, QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Insert")},
    {0x2E, QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Delete")},
};

QString Tr(const char* text) { return QCoreApplication::translate("qel::TSettingsDialog", text); }

// The machine's signs at their codes 0x3A-0x40 and 0x5B-0x5E.
QString SignName(uint8_t code) {
    // These codes equal the characters they stand for, so the code itself is the label: 0x3A gives
    // a colon. An empty result tells MachineKeyName to look further.
    if ((code >= 0x3A && code <= 0x40) || (code >= 0x5B && code <= 0x5E)) return QString(QChar(code));
    return {};
}

} // namespace

QString HostKeyName(uint8_t vk) {
    // Digit and letter codes are the same as their ASCII characters, so 0x41 is shown as A.
    if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A)) return QString(QChar(vk));
    if (vk >= 0x60 && vk <= 0x69)
        return QCoreApplication::translate("qel::TSettingsDialog", "Keypad %1").arg(vk - 0x60);
    // Codes run on from F1 at 0x70, so 0x87 is F24.
    if (vk >= 0x70 && vk <= 0x87) return QStringLiteral("F%1").arg(vk - 0x70 + 1);
    for (const TKeyName& key : KeyNames)
        if (key.Code == vk) return Tr(key.Name);
    static constexpr std::array<std::pair<uint8_t, char>, 11> Signs = {{{0xBA, ';'},
                                                                        {0xBB, '='},
                                                                        {0xBC, ','},
                                                                        {0xBD, '-'},
                                                                        {0xBE, '.'},
                                                                        {0xBF, '/'},
                                                                        {0xC0, '`'},
                                                                        {0xDB, '['},
                                                                        {0xDC, '\\'},
                                                                        {0xDD, ']'},
                                                                        {0xDE, '\''}}};
    for (auto [code, sign] : Signs)
        if (code == vk) return QString(QLatin1Char(sign));
    // The last resort, so a key always has some label. The code is written as two hex digits and
    // the whole text is put in capitals: untranslated, 0x07 reads "KEY 07".
    return QCoreApplication::translate("qel::TSettingsDialog", "key %1")
        .arg(vk, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString MachineKeyName(uint8_t vk) {
    // Signs must be tried before HostKeyName, which knows nothing of these codes and would label
    // them by number.
    QString sign = SignName(vk);
    if (!sign.isEmpty()) return sign;
    const TKeyMapEntry& place = KeyMapTable[vk];
    // The mask has one bit set for the row, and counting its trailing zeros gives the row's
    // number: mask 0x10 is row 4.
    if (vk == 0x5F || (vk >= 0x2F && vk <= 0x2F)) // places with no key name of their own
        return QCoreApplication::translate("qel::TSettingsDialog", "column %1, row %2")
            .arg(place.Column)
            .arg(std::countr_zero(unsigned(place.Mask)));
    return HostKeyName(vk);
}

std::vector<uint8_t> MachineKeys() {
    std::vector<uint8_t> keys;
    // The result goes column by column, then row by row, with at most one code for a place.
    // Several codes may share a place; searching down from 255 takes the highest. A place with no
    // code is left out, and code 0 is never returned, so the gamepad page can use 0 for no key.
    for (int column = 0; column < 8; ++column)
        for (int row = 0; row < 8; ++row)
            for (int code = 255; code > 0; --code) { // the code that decides the place (input.h)
                const TKeyMapEntry& place = KeyMapTable[size_t(code)];
                if (place.Column == column && place.Mask == (1 << row)) {
                    keys.push_back(uint8_t(code));
                    break;
                }
            }
    return keys;
}

TSettingsDialog::TSettingsDialog(TPlayer& player) : QDialog(&player.Window()), Player(player) {
    setObjectName(QStringLiteral("Settings"));
    setWindowTitle(tr("Settings"));
    auto* tabs = new QTabWidget(this);
    // The pages are made without a parent, and the tab widget takes ownership of each as it is
    // added.
    tabs->addTab(VideoPage(), tr("Picture"));
    tabs->addTab(SoundPage(), tr("Sound"));
    tabs->addTab(KeyboardPage(), tr("Keyboard"));
    tabs->addTab(GamepadPage(), tr("Gamepad"));
    tabs->addTab(LanguagePage(), tr("Language"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // A Close button has the reject role, so it is the rejected signal that comes. Nothing is
    // undone by it, as changes have been applied already.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    resize(560, 440);
}

QWidget* TSettingsDialog::VideoPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    TPlayerSettings& v = Player.Settings();
    // The text arrives untranslated, only marked for the translation tools, and Tr looks it up
    // when the box is made.
    auto check = [&](const char* name, const char* text, bool on, std::function<void(bool)> apply) {
        auto* box = new QCheckBox(Tr(text), page);
        box->setObjectName(QLatin1String(name));
        // The state is set before the signal is connected, so merely opening the window does not
        // call the player. The other pages keep the same order.
        box->setChecked(on);
        connect(box, &QCheckBox::toggled, this, [apply](bool checked) { apply(checked); });
        layout->addWidget(box);
    };
    check("keepAspect",
          QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Keep aspect (whole multiples, letterboxed)"),
          v.KeepAspect, [this](bool on) { Player.SetKeepAspect(on); });
    check("darkBorder", QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Dark border"), v.DarkBorder,
          [this](bool on) { Player.SetDarkBorder(on); });
    // Makes the handler for one flag of the look, picked by a pointer to member. The handler
    // outlives this call, so it keeps its own copy of the pointer.
    auto look = [this](bool TScreenLook::*part) {
        return [this, part](bool on) {
            // The look is read afresh at each click, so changing one flag keeps the current state
            // of the other three.
            TScreenLook now = Player.Look();
            now.*part = on;
            Player.SetLook(now);
        };
    };
    check("smooth", QT_TRANSLATE_NOOP("qel::TSettingsDialog", "Smooth scaling"), v.Smooth,
          look(&TScreenLook::Smooth));
    check("scanLines", QT_TRANSLATE_NOOP("qel::TSettingsDialog", "CRT: scan lines"), v.ScanLines,
          look(&TScreenLook::ScanLines));
    check("glow", QT_TRANSLATE_NOOP("qel::TSettingsDialog", "CRT: soft glow"), v.Glow,
          look(&TScreenLook::Glow));
    check("curvature", QT_TRANSLATE_NOOP("qel::TSettingsDialog", "CRT: curved tube"), v.Curvature,
          look(&TScreenLook::Curvature));
    auto* note = new QLabel(
        tr("The look is the window's own: screenshots and movies keep the machine's frame."), page);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch();
    return page;
}

QWidget* TSettingsDialog::SoundPage() {
    auto* page = new QWidget;
    auto* layout = new QFormLayout(page);
    auto* volume = new QSlider(Qt::Horizontal, page);
    volume->setObjectName(QStringLiteral("volume"));
    volume->setRange(0, 100);
    volume->setSingleStep(10);
    volume->setValue(Player.Settings().Volume);
    // ChangeVolume is given a difference, not a level: with 50 stored, moving the slider to 70
    // passes 20.
    connect(volume, &QSlider::valueChanged, this,
            [this](int value) { Player.ChangeVolume(value - Player.Settings().Volume); });
    layout->addRow(tr("Volume"), volume);
    auto* mute = new QCheckBox(tr("Mute"), page);
    mute->setObjectName(QStringLiteral("mute"));
    mute->setChecked(Player.Settings().Muted);
    connect(mute, &QCheckBox::toggled, this, [this](bool on) { Player.SetMuted(on); });
    layout->addRow(QString(), mute);
    auto* device = new QComboBox(page);
    device->setObjectName(QStringLiteral("device"));
    // The empty name as data is how the settings store the default device, so this item needs no
    // special case when applied.
    device->addItem(tr("The desktop's choice"), QString());
    for (const TAudioDevice& d : Player.AudioDevices())
        device->addItem(QString::fromStdString(d.Description.empty() ? d.Name : d.Description),
                        QString::fromStdString(d.Name));
    // A device that is unplugged stays in the list under its stored name. Without it the first
    // item would be selected, and a change of latency alone would then replace the remembered
    // device, since both values are sent together.
    if (device->findData(Player.Settings().AudioDevice) < 0) // remembered, not there now
        device->addItem(Player.Settings().AudioDevice, Player.Settings().AudioDevice);
    device->setCurrentIndex(std::max(0, device->findData(Player.Settings().AudioDevice)));
    layout->addRow(tr("Device"), device);
    auto* latency = new QComboBox(page);
    latency->setObjectName(QStringLiteral("latency"));
    for (int ms : LatencyChoicesMs) latency->addItem(tr("%1 ms").arg(ms), ms);
    // findData gives -1 for a latency that is not among the choices, and the first one is shown
    // instead of an empty box. The stored value is not changed by that.
    latency->setCurrentIndex(std::max(0, latency->findData(Player.Settings().LatencyMs)));
    layout->addRow(tr("Latency"), latency);
    // SetAudioDevice takes both values at once, so either box sends the pair. The index argument
    // is ignored and the current data read instead.
    auto apply = [this, device, latency](int) {
        Player.SetAudioDevice(device->currentData().toString(), latency->currentData().toInt());
    };
    connect(device, &QComboBox::currentIndexChanged, this, apply);
    connect(latency, &QComboBox::currentIndexChanged, this, apply);
    return page;
}

QWidget* TSettingsDialog::KeyboardPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* intro =
        new QLabel(tr("Give a key of your keyboard another key of the machine: press Catch, then the "
                      "key, choose the machine's key and press Give."),
                   page);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* row = new QHBoxLayout;
    auto* catchKey = new QPushButton(tr("Catch"), page);
    catchKey->setObjectName(QStringLiteral("catch"));
    Caught = new QLabel(tr("(no key)"), page);
    MachineKey = new QComboBox(page);
    MachineKey->setObjectName(QStringLiteral("machineKey"));
    // The label is for reading only; the code travels as the item's data, and Give reads it from
    // there.
    for (uint8_t key : MachineKeys()) MachineKey->addItem(MachineKeyName(key), key);
    auto* give = new QPushButton(tr("Give"), page);
    give->setObjectName(QStringLiteral("give"));
    row->addWidget(catchKey);
    row->addWidget(Caught, 1);
    row->addWidget(new QLabel(QStringLiteral("→"), page));
    row->addWidget(MachineKey, 1);
    row->addWidget(give);
    layout->addLayout(row);
    // The table starts with no rows, and ShowRemap fills it at the end of this method. It must
    // exist before that call.
    Table = new QTableWidget(0, 2, page);
    Table->setHorizontalHeaderLabels({tr("Your key"), tr("The machine's key")});
    Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    Table->verticalHeader()->hide();
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(Table);
    auto* bottom = new QHBoxLayout;
    auto* remove = new QPushButton(tr("Remove"), page);
    auto* defaults = new QPushButton(tr("Restore defaults"), page);
    defaults->setObjectName(QStringLiteral("defaults"));
    bottom->addWidget(remove);
    bottom->addStretch();
    bottom->addWidget(defaults);
    layout->addLayout(bottom);
    connect(catchKey, &QPushButton::clicked, this, [this] {
        CatchingKey = true;
        Caught->setText(tr("press a key…"));
        // The focus must leave the button, or the button would handle keys itself: Space would
        // press Catch again instead of being caught.
        setFocus();
    });
    connect(give, &QPushButton::clicked, this, [this] {
        // CaughtKey is 0 until a key has been caught, and Give then does nothing. It is kept
        // afterwards, so the same key can be given another choice without catching it again.
        if (CaughtKey != 0) Remap(CaughtKey, uint8_t(MachineKey->currentData().toUInt()));
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        int chosen = Table->currentRow();
        // The host code comes from the first cell's data, because a translated name cannot be
        // turned back into a code. With no row chosen, currentRow is -1.
        if (chosen >= 0) Unmap(uint8_t(Table->item(chosen, 0)->data(Qt::UserRole).toUInt()));
    });
    connect(defaults, &QPushButton::clicked, this, &TSettingsDialog::RestoreDefaultKeys);
    ShowRemap();
    return page;
}

QWidget* TSettingsDialog::GamepadPage() {
    auto* page = new QWidget;
    auto* layout = new QFormLayout(page);
    auto* intro =
        new QLabel(tr("A gamepad's d-pad (or stick) gives the arrows, its first button Space and its "
                      "second Enter; the buttons below give the keys you pick. Pads may be plugged in "
                      "at any time."),
                   page);
    intro->setWordWrap(true);
    layout->addRow(intro);
    // Buttons count from 0 in the settings and from 1 on the screen, so numbers 2 to 5 appear as
    // Button 3 to Button 6. The first two have fixed keys and are not offered.
    for (int button = 2; button < 6; ++button) {
        auto* key = new QComboBox(page);
        key->setObjectName(QStringLiteral("padButton%1").arg(button + 1));
        key->addItem(tr("(none)"), 0);
        for (uint8_t machine : MachineKeys()) key->addItem(MachineKeyName(machine), machine);
        // find is used rather than the index operator, which would add an entry with key 0 for a
        // button that has none.
        auto given = Player.Settings().PadButtons.find(button);
        if (given != Player.Settings().PadButtons.end())
            key->setCurrentIndex(std::max(0, key->findData(given->second)));
        connect(key, &QComboBox::currentIndexChanged, this, [this, key, button](int) {
            uint8_t machine = uint8_t(key->currentData().toUInt());
            // Choosing no key erases the entry rather than storing 0, so the map holds only
            // buttons that give a key.
            if (machine == 0)
                Player.Settings().PadButtons.erase(button);
            else
                Player.Settings().PadButtons[button] = machine;
            Player.SaveSettings();
        });
        layout->addRow(tr("Button %1").arg(button + 1), key);
    }
    return page;
}

QWidget* TSettingsDialog::LanguagePage() {
    auto* page = new QWidget;
    auto* layout = new QFormLayout(page);
    auto* language = new QComboBox(page);
    language->setObjectName(QStringLiteral("language"));
    language->addItem(tr("As the system"), QString());
    language->addItem(QStringLiteral("English"), QStringLiteral("en"));
    language->addItem(QStringLiteral("Русский"), QStringLiteral("ru"));
    // An unknown language code falls back to the first item, the system's language.
    language->setCurrentIndex(std::max(0, language->findData(Player.Settings().Language)));
    connect(language, &QComboBox::currentIndexChanged, this,
            [this, language](int) { Player.SetLanguage(language->currentData().toString()); });
    layout->addRow(tr("Language"), language);
    return page;
}

void TSettingsDialog::keyPressEvent(QKeyEvent* event) {
    // While a key is being caught the dialog's own handling is skipped, so Esc does not close the
    // window then.
    if (!CatchingKey) return QDialog::keyPressEvent(event); // Esc closes the window as ever
    uint8_t vk =
        VirtualKeyFromEvent(event->nativeScanCode(), event->key(), event->modifiers() & Qt::KeypadModifier);
    // A key with no code, or Ctrl, leaves CatchingKey set, and the wait goes on for the next
    // press.
    if (vk == 0 || vk == 0x11) return; // Ctrl is the window's own
    CatchingKey = false;
    // The key is only remembered here; the remapping changes when Give is pressed.
    CaughtKey = vk;
    Caught->setText(HostKeyName(vk));
}

void TSettingsDialog::Remap(uint8_t hostKey, uint8_t machineKey) {
    // RemapFromStrings applies the same two conditions when it reads the file, so a pair accepted
    // here is not dropped at the next start.
    if (hostKey == 0 || !HasMatrixPosition(machineKey)) return;
    // A host key has one machine key at most: giving it another replaces the first, while several
    // host keys may share one machine key.
    Player.Settings().KeyRemap[hostKey] = machineKey;
    Player.SaveSettings();
    ShowRemap();
}

void TSettingsDialog::Unmap(uint8_t hostKey) {
    // Erasing a key that is not in the map does nothing, so no check is needed before it.
    Player.Settings().KeyRemap.erase(hostKey);
    Player.SaveSettings();
    ShowRemap();
}

void TSettingsDialog::RestoreDefaultKeys() {
    // An empty map is the default: no key is given another. The gamepad's buttons are kept in a
    // map of their own and stay as they are.
    Player.Settings().KeyRemap.clear();
    Player.SaveSettings();
    ShowRemap();
}

void TSettingsDialog::ShowRemap() {
    const std::map<uint8_t, uint8_t>& remap = Player.Settings().KeyRemap;
    // Setting the count first drops the rows left over after a removal: going from three pairs to
    // two deletes the third row. In the rows that stay, setItem deletes the old item and takes
    // ownership of the new one.
    Table->setRowCount(int(remap.size()));
    int row = 0;
    // The map is ordered by host code, so the rows are too, whatever order the keys were given in.
    for (auto [host, machine] : remap) {
        auto* from = new QTableWidgetItem(HostKeyName(host));
        // Remove reads this code back from the row, so it must be set on the item in column 0.
        from->setData(Qt::UserRole, host);
        Table->setItem(row, 0, from);
        Table->setItem(row, 1, new QTableWidgetItem(MachineKeyName(machine)));
        ++row;
    }
}

} // namespace qel
