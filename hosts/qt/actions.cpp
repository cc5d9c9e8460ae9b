// SPDX-License-Identifier: MIT
#include "hosts/qt/actions.h"

#include "hosts/qt/form1.h"
#include "hosts/qt/player.h"

#include <QCoreApplication>
#include <QStringList>

namespace qel {

namespace {

using enum TActionId;
using P = TPlayer&;
constexpr auto Ctrl = Qt::CTRL;
constexpr TActionPlace InMenu = TActionPlace::Menu;

// Actions that only run; checkable ones get their check mark as well.
TWindowAction Do(TActionId id, const char* name, QList<QKeySequence> keys, void (*run)(P, bool),
                 TActionPlace place = InMenu, bool separatorAfter = false) {
    // The braces fill TWindowAction in the order its fields are declared, here and in Check and
    // Zoom, so a field added or moved in the struct has to be followed in all three. The number 0
    // tells ActionName that the name has no %1 to fill. The bool that run is handed means nothing
    // for these actions, and their lambdas leave it unnamed.
    return {id, name, 0, std::move(keys), place, false, separatorAfter, run};
}
// Differs from Do in the Checkable flag alone. The lambdas given here use their bool, which is the
// new state of the check mark, so they set a state rather than toggle one.
TWindowAction Check(TActionId id, const char* name, QList<QKeySequence> keys, void (*run)(P, bool),
                    TActionPlace place = InMenu, bool separatorAfter = false) {
    return {id, name, 0, std::move(keys), place, true, separatorAfter, run};
}
// The key follows from the number, since Qt's digit keys have consecutive codes: zoom 3 gives
// Qt::Key_0 + 3, which is Ctrl+3. This holds for 0 to 9. Run is a plain function pointer, to which
// a lambda capturing zoom would not convert, so each caller writes the number once more inside its
// own lambda and the two must agree.
TWindowAction Zoom(TActionId id, int zoom, void (*run)(P, bool)) {
    return {id,
            QT_TRANSLATE_NOOP("qel::TPlayer", "Zoom %1×"),
            zoom,
            {QKeySequence(Ctrl | Qt::Key(Qt::Key_0 + zoom))},
            TActionPlace::Zoom,
            false,
            false,
            run};
}

// The order here is the order of the menu and of the rows in the key help. QT_TRANSLATE_NOOP marks
// a text for the translation tools and leaves it as it is; ActionName looks up the translation
// later. The bare names such as Open and Pause come from the using enum above.
std::vector<TWindowAction> MakeActions() {
    // Gives the last argument a name at the calls, where a bare true would not say what it turns
    // on.
    constexpr bool Separator = true;
    return {
        Do(Open, QT_TRANSLATE_NOOP("qel::TPlayer", "Open and run a game…"), {Ctrl | Qt::Key_O},
           [](P p, bool) { p.OpenGame(); }),
        Do(
            Library, QT_TRANSLATE_NOOP("qel::TPlayer", "Game library…"), {Ctrl | Qt::Key_G},
            [](P p, bool) { p.ShowLibrary(); }, InMenu, Separator),
        Check(Pause, QT_TRANSLATE_NOOP("qel::TPlayer", "Pause"), {Qt::Key_Pause, Ctrl | Qt::Key_P},
              [](P p, bool paused) {
                  // Run also hears a check mark that was changed to follow a pause made elsewhere.
                  // Comparing first keeps such an echo from setting the same state a second time.
                  if (paused != p.Paused()) p.SetPaused(paused);
              }),
        Do(SpeedOne, QT_TRANSLATE_NOOP("qel::TPlayer", "Speed 1×"), {Qt::Key_F9},
           [](P p, bool) { p.SpeedOne(); }),
        Do(
            Reset, QT_TRANSLATE_NOOP("qel::TPlayer", "Hard reset"), {Ctrl | Qt::Key_R},
            [](P p, bool) { p.HardReset(); }, InMenu, Separator),
        Do(SaveSnapshot, QT_TRANSLATE_NOOP("qel::TPlayer", "Save to the last slot"), {Ctrl | Qt::Key_S},
           [](P p, bool) { p.SaveSlot(p.Settings().LastSlot); }),
        Do(LoadSnapshot, QT_TRANSLATE_NOOP("qel::TPlayer", "Load the last slot"), {Ctrl | Qt::Key_L},
           [](P p, bool) { p.LoadSlot(p.Settings().LastSlot); }),
        Do(Slots, QT_TRANSLATE_NOOP("qel::TPlayer", "Save-state slots…"), {Ctrl | Qt::SHIFT | Qt::Key_S},
           [](P p, bool) { p.ShowSlots(); }),
        Do(SaveSnapshotAs, QT_TRANSLATE_NOOP("qel::TPlayer", "Save snapshot to a file…"), {},
           [](P p, bool) {
               // The chooser is called with true to save and with false to load. An empty path
               // ends the action here with nothing written.
               QString path = p.SnapshotChooser(true);
               if (!path.isEmpty()) p.SaveSnapshotTo(path);
           }),
        Do(LoadSnapshotFrom, QT_TRANSLATE_NOOP("qel::TPlayer", "Load snapshot from a file…"), {},
           [](P p, bool) {
               QString path = p.SnapshotChooser(false);
               if (!path.isEmpty()) p.LoadSnapshotFrom(path);
           }),
        Do(RecordMovie, QT_TRANSLATE_NOOP("qel::TPlayer", "Record a movie…"), {},
           [](P p, bool) { p.RecordMovie(); }),
        Do(
            PlayMovie, QT_TRANSLATE_NOOP("qel::TPlayer", "Play a movie…"), {},
            [](P p, bool) {
                // As with the snapshots, an empty path ends the action and no movie is started.
                QString path = p.MovieChooser(false);
                if (!path.isEmpty()) p.PlayMovieFrom(path);
            },
            InMenu, Separator),
        // The clipboard keys reach the window through its key filter (paste.h), never as shortcuts.
        Do(Copy, QT_TRANSLATE_NOOP("qel::TPlayer", "Copy the screen as text"),
           {Ctrl | Qt::Key_C, Ctrl | Qt::Key_Insert}, [](P p, bool) { p.Window().CopyScreenText(); }),
        Do(Paste, QT_TRANSLATE_NOOP("qel::TPlayer", "Paste as typing"),
           {Ctrl | Qt::Key_V, Qt::SHIFT | Qt::Key_Insert}, [](P p, bool) { p.Window().PasteClipboard(); }),
        Do(
            Screenshot, QT_TRANSLATE_NOOP("qel::TPlayer", "Screenshot"), {Qt::Key_F12},
            [](P p, bool) { p.TakeScreenshot(); }, InMenu, Separator),
        Check(FullScreen, QT_TRANSLATE_NOOP("qel::TPlayer", "Full screen"),
              {Qt::Key_F11, Qt::ALT | Qt::Key_Return, Qt::ALT | Qt::Key_Enter},
              [](P p, bool on) { p.SetFullScreen(on); }),
        Zoom(Zoom1, 1, [](P p, bool) { p.SetZoom(1); }),
        Zoom(Zoom2, 2, [](P p, bool) { p.SetZoom(2); }),
        Zoom(Zoom3, 3, [](P p, bool) { p.SetZoom(3); }),
        Zoom(Zoom4, 4, [](P p, bool) { p.SetZoom(4); }),
        Check(KeepAspect, QT_TRANSLATE_NOOP("qel::TPlayer", "Keep aspect"), {},
              [](P p, bool on) { p.SetKeepAspect(on); }),
        Check(
            DarkBorder, QT_TRANSLATE_NOOP("qel::TPlayer", "Dark border"), {},
            [](P p, bool on) { p.SetDarkBorder(on); }, InMenu, Separator),
        Check(
            Mute, QT_TRANSLATE_NOOP("qel::TPlayer", "Mute"), {Ctrl | Qt::Key_M},
            [](P p, bool muted) { p.SetMuted(muted); }, TActionPlace::Sound),
        Do(
            VolumeDown, QT_TRANSLATE_NOOP("qel::TPlayer", "Volume down"), {Ctrl | Qt::Key_Minus},
            [](P p, bool) { p.ChangeVolume(-10); }, TActionPlace::Sound),
        Do(
            VolumeUp, QT_TRANSLATE_NOOP("qel::TPlayer", "Volume up"),
            {Ctrl | Qt::Key_Equal, Ctrl | Qt::Key_Plus}, [](P p, bool) { p.ChangeVolume(10); },
            TActionPlace::Sound),
        Do(
            RomImage, QT_TRANSLATE_NOOP("qel::TPlayer", "ROM image file…"), {},
            [](P p, bool) { p.ChooseImage(true); }, TActionPlace::Images),
        Do(
            FontImage, QT_TRANSLATE_NOOP("qel::TPlayer", "Character set file…"), {},
            [](P p, bool) { p.ChooseImage(false); }, TActionPlace::Images),
        Do(
            BuiltInImages, QT_TRANSLATE_NOOP("qel::TPlayer", "Built-in ROM and character set"), {},
            [](P p, bool) { p.UseBuiltInImages(); }, TActionPlace::Images, Separator),
        Do(Settings, QT_TRANSLATE_NOOP("qel::TPlayer", "Settings…"), {Ctrl | Qt::Key_Comma},
           [](P p, bool) { p.ShowSettings(); }),
        Do(Debugger, QT_TRANSLATE_NOOP("qel::TPlayer", "Debugger…"), {Ctrl | Qt::Key_D},
           [](P p, bool) { p.Window().ShowDebugger(); }),
        Do(Help, QT_TRANSLATE_NOOP("qel::TPlayer", "Keys…"), {Ctrl | Qt::Key_H},
           [](P p, bool) { p.ShowKeyHelp(); }),
        Do(
            About, QT_TRANSLATE_NOOP("qel::TPlayer", "About QEL…"), {}, [](P p, bool) { p.ShowAbout(); },
            InMenu, Separator),
        Do(
            Menu, QT_TRANSLATE_NOOP("qel::TPlayer", "The menu (a right click opens it too)"), {Qt::Key_F10},
            [](P p, bool) { p.ShowMenu(); }, TActionPlace::NotInMenu),
        Do(Quit, QT_TRANSLATE_NOOP("qel::TPlayer", "Quit"), {Ctrl | Qt::Key_Q}, [](P p, bool) { p.Quit(); }),
    };
}

} // namespace

// The list is built at the first call and then lives to the end of the program, so references to
// it and to its actions stay valid. It holds source texts and no translations, so a change of
// language needs no new list.
const std::vector<TWindowAction>& WindowActions() {
    static const std::vector<TWindowAction> actions = MakeActions();
    return actions;
}

// Translates at each call, so the name follows the language installed at that moment. A number
// other than 0 fills the %1: Zoom2 becomes "Zoom 2×". Names without a marker skip arg, which would
// log a warning for the missing place.
QString ActionName(const TWindowAction& action) {
    QString name = QCoreApplication::translate("qel::TPlayer", action.Name);
    return action.Number ? name.arg(action.Number) : name;
}

// The keys keep the order they have in MakeActions, so the first one listed there is named first.
// NativeText spells them as the platform does. The result is plain text, which KeyHelpText escapes
// before it goes into HTML.
QString KeysText(const QList<QKeySequence>& keys) {
    QStringList texts;
    for (const QKeySequence& key : keys) texts << key.toString(QKeySequence::NativeText);
    return texts.join(QStringLiteral(", "));
}

// The places without a submenu are listed as cases of their own and end in an empty string. With
// no default, a compiler can warn when a new place is added and forgotten here.
QString PlaceTitle(TActionPlace place) {
    switch (place) {
    case TActionPlace::Zoom: return QCoreApplication::translate("qel::TPlayer", "Zoom");
    case TActionPlace::Sound: return QCoreApplication::translate("qel::TPlayer", "Sound");
    case TActionPlace::Images: return QCoreApplication::translate("qel::TPlayer", "Machine images");
    case TActionPlace::Menu:
    case TActionPlace::NotInMenu: break;
    }
    return {};
}

// Builds the help as one HTML table of four columns: a fixed part for the machine's keys, then
// pairs of cells made from WindowActions. The text is put together anew at each call, in the
// language installed.
QString KeyHelpText() {
    QString text = QCoreApplication::translate(
        "qel::TPlayer",
        "<table cellspacing=2>"
        "<tr><td colspan=4><b>The machine's keys</b></td></tr>"
        "<tr><td>Letters, digits, Space, Enter, Backspace, arrows</td>"
        "<td colspan=3>the machine's own keys</td></tr>"
        "<tr><td>F1-F4</td><td colspan=3>the machine's F1-F4</td></tr>"
        "<tr><td>Esc</td><td colspan=3>restart the monitor (memory kept)</td></tr>"
        "<tr><td>F5 / F6</td><td colspan=3>show / hide the key code and key matrix</td></tr>"
        "<tr><td>F7 / F8</td><td colspan=3>slower / faster (steps of 1.1)</td></tr>"
        "<tr><td colspan=4><b>The window's keys</b> (they never reach the machine)</td></tr>");
    // The window's actions with keys, two to a row; the others are named after the table.
    QStringList cells, menuOnly;
    // One pass splits the actions: those with keys become a pair of cells, the others a name for
    // the closing sentence. Names and keys are escaped because they land in rich text. Both go
    // into a single arg call, so a % in the keys cannot be taken for the next marker.
    for (const TWindowAction& action : WindowActions()) {
        if (action.Keys.isEmpty())
            menuOnly << ActionName(action).toHtmlEscaped();
        else
            cells << QStringLiteral("<td>%1</td><td>%2</td>")
                         .arg(KeysText(action.Keys).toHtmlEscaped(), ActionName(action).toHtmlEscaped());
    }
    // Rewinding is a key held down and not an action of the list, so it is added by hand. The
    // translated text is HTML already and must keep its two cells, or the row loses its columns.
    cells << QCoreApplication::translate(
        "qel::TPlayer", "<td>Ctrl+Backspace, held</td><td>rewind: the picture runs backwards</td>");
    // An entry of cells holds two table cells, so two entries fill the four columns. With an odd
    // count the last row has one entry: 24 actions with keys and the rewind make 25, which gives
    // 13 rows.
    for (qsizetype i = 0; i < cells.size(); i += 2)
        text += QStringLiteral("<tr>") + cells[i] + (i + 1 < cells.size() ? cells[i + 1] : QString()) +
                QStringLiteral("</tr>");
    // The names in menuOnly were escaped when they were gathered and must not be escaped again
    // here.
    text += QStringLiteral("</table><p>") +
            QCoreApplication::translate("qel::TPlayer", "In the menu as well: %1")
                .arg(menuOnly.join(QStringLiteral(", "))) +
            QStringLiteral("</p><p>") +
            QCoreApplication::translate(
                "qel::TPlayer",
                "A game dropped on the window or named on the command line loads and starts by itself.") +
            QStringLiteral("</p>");
    return text;
}

} // namespace qel
