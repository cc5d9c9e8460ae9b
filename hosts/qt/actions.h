// SPDX-License-Identifier: MIT
// The window's actions, listed once: each with its name, its keys and what it does. The menu (right
// click, F10) and the key help (Ctrl+H) are both made from this list, so they offer the same actions
// under the same keys.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <vector>

namespace qel {

class TPlayer;

enum class TActionId {
    Open,
    Library,
    Pause,
    SpeedOne,
    Reset,
    SaveSnapshot,
    LoadSnapshot,
    Slots,
    SaveSnapshotAs,
    LoadSnapshotFrom,
    RecordMovie,
    PlayMovie,
    Copy,
    Paste,
    Screenshot,
    FullScreen,
    Zoom1,
    Zoom2,
    Zoom3,
    Zoom4,
    KeepAspect,
    DarkBorder,
    Mute,
    VolumeDown,
    VolumeUp,
    RomImage,
    FontImage,
    BuiltInImages,
    Settings,
    Debugger,
    Help,
    About,
    Menu,
    Quit,
};
constexpr int ActionCount = int(TActionId::Quit) + 1;

// Where an action sits: in the menu itself, in one of its submenus, or (the menu's own key) not in it.
enum class TActionPlace { Menu, Zoom, Sound, Images, NotInMenu };

struct TWindowAction {
    TActionId Id;
    const char* Name; // the source text, translated in the context qel::TPlayer; %1 is Number
    int Number;
    QList<QKeySequence> Keys;
    TActionPlace Place;
    bool Checkable;      // an on/off choice: Run hears every change of its check mark
    bool SeparatorAfter; // a separator follows it in the menu (after its submenu, for one in a submenu)
    void (*Run)(TPlayer& player, bool checked);
};

// The actions in the menu's order.
const std::vector<TWindowAction>& WindowActions();

// The action's name in the language installed.
QString ActionName(const TWindowAction& action);
// Keys as the menu shows them: "Ctrl+V, Shift+Ins"; empty for none.
QString KeysText(const QList<QKeySequence>& keys);
// A submenu's title in the language installed.
QString PlaceTitle(TActionPlace place);

// The key help: the machine's keys, then the window's actions with their keys, as rich text.
QString KeyHelpText();

} // namespace qel
