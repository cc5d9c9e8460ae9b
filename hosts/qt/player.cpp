// SPDX-License-Identifier: MIT
#include "hosts/qt/player.h"

#include "hosts/qt/caption.h"
#include "hosts/qt/debugger.h"
#include "hosts/qt/file_dialog.h"
#include "hosts/qt/form1.h"
#include "hosts/qt/language.h"
#include "hosts/qt/library.h"
#include "hosts/qt/settings_dialog.h"
#include "hosts/qt/slots.h"
#include "machine/memory_map.h"
#include "shell/images.h"
#include "shell/png_writer.h"
#include "shell/snapshot.h"
#include "shell/tape_file.h"
#include "util/output_file.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace qel {

// Carries out the window's commands. The constructor builds the actions and menus from one table;
// an action calls back into the player, which drives the form's session, updates the remembered
// Values and tells the user by a note. Where a command words its own note, the session's notes are
// taken and dropped first. A switch goes through its checkable action, so the menu and the state
// agree. Choosers, folders and the clock for file names are replaceable function members, set
// before use. The last note shown wins, which fixes the order of calls in many methods.
QRect PictureRect(QSize area, bool keepAspect) {
    if (!keepAspect) return QRect(QPoint(0, 0), area);
    // Integer division rounds down, so an area 2.7 screens wide and 3.1 high gives 2 and the rest
    // becomes margin. When either direction is under one screen the result is 0, and the picture
    // is shrunk by a fraction below.
    int whole = std::min(area.width() / ScreenWidth, area.height() / ScreenHeight);
    QSize size;
    if (whole >= 1) {
        size = QSize(ScreenWidth * whole, ScreenHeight * whole);
    } else {
        double scale = std::min(double(area.width()) / ScreenWidth, double(area.height()) / ScreenHeight);
        size = QSize(int(ScreenWidth * scale), int(ScreenHeight * scale));
    }
    return QRect(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
}

namespace {

// The decimal separator is the one the caption uses (the locale's, which follows the window's language).
QString FactorText(double factor) {
    // Three significant digits in the 'g' format would turn 1234 into 1.23e+03, so large factors
    // are rounded to whole numbers: 99.5 gives 100. Below that, 12.34 gives 12.3 and 1.5 stays
    // 1.5.
    if (factor >= 99.5) return QString::number(std::lround(factor));
    return QString::number(factor, 'g', 3).replace(QLatin1Char('.'), QLocale().decimalPoint());
}

} // namespace

// Sizes the window to the screen that beside is on and places it. The reckoning is done on outer
// rectangles, frame included, because the frame must fit the free area too. With no screen at all
// the window is left as it is.
void FitOnScreen(QWidget& window, QWidget& beside) {
    QScreen* screen = beside.screen() ? beside.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect area = screen->availableGeometry();
    // A title bar and a frame come round it (about the form's own, or a guess before it has one).
    QSize frame = beside.frameGeometry().size() - beside.size();
    if (frame.width() <= 0 && frame.height() <= 0) frame = QSize(8, 32);
    QSize room = area.size() - frame;
    // The minimum size hint is itself cut to the room, so the screen wins over it: with 600 pixels
    // of room and a hint of 800 the window gets 600.
    window.resize(window.size().boundedTo(room).expandedTo(window.minimumSizeHint().boundedTo(room)));
    QRect outer(QPoint(), window.size() + frame);
    // Beside the machine's window where the screen has room (moving it over where only that makes
    // room), as the debugger goes; else over it, centred.
    bool placed = false;
    if (beside.isVisible() && !beside.isFullScreen() && !beside.isMaximized()) {
        TDebuggerPlace place = PlaceDebugger(beside.frameGeometry(), outer.size(), area);
        QRect form(place.Form, beside.frameGeometry().size());
        // Where the proposed places still overlap, the screen has no room for both; the machine's
        // window is then not moved and the centred placing below takes over.
        if (!QRect(place.Debugger, outer.size()).intersects(form)) {
            if (place.Form != beside.frameGeometry().topLeft()) beside.move(place.Form);
            outer.moveTopLeft(place.Debugger);
            placed = true;
        }
    }
    if (!placed) outer.moveCenter(beside.isVisible() ? beside.frameGeometry().center() : area.center());
    // QRect::right() is left + width - 1, hence the + 1: an area from 0 with width 1000 and a
    // window 300 wide allow a left edge up to 700. The inner max keeps clamp's upper limit from
    // falling below its lower one; a window too wide starts at the area's left edge.
    outer.moveLeft(
        std::clamp(outer.left(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())));
    outer.moveTop(
        std::clamp(outer.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
    // move() takes the corner of the frame while resize() above takes the size without it, so the
    // outer corner is the right one here.
    window.move(outer.topLeft());
}

// The speed reached is named when it falls more than 5% short: for factor 2 the limit is 1.9, so
// 1.95 gives the factor alone and 1.8 adds the second part.
QString SpeedText(double factor, double reached) {
    QString text = QCoreApplication::translate("qel::TPlayer", "Speed ×%1").arg(FactorText(factor));
    if (reached < factor * 0.95)
        text += QCoreApplication::translate("qel::TPlayer", " (reached ×%1)").arg(FactorText(reached));
    return text;
}

bool SaveScreenshot(const TMachine& m, const QString& folder, const QDateTime& when, QString& path,
                    QString& error) {
    QDir dir(folder);
    // mkpath with "." makes the folder itself along with its missing parents, and succeeds when it
    // exists.
    if (!dir.mkpath(QStringLiteral("."))) {
        error = QCoreApplication::translate("qel::TPlayer", "Cannot make the folder %1").arg(folder);
        return false;
    }
    QString base = QStringLiteral("qel-") + when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    path = dir.filePath(base + QStringLiteral(".png"));
    // The name has a resolution of one second, so further pictures within that second get -2, -3
    // and so on instead of replacing the first.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1-%2.png").arg(base).arg(n));
    // The picture appears whole or not at all (util/output_file.h), with the mode a new file gets.
    std::string reason;
    if (!WritePng(QFile::encodeName(path).toStdString(), m, reason)) {
        error = QCoreApplication::translate("qel::TPlayer", "Cannot write %1")
                    .arg(QString::fromStdString(reason));
        return false;
    }
    return true;
}

// A label laid over the form's picture. Mouse events pass through to what lies beneath, it takes
// no focus from the form, and one single-shot timer hides it.
TNoteOverlay::TNoteOverlay(QWidget* parent) : QLabel(parent), Expiry(new QTimer(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("QLabel { background: rgba(16, 16, 16, 200); color: white; "
                                 "border-radius: 4px; padding: 3px 8px; }"));
    QFont font = this->font();
    font.setPixelSize(14);
    font.setBold(true);
    setFont(font);
    Expiry->setSingleShot(true);
    connect(Expiry, &QTimer::timeout, this, &TNoteOverlay::Hide);
    hide();
}

// A positive ms hides the note after that time, counted afresh for each note; 0 or less leaves it
// up until another note or Hide. The stop is needed in that case, or the timer of an earlier note
// would take this one away.
void TNoteOverlay::Show(const QString& text, int ms) {
    setText(text);
    Fit();
    move(8, 8);
    show();
    raise();
    if (ms > 0)
        Expiry->start(ms);
    else
        Expiry->stop();
}

void TNoteOverlay::Fit() {
    // One line where it fits between the margins, else wrapped to the window's width (a 1x window).
    int room = parentWidget() ? std::max(120, parentWidget()->width() - 16) : QWIDGETSIZE_MAX;
    // Wrapping goes off before the size is asked for: an earlier long note may have left it on,
    // and a wrapping label does not report its one-line width.
    setWordWrap(false);
    QSize line = sizeHint();
    if (line.width() <= room) {
        resize(line);
        return;
    }
    setWordWrap(true);
    // The room is the parent's width less 8 pixels on either side, matching the position Show
    // gives, but at least 120.
    resize(room, heightForWidth(room));
}

void TNoteOverlay::Hide() {
    Expiry->stop();
    hide();
}

// The stored values are read first, since the language menu built in the loop ticks its entry from
// them; with no store the defaults hold. The two game menus are made before the loop because it
// hangs them under the Open entry.
TPlayer::TPlayer(TForm1& form, QSettings* settings) : QObject(&form), Form(form), Store(settings) {
    if (Store) Values = ReadSettings(*Store);
    Note = new TNoteOverlay(&Form);
    Menu = new QMenu(&Form);
    RecentMenu = new QMenu(tr("Recent games"), Menu);
    ExamplesMenu = new QMenu(tr("Examples"), Menu);

    // The menu and the window's shortcuts from the one list of actions.
    for (const TWindowAction& entry : WindowActions()) {
        auto* action = new QAction(ActionName(entry), &Form);
        action->setShortcuts(entry.Keys);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setCheckable(entry.Checkable);
        // The clipboard keys are the key filter's (they repeat, cancel and swallow as paste.h says);
        // the menu only shows them.
        if (entry.Id != TActionId::Copy && entry.Id != TActionId::Paste) Form.addAction(action);
        // Plain actions get false for a state they do not have. Checkable ones listen to toggled,
        // which setChecked in code fires as well as a click; the Set methods below rely on that.
        auto run = entry.Run;
        if (entry.Checkable)
            connect(action, &QAction::toggled, this, [this, run](bool on) { run(*this, on); });
        else
            connect(action, &QAction::triggered, this, [this, run] { run(*this, false); });
        Actions[size_t(entry.Id)] = action;
        // Such an action still has its shortcut, through the form's own list of actions.
        if (entry.Place == TActionPlace::NotInMenu) continue;
        QMenu* menu = Menu;
        if (entry.Place != TActionPlace::Menu) {
            // A reference into the table, so the new submenu is kept there. It is made at its
            // first entry, which also decides where it stands in the menu.
            QMenu*& submenu = Submenus[size_t(entry.Place)];
            if (!submenu) submenu = Menu->addMenu(PlaceTitle(entry.Place));
            menu = submenu;
        }
        menu->addAction(action);
        if (entry.Id == TActionId::Open) {
            Menu->addMenu(RecentMenu);
            Menu->addMenu(ExamplesMenu);
        }
        if (entry.Id == TActionId::BuiltInImages) AddLanguageMenu();
        if (entry.SeparatorAfter) Menu->addSeparator();
    }
    // These pointers are shorthands for the code, taken once the loop has filled the table.
    OpenAction = Action(TActionId::Open);
    PauseAction = Action(TActionId::Pause);
    SpeedOneAction = Action(TActionId::SpeedOne);
    ResetAction = Action(TActionId::Reset);
    ScreenshotAction = Action(TActionId::Screenshot);
    FullScreenAction = Action(TActionId::FullScreen);
    KeepAspectAction = Action(TActionId::KeepAspect);
    MuteAction = Action(TActionId::Mute);
    VolumeUpAction = Action(TActionId::VolumeUp);
    VolumeDownAction = Action(TActionId::VolumeDown);
    HelpAction = Action(TActionId::Help);
    AboutAction = Action(TActionId::About);
    MenuAction = Action(TActionId::Menu);
    SaveSnapshotAction = Action(TActionId::SaveSnapshot);
    LoadSnapshotAction = Action(TActionId::LoadSnapshot);
    SaveSnapshotAsAction = Action(TActionId::SaveSnapshotAs);
    LoadSnapshotFromAction = Action(TActionId::LoadSnapshotFrom);
    RecordMovieAction = Action(TActionId::RecordMovie);
    PlayMovieAction = Action(TActionId::PlayMovie);
    DebuggerAction = Action(TActionId::Debugger);
    // Relies on the four zoom ids following each other in TActionId: zoom 3 is Zoom1 + 2 and goes
    // to index 2.
    for (int zoom = 1; zoom <= 4; ++zoom)
        ZoomActions[size_t(zoom - 1)] = Action(TActionId(int(TActionId::Zoom1) + zoom - 1));
    {
        // Setting the starting state is no change by the user; without the blocker toggled would
        // run the command, as a click does.
        QSignalBlocker quiet(MuteAction);
        MuteAction->setChecked(Values.Muted);
    }
    {
        // Blocked in the same way, so the form has to be told of the border directly.
        QSignalBlocker quiet(Action(TActionId::DarkBorder));
        Action(TActionId::DarkBorder)->setChecked(Values.DarkBorder);
        Form.SetDarkBorder(Values.DarkBorder);
    }
    RebuildRecentMenu();
    Form.Picture()->SetLook(Look());

    GameChooser = [this] {
        std::unique_ptr<TFileDialog> dialog(MakeOpenDialog1(&Form));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setWindowTitle(tr("Open a game"));
        dialog->setDirectory(GameFolderToOpen());
        return dialog->Choose();
    };
    ScreenshotFolder = [] {
        QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        return pictures.isEmpty() ? QDir::homePath() : pictures;
    };
    Now = [] { return QDateTime::currentDateTime(); };
    SnapshotChooser = [this](bool save) {
        Form.ReleaseKeys();
        TFileDialog dialog(&Form, save ? tr("Save snapshot") : tr("Load snapshot"), Values.SnapshotFolder,
                           tr("QEL snapshot (*.qelsnap);;All files (*)"), save);
        if (save) dialog.setDefaultSuffix(QStringLiteral("qelsnap"));
        QString path = dialog.Choose();
        // A cancelled dialog returns an empty path and leaves the remembered folder alone.
        if (!path.isEmpty()) Values.SnapshotFolder = QFileInfo(path).absolutePath();
        return path;
    };
    // Starts in the folder used for snapshots but does not update it; RecordMovie does so once a
    // path is chosen.
    MovieChooser = [this](bool save) {
        Form.ReleaseKeys();
        TFileDialog dialog(&Form, save ? tr("Save the movie") : tr("Play a movie"), Values.SnapshotFolder,
                           tr("QEL movie (*.qelmov);;All files (*)"), save);
        if (save) dialog.setDefaultSuffix(QStringLiteral("qelmov"));
        return dialog.Choose();
    };
    // True means the movie may be dropped. No is the default button, so a hasty Enter keeps it;
    // why, when there is one, goes above the question.
    DiscardMovie = [this](const QString& why) {
        Form.ReleaseKeys();
        QString text = tr("The movie just recorded has not been written anywhere. Drop it?");
        if (!why.isEmpty()) text = why + QStringLiteral("\n\n") + text;
        return QMessageBox::question(&Form, tr("Record a movie"), text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    Examples = [] { return ExamplesFolder(); };
    AudioDevices = [] { return ListAudioDevices(); };
    LibraryPictures = [] { return QDir(DataFolder()).filePath(QStringLiteral("library")); };
    SlotFolder = [] { return QDir(DataFolder()).filePath(QStringLiteral("slots")); };
    // Needs Examples set above, as calling an empty function would throw. The menu is filled again
    // each time it opens, so examples that come or go later are followed.
    RebuildExamplesMenu();
    connect(Menu, &QMenu::aboutToShow, this, &TPlayer::RebuildExamplesMenu);
}

// The entries' order, system, English, Russian, is an index used by SetLanguage and Retranslate as
// well; change it in all three. The two language names are written in their own language and are
// not translated.
void TPlayer::AddLanguageMenu() {
    LanguageMenu = Menu->addMenu(tr("Language"));
    auto* languages = new QActionGroup(LanguageMenu);
    for (const char* code : {"", "en", "ru"}) {
        QAction* action = LanguageMenu->addAction(QString());
        action->setCheckable(true);
        action->setChecked(Values.Language == QLatin1String(code));
        action->setData(QLatin1String(code));
        languages->addAction(action);
        LanguageActions << action;
        // Connected to triggered and not toggled, so ticking an entry from code does not change
        // the language again. Capturing the pointer is enough, because string literals last as
        // long as the program.
        connect(action, &QAction::triggered, this, [this, code] { SetLanguage(QLatin1String(code)); });
    }
    LanguageActions[0]->setText(tr("As the system"));
    LanguageActions[1]->setText(QStringLiteral("English"));
    LanguageActions[2]->setText(QStringLiteral("Русский"));
}

void TPlayer::SetLanguage(const QString& code) {
    Values.Language = code;
    // The system's locale is passed, not the default one, because InstallTranslations itself
    // replaces the default. The translators must be in place before Retranslate, which fetches the
    // texts anew.
    InstallTranslations(*qApp, code, QLocale::system());
    Retranslate();
    SaveSettings();
    ShowNote(tr("Language: %1")
                 .arg(LanguageActions[code == QLatin1String("en")   ? 1
                                      : code == QLatin1String("ru") ? 2
                                                                    : 0]
                          ->text()),
             2000);
}

// Texts already set on actions and menus do not follow a new translator, so each is set again. A
// menu title or action text added elsewhere in the player needs a line here too.
void TPlayer::Retranslate() {
    for (const TWindowAction& entry : WindowActions()) Actions[size_t(entry.Id)]->setText(ActionName(entry));
    for (size_t place = 0; place < Submenus.size(); ++place)
        if (Submenus[place]) Submenus[place]->setTitle(PlaceTitle(TActionPlace(place)));
    RecentMenu->setTitle(tr("Recent games"));
    ExamplesMenu->setTitle(tr("Examples"));
    LanguageMenu->setTitle(tr("Language"));
    LanguageActions[0]->setText(tr("As the system"));
    for (QAction* action : LanguageActions) {
        QSignalBlocker quiet(action);
        action->setChecked(action->data().toString() == Values.Language);
    }
    // The loop above gave this action its ordinary name back, which would be wrong while a
    // recording runs.
    if (Form.Session().Recording()) RecordMovieAction->setText(tr("Stop recording"));
    Form.Retranslate();
}

void TPlayer::SaveSettings() {
    if (!Store) return;
    // A full-screen or hidden window would overwrite the remembered place with one of no use;
    // SetFullScreen stores the ordinary geometry before it switches.
    if (!Form.isFullScreen() && Form.isVisible()) Values.Geometry = Form.saveGeometry();
    Values.FullScreen = Form.isFullScreen();
    bool written = WriteSettings(*Store, Values);
    // A write that fails is told once (not at every change), and again after one that works.
    if (!written && !SettingsUnwritten)
        ShowNote(tr("The settings could not be written to %1: they hold until QEL closes")
                     .arg(QDir::toNativeSeparators(Store->fileName())),
                 5000);
    // Remembers the outcome for the next call: fail, fail, success, fail gives a note at the first
    // and the fourth.
    SettingsUnwritten = !written;
}

void TPlayer::RestoreWindow() {
    // What was remembered is checked against the screens there are now; what does not fit gives way to
    // the default size (or the largest zoom that fits), centred.
    QList<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
    QRect area = Form.screen() ? Form.screen()->availableGeometry() : QRect();
    bool restored = !Values.Geometry.isEmpty() && GeometryFits(Values.Geometry, screens) &&
                    Form.restoreGeometry(Values.Geometry);
    // A geometry that no longer fits, with no zoom remembered, falls back to zoom 1. With neither
    // remembered, the window stays where the caller put it.
    if (!restored && (Values.Zoom > 0 || !Values.Geometry.isEmpty())) {
        int zoom = Values.Zoom > 0 ? FittingZoom(Values.Zoom, area.size()) : 1;
        Form.resize(ScreenWidth * zoom, ScreenHeight * zoom);
        if (!area.isEmpty()) Form.move(area.center() - QPoint(Form.width() / 2, Form.height() / 2));
    }
    // Set through the actions, so their handlers apply the values to the form. Full screen comes
    // last, when the ordinary size is already in place to return to.
    KeepAspectAction->setChecked(Values.KeepAspect);
    if (Values.FullScreen) FullScreenAction->setChecked(true);
}

// Any note shown this way ends the speed note, or AfterTick would write the speed over its text.
void TPlayer::ShowNote(const QString& text, int ms) {
    SpeedNote = false;
    Note->Show(text, ms);
}

// The last game's folder comes first, then the examples, then the home folder.
QString TPlayer::GameFolderToOpen() const {
    if (!Values.GameFolder.isEmpty()) return Values.GameFolder;
    QString examples = Examples();
    return examples.isEmpty() ? QDir::homePath() : examples;
}

// The one place where the three conditions meet. They are kept apart so that bringing back a
// minimised window does not resume a machine the user had paused.
void TPlayer::UpdateRunning() { Form.SetRunning(Form.Started() && !Paused() && !IsMinimised); }

bool TPlayer::Paused() const { return Form.Session().Paused(); }

void TPlayer::SetPaused(bool paused) {
    Form.Session().SetPaused(paused, Form.Clock());
    Form.Session().TakeNotes(); // worded here
    PauseChanged();
}

// Brings the window into line with the session's pause, whoever changed it; a reset, a replay or a
// loaded snapshot may do so. The action, the running state and the debugger are refreshed at each
// call, the caption and the note just when the pause differs from the one last shown.
void TPlayer::PauseChanged() {
    bool paused = Paused();
    // The session has already changed, so the tick follows silently; a toggled signal would send
    // the command round again.
    if (PauseAction->isChecked() != paused) {
        QSignalBlocker quiet(PauseAction);
        PauseAction->setChecked(paused);
    }
    UpdateRunning();
    if (Form.Debugger()) Form.Debugger()->Refresh();
    if (paused == ShownPaused) return;
    ShownPaused = paused;
    if (paused) {
        // Nothing runs: the processor's share of the host is nil, and the caption keeps its form.
        Form.setWindowTitle(CaptionText(0, QLocale()));
        // A time of 0 keeps the note up for as long as the pause lasts, unless another note
        // replaces it.
        ShowNote(tr("Paused — Pause or Ctrl+P resumes"), 0);
    } else {
        ShowNote(tr("Running"));
    }
}

void TPlayer::SetMinimised(bool minimised) {
    IsMinimised = minimised;
    UpdateRunning();
}

void TPlayer::SetZoom(int zoom) {
    zoom = std::clamp(zoom, 1, 4);
    // Full screen is left first, because the sizes below are meant for an ordinary window.
    if (Form.isFullScreen()) FullScreenAction->setChecked(false);
    // The largest zoom up to the one asked for whose window, frame and all, fits the screen's free area;
    // the window is moved as far as it must to be all on it.
    QRect area = Form.screen() ? Form.screen()->availableGeometry() : QRect();
    QSize frame = Form.frameGeometry().size() - Form.size();
    // Resizing concerns the inside of the window, so the frame is taken off the free area before
    // zooms are compared with it.
    int fits = area.isEmpty() ? zoom : FittingZoom(zoom, area.size() - frame);
    Form.resize(ScreenWidth * fits, ScreenHeight * fits);
    if (!area.isEmpty()) {
        QRect outer(Form.frameGeometry().topLeft(), Form.size() + frame);
        QPoint at(
            std::clamp(outer.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())),
            std::clamp(outer.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
        if (at != outer.topLeft()) Form.move(at);
    }
    // The zoom reached is remembered, not the one asked for: asking for 4 where 3 fits stores 3.
    Values.Zoom = fits;
    if (fits == zoom)
        ShowNote(tr("Zoom %1×").arg(zoom));
    else
        ShowNote(tr("Zoom %1×: %2× does not fit the screen").arg(fits).arg(zoom), 2500);
}

void TPlayer::SetFullScreen(bool on) {
    // A call from code first switches the action and leaves the work to its toggled handler. When
    // the call comes from the action itself the two already agree, and the lines below run.
    if (FullScreenAction->isChecked() != on) {
        FullScreenAction->setChecked(on);
        return;
    }
    if (on == Form.isFullScreen()) return;
    if (on) {
        // Taken before the switch, since afterwards the geometry would be that of the whole
        // screen.
        if (Form.isVisible()) Values.Geometry = Form.saveGeometry();
        Form.showFullScreen();
    } else {
        Form.showNormal();
    }
    Values.FullScreen = on;
}

void TPlayer::SetKeepAspect(bool on) {
    // The action goes first, as in SetFullScreen, so the menu's tick cannot differ from what the
    // form shows.
    if (KeepAspectAction->isChecked() != on) {
        KeepAspectAction->setChecked(on);
        return;
    }
    Values.KeepAspect = on;
    Form.SetKeepAspect(on);
}

void TPlayer::SetDarkBorder(bool on) {
    QAction* action = Action(TActionId::DarkBorder);
    if (action->isChecked() != on) {
        action->setChecked(on);
        return;
    }
    Values.DarkBorder = on;
    Form.SetDarkBorder(on);
}

// Takes effect at once and is saved at once. A field added to TScreenLook has to be copied here
// and in Look.
void TPlayer::SetLook(const TScreenLook& look) {
    Values.Smooth = look.Smooth;
    Values.ScanLines = look.ScanLines;
    Values.Glow = look.Glow;
    Values.Curvature = look.Curvature;
    Form.Picture()->SetLook(look);
    SaveSettings();
}

// The values fill the struct by position, so their order must match its members.
TScreenLook TPlayer::Look() const { return {Values.Smooth, Values.ScanLines, Values.Glow, Values.Curvature}; }

// A key without an entry passes unchanged. The lookup is a single step: with A mapped to B and B
// to C, A gives B.
uint8_t TPlayer::RemappedKey(uint8_t hostKey) const {
    auto given = Values.KeyRemap.find(hostKey);
    return given == Values.KeyRemap.end() ? hostKey : given->second;
}

void TPlayer::ShowSettings() {
    // The dialog takes the keyboard, so the release of a key held now would go to it and the
    // machine would keep the key down.
    Form.ReleaseKeys();
    TSettingsDialog dialog(*this);
    FitOnScreen(dialog, Form);
    // Called before exec, which does not return until the dialog is closed.
    if (DialogShown) DialogShown(dialog);
    dialog.exec();
    SaveSettings();
}

void TPlayer::SpeedOne() {
    Form.Session().SetSpeed(1.0, Form.Clock());
    Form.ShowSessionNotes();
}

void TPlayer::SpeedChanged(double factor) {
    ShowNote(SpeedText(factor, factor), 2500); // long enough to show the speed reached as well
    // Must follow ShowNote, which clears this flag.
    SpeedNote = true;
    SpeedChangedNs = Form.Clock();
}

void TPlayer::AfterTick() {
    constexpr int64_t PictureAfterNs = 10'000'000'000; // a game's own screen, past its title
    // Ten seconds after the load, in nanoseconds. GamePicture sets the flag, so this happens once
    // for each load, and without a game it does nothing.
    if (!GamePictured && Form.Clock() - GameLoadedNs >= PictureAfterNs) GamePicture();
    // Once a measuring window has passed since the change, the note tells the speed actually reached.
    const TPacing& pacing = Form.Session().Pacing();
    // A measurement begun before the change would still hold time run at the old speed, so the
    // note waits for one begun later.
    if (SpeedNote && Note->isVisible() && pacing.ReachedSinceNs > SpeedChangedNs) {
        // The text is set directly: ShowNote would restart the note's time and end the speed note.
        // The longer text then needs a new fit.
        Note->setText(SpeedText(pacing.SpeedFactor, pacing.ReachedFactor));
        Note->Fit();
    }
}

void TPlayer::HardReset() {
    Form.Session().HardReset(Form.Clock());
    Form.Session().TakeNotes(); // worded here
    Form.ShowFrameNow();
    // Comes before the note below: if the reset lifted a pause this shows its own note, which the
    // next one replaces.
    PauseChanged();
    ShowNote(tr("Hard reset"));
}

QString TPlayer::TakeScreenshot() {
    QString path, error;
    if (!SaveScreenshot(Form.Machine(), ScreenshotFolder(), Now(), path, error)) {
        ShowNote(error, 3000);
        return {};
    }
    ShowNote(tr("Screenshot saved: ") + QDir::toNativeSeparators(path), 2500);
    return path;
}

bool TPlayer::SaveSnapshotTo(const QString& path) {
    // The result is not checked, as a folder that could not be made shows up as a failed write
    // just below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::string error;
    if (!WriteFileAtomically(QFile::encodeName(path).toStdString(), Form.Session().SaveSnapshot(Form.Clock()),
                             error)) {
        Form.ShowError(QString::fromStdString(error));
        return false;
    }
    ShowNote(tr("Snapshot saved: %1").arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())),
             2500);
    return true;
}

// One command starts and stops: called during a recording, it finishes it. The file is chosen
// first but written in FinishMovie, so MoviePath holds the target until then.
void TPlayer::RecordMovie() {
    TSession& s = Form.Session();
    if (s.Recording()) return FinishMovie();
    QString path = MovieChooser(true);
    if (path.isEmpty()) return; // nothing recorded, nothing to lose
    MoviePath = QFileInfo(path).absoluteFilePath();
    Values.SnapshotFolder = QFileInfo(MoviePath).absolutePath();
    s.StartRecording(Form.Clock());
    s.TakeNotes();
    RecordMovieAction->setText(tr("Stop recording"));
    ShowNote(tr("Recording a movie: %1").arg(QDir::toNativeSeparators(MoviePath)), 2500);
}

bool TPlayer::RecordingMovie() const { return Form.Session().Recording(); }

// Does nothing when no recording runs, so it can be called without asking first.
void TPlayer::FinishMovie() {
    TSession& s = Form.Session();
    if (!s.Recording()) return;
    // From here on the movie exists in this vector alone, which is why the loop below does not
    // give up easily.
    std::vector<uint8_t> movie = s.StopRecording();
    s.TakeNotes();
    RecordMovieAction->setText(tr("Record a movie…"));
    QString path = MoviePath;
    MoviePath.clear();
    // Until it is written somewhere or the user lets it go, the movie is kept.
    for (;;) {
        std::string error;
        // A round tries the path, if there is one. After a failed write the error is shown and a
        // new path asked for; a cancelled chooser leads to the question whether to drop the movie.
        // Answering no goes round with an empty path, which skips the write and opens the chooser
        // again.
        if (!path.isEmpty() && WriteFileAtomically(QFile::encodeName(path).toStdString(), movie, error)) {
            ShowNote(tr("Movie recorded: %1").arg(QDir::toNativeSeparators(path)), 2500);
            return;
        }
        QString why = path.isEmpty() ? QString() : QString::fromStdString(error);
        if (!why.isEmpty()) Form.ShowError(why);
        path = MovieChooser(true);
        if (path.isEmpty() && DiscardMovie(why)) {
            ShowNote(tr("The movie was not kept"), 2500);
            return;
        }
    }
}

bool TPlayer::PlayMovieFrom(const QString& path) {
    std::string error;
    std::string name = QFile::encodeName(path).toStdString();
    std::vector<uint8_t> bytes;
    // Replay starts only if the file was read, and either step leaves its reason in error.
    if (!ReadMovieFile(name, bytes, error) || !Form.Session().StartReplay(bytes, Form.Clock(), error)) {
        Form.Session().TakeNotes();
        // The file's name is put in front unless the message already starts with it, so it is not
        // shown twice.
        Form.ShowError(QString::fromStdString(error.find(name) == 0 ? error : name + ": " + error));
        return false;
    }
    Form.Session().TakeNotes();
    Form.ShowFrameNow();
    PauseChanged();
    ShowNote(tr("Playing the movie %1").arg(QFileInfo(path).fileName()), 2000);
    return true;
}

bool TPlayer::LoadSnapshotFrom(const QString& path) {
    std::string error;
    std::string name = QFile::encodeName(path).toStdString();
    std::vector<uint8_t> bytes;
    if (!ReadSnapshotFile(name, bytes, error)) {
        Form.ShowError(QString::fromStdString(error));
        return false;
    }
    // The session sees just the bytes, so its message gets the file's name added; the reader's
    // error above is shown as it comes.
    if (!Form.Session().LoadSnapshot(bytes, Form.Clock(), error)) {
        Form.Session().TakeNotes();
        Form.ShowError(QString::fromStdString(name + ": " + error));
        return false;
    }
    Form.Session().TakeNotes(); // worded here
    Form.ShowFrameNow();
    PauseChanged();
    ShowNote(tr("Snapshot loaded: %1").arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())),
             2500);
    return true;
}

bool TPlayer::SaveSlot(int slot) {
    slot = std::clamp(slot, 1, SlotCount);
    TSession& s = Form.Session();
    QString folder = SlotFolder(), error;
    // The slot is given the snapshot, a picture of the screen and the game's path; LoadSlot reads
    // the path back.
    if (!WriteSlot(folder, slot, s.SaveSnapshot(Form.Clock()), s.ScreenshotPng(), Game, error)) {
        Form.ShowError(error);
        return false;
    }
    // Changed after a successful write, so a failed save does not move the last slot.
    Values.LastSlot = slot;
    ShowNote(
        tr("Saved to slot %1: %2").arg(slot).arg(QDir::toNativeSeparators(SlotSnapshotPath(folder, slot))),
        2500);
    return true;
}

bool TPlayer::LoadSlot(int slot) {
    slot = std::clamp(slot, 1, SlotCount);
    QString path = SlotSnapshotPath(SlotFolder(), slot);
    // The quick snapshot of earlier versions (in a folder named twice) stands in for an empty slot 1.
    QString earlier = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                          .filePath(QStringLiteral("snapshot.qelsnap"));
    if (slot == 1 && !QFileInfo::exists(path) && QFileInfo::exists(earlier)) path = earlier;
    if (!QFileInfo::exists(path)) {
        ShowNote(tr("Slot %1 is empty: Ctrl+S saves into it").arg(slot), 2500);
        return false;
    }
    // A failure has already been shown there; the last slot and the game then stay as they were.
    if (!LoadSnapshotFrom(path)) return false;
    Values.LastSlot = slot;
    TSlotInfo info = ReadSlot(SlotFolder(), slot);
    // The game is set directly and not through GameLoaded, so the recent games and the picture's
    // timer are untouched. A slot that names no game leaves the current one in place.
    if (!info.Game.isEmpty()) {
        Game = info.Game;
        Form.LoadSymbols(QFile::encodeName(Game).toStdString());
    }
    ShowNote(tr("Slot %1 loaded: %2").arg(slot).arg(QDir::toNativeSeparators(path)), 2500);
    return true;
}

void TPlayer::GamePicture() {
    if (Game.isEmpty()) return;
    // Set before the save and whatever its result, so a picture that cannot be written is not
    // tried again at each tick. Without a game the flag is left alone.
    GamePictured = true;
    SaveLibraryPicture(LibraryPictures(), Game, Form.Session().ScreenshotPng());
}

void TPlayer::ShowLibrary() {
    Form.ReleaseKeys();
    // Taken before the dialog is built, so the list shows the current game as it looks now.
    GamePicture();
    TLibraryDialog dialog(&Form, Values.RecentGames, Values.LibraryFolder, LibraryPictures());
    FitOnScreen(dialog, Form);
    if (DialogShown) DialogShown(dialog);
    bool accepted = dialog.exec() == QDialog::Accepted;
    // The folder is kept even when the dialog is cancelled, for choosing it is separate from
    // running a game.
    Values.LibraryFolder = dialog.Folder();
    SaveSettings();
    if (accepted && !dialog.Game().isEmpty()) RunGame(dialog.Game());
}

void TPlayer::RebuildExamplesMenu() {
    ExamplesMenu->clear();
    for (const QString& path : ExampleGames(Examples()))
        ExamplesMenu->addAction(QFileInfo(path).completeBaseName(), this, [this, path] { RunGame(path); })
            ->setToolTip(QDir::toNativeSeparators(path));
    // An empty menu is greyed out. Each entry holds its own copy of the path, so it does not
    // depend on the list it was made from.
    ExamplesMenu->setEnabled(!ExamplesMenu->isEmpty());
}

void TPlayer::ShowSlots() {
    Form.ReleaseKeys();
    TSlotsDialog dialog(&Form, SlotFolder(), Values.LastSlot);
    FitOnScreen(dialog, Form);
    if (DialogShown) DialogShown(dialog);
    if (dialog.exec() != QDialog::Accepted) return;
    if (dialog.Choice() == TSlotsDialog::TChoice::Save) SaveSlot(dialog.Chosen());
    if (dialog.Choice() == TSlotsDialog::TChoice::Load) LoadSlot(dialog.Chosen());
    // SaveSlot and LoadSlot change the last slot in memory; this writes it out. A cancelled dialog
    // returns above and saves nothing.
    SaveSettings();
}

bool TPlayer::RunGame(const QString& path) {
    // The absolute path is used for reading, for the session and for the symbols, so the game has
    // one name throughout.
    QString absolute = QFileInfo(path).absoluteFilePath();
    std::string name = QFile::encodeName(absolute).toStdString();
    TTapeFile file = ReadTapeFile(name);
    std::string error;
    if (file.Error) {
        Form.ShowError(QString::fromUtf8(file.Error->c_str()));
        return false;
    }
    if (!Form.Session().StartGame(file.Bytes, name, error)) {
        // Nothing is typed or queued; the message is the tape trap's own.
        Form.ShowError(QString::fromUtf8((name + ": " + error).c_str()));
        return false;
    }
    Form.LoadSymbols(name);
    // Reached once the session has accepted the game, so a file that fails does not change where
    // the next Open starts. The current game and the recent list are not touched here but in
    // GameLoaded.
    Values.GameFolder = QFileInfo(absolute).absolutePath();
    SaveSettings();
    Form.Session().TakeNotes(); // a resumed pause is worded below
    PauseChanged();
    ShowNote(tr("%1 — loads at the next I").arg(QFileInfo(path).fileName()), 2500);
    return true;
}

void TPlayer::GameLoaded(const QString& path) {
    // Must come before Game changes, because GamePicture files the screen under the name in Game.
    // Loading the same game again skips this and starts the ten seconds anew.
    if (path != Game) GamePicture(); // the game being left, as it was last seen
    Game = path;
    GameLoadedNs = Form.Clock();
    GamePictured = false;
    AddRecentGame(Values.RecentGames, path);
    RebuildRecentMenu();
    SaveSettings();
}

QStringList TPlayer::DropGoneRecentGames() {
    QStringList gone;
    for (const QString& path : Values.RecentGames) {
        QFileInfo file(path);
        // A file counts as gone when its folder is still there without it. Games on a drive that
        // is not mounted now lose their folder as well, and so stay listed.
        if (!file.exists() && file.dir().exists()) gone << path;
    }
    if (gone.isEmpty()) return gone;
    QStringList names;
    // A second pass, since removing entries while walking the list itself would upset the walk.
    // The result holds file names, not paths.
    for (const QString& path : gone) {
        Values.RecentGames.removeAll(path);
        names << QFileInfo(path).fileName();
    }
    RebuildRecentMenu();
    SaveSettings();
    ShowNote(tr("Gone, so removed from the recent games: %1").arg(names.join(QStringLiteral(", "))), 4000);
    return names;
}

// The path is taken by value, so it stays valid while the list it came from changes.
void TPlayer::RunRecentGame(QString path) {
    // A file that exists but cannot be run stays on the list; just a missing one goes on to be
    // removed.
    if (RunGame(path) || QFileInfo::exists(path)) return;
    // Gone (the error named it): off the list. The menu is made anew once the action that called this
    // has returned, as it is one of those the rebuild deletes.
    Values.RecentGames.removeAll(path);
    QTimer::singleShot(0, this, &TPlayer::RebuildRecentMenu);
    SaveSettings();
    ShowNote(tr("%1 is gone: removed from the recent games").arg(QFileInfo(path).fileName()), 3000);
}

void TPlayer::OpenGame() {
    Form.ReleaseKeys();
    QString path = GameChooser();
    if (!path.isEmpty()) RunGame(path);
}

// Entries show the bare file name, so two games of one name in different folders are told apart by
// the tool tip.
void TPlayer::RebuildRecentMenu() {
    RecentMenu->clear();
    for (const QString& path : Values.RecentGames)
        RecentMenu->addAction(QFileInfo(path).fileName(), this, [this, path] { RunRecentGame(path); })
            ->setToolTip(path);
    RecentMenu->setEnabled(!Values.RecentGames.isEmpty());
}

// Switches the action first, as SetFullScreen does. The volume itself is kept, so unmuting returns
// to the same level.
void TPlayer::SetMuted(bool muted) {
    if (MuteAction->isChecked() != muted) {
        MuteAction->setChecked(muted);
        return;
    }
    Values.Muted = muted;
    ShowNote(muted ? tr("Sound off") : tr("Sound on"));
    if (SoundChanged) SoundChanged(Values.Volume, Values.Muted);
}

void TPlayer::SetAudioDevice(const QString& device, int latencyMs) {
    Values.AudioDevice = device;
    Values.LatencyMs = latencyMs;
    SaveSettings();
    // The callback is optional and gets called after the values are stored; calling an empty
    // function would throw.
    if (DeviceChanged) DeviceChanged(device, latencyMs);
}

void TPlayer::ChangeVolume(int delta) {
    // Held to 0-100: 95 raised by 10 gives 100. The callback runs even when the limit leaves the
    // volume as it was.
    Values.Volume = std::clamp(Values.Volume + delta, 0, 100);
    // Muted, the volume still changes for later; the note says both.
    ShowNote(Values.Muted ? tr("Volume %1 %, sound muted").arg(Values.Volume)
                          : tr("Volume %1 %").arg(Values.Volume));
    if (SoundChanged) SoundChanged(Values.Volume, Values.Muted);
}

void TPlayer::ChooseImage(bool rom) {
    Form.ReleaseKeys();
    TFileDialog dialog(&Form, rom ? tr("Choose the ROM image") : tr("Choose the character set image"),
                       Values.ImageFolder, QString(), false);
    QString path = dialog.Choose();
    if (path.isEmpty()) return;
    Values.ImageFolder = QFileInfo(path).absolutePath();
    // Read just to check that the file loads. The array is then dropped, the running machine keeps
    // its image, and the path alone is remembered for the next start.
    std::array<uint8_t, ImageSize> image{};
    std::string error;
    if (!LoadImageFile(QFile::encodeName(path).toStdString(), image, error)) {
        Form.ShowError(QString::fromStdString(error));
        return;
    }
    (rom ? Values.RomFile : Values.FontFile) = QFileInfo(path).absoluteFilePath();
    SaveSettings();
    ShowNote(tr("%1 from the next start").arg(QFileInfo(path).fileName()), 2500);
}

void TPlayer::ShowKeyHelp() {
    Form.ReleaseKeys();
    QDialog box(&Form);
    box.setObjectName(QStringLiteral("KeyHelp"));
    box.setWindowTitle(tr("Keys"));
    auto* text = new QTextBrowser(&box);
    text->setHtml(KeyHelpText());
    text->setFrameShape(QFrame::NoFrame);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &box);
    connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(text);
    layout->addWidget(buttons);
    // As large as its text, as far as the screen allows; the rest scrolls.
    QTextDocument measure;
    // The measuring document needs the browser's own font, or its width and height would not match
    // the text shown.
    measure.setDefaultFont(text->font());
    measure.setHtml(KeyHelpText());
    // The natural width, but at most 900 pixels; longer lines wrap, and the height is measured
    // after that.
    measure.setTextWidth(std::min(measure.idealWidth(), 900.0));
    QSize content = measure.size().toSize() + QSize(40, 16);
    // A small minimum lets FitOnScreen shrink the box on a small screen.
    text->setMinimumSize(240, 120);
    box.resize(content + QSize(0, buttons->sizeHint().height() + 24));
    FitOnScreen(box, Form);
    if (DialogShown) DialogShown(box);
    box.exec();
}

void TPlayer::UseBuiltInImages() {
    // Empty paths stand for the built-in images. The running machine goes on with those it was
    // started with.
    Values.RomFile.clear();
    Values.FontFile.clear();
    SaveSettings();
    ShowNote(tr("Built-in images from the next start"));
}

// popup returns at once, and the chosen action arrives later through its signal. The centre is
// turned into screen coordinates, as popup expects.
void TPlayer::ShowMenu() { Menu->popup(Form.mapToGlobal(Form.rect().center())); }

void TPlayer::Quit() {
    Form.close(); // the settings and a movie being recorded are kept as on any close
    // Needed besides close(), which by itself does not end the program while another window is
    // open.
    QCoreApplication::quit();
}

void TPlayer::ShowAbout() {
    Form.ReleaseKeys();
    // The two values are passed in one arg call, which fills both places in a single pass, so a
    // percent sign in the first could not be taken for a place.
    QMessageBox::about(
        &Form, tr("About QEL"),
        tr("<p><b>QEL %1</b><br>An emulator of an 8080 home computer: an Intel 8080, 56 KB of "
           "RAM, an 8275 CRT controller and an 8255 keyboard port.</p>"
           "<p>The monitor ROM, the example programs and the character set are QEL's own work. "
           "The character set's letters, digits, signs and Cyrillic are derived from the "
           "public-domain X11 misc-fixed 5x8 font (Debian package xfonts-base); its symbols, "
           "line pieces, mosaics and game pieces are QEL's own.</p>"
           "<p>Built with Qt %2 (GNU LGPL version 3).</p>")
            .arg(QStringLiteral(QEL_VERSION), QString::fromLatin1(qVersion())));
}

} // namespace qel
