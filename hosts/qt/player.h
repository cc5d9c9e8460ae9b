// SPDX-License-Identifier: MIT
// The player's controls around the machine: the right-click menu and its shortcuts (keys that never
// reach the machine: Ctrl combinations, F9-F12, Pause), the notes shown over the picture, pause, zoom,
// full screen, keep aspect, screenshots, hard reset, load-and-run of games, the recent games, the key
// help, About, and the settings remembered between runs.
#pragma once

#include "hosts/qt/actions.h"
#include "hosts/qt/audio.h"
#include "hosts/qt/form1.h"
#include "hosts/qt/settings.h"

#include <QDateTime>
#include <QLabel>
#include <QObject>
#include <QRect>
#include <QString>

#include <array>
#include <functional>

class QAction;
class QMenu;
class QTimer;

namespace qel {

class TForm1;
struct TMachine;

// Where the picture goes in an area of the given size: the whole area (free stretch), or with the
// aspect kept, the largest whole multiple of 480 x 310 that fits, centred (scaled down to fit, aspect
// kept, in an area smaller than 1x).
QRect PictureRect(QSize area, bool keepAspect);

// A dialog or window made to fit the screen the beside widget is on, frame and all (shrunk as far as
// its minimum allows; what does not fit scrolls), placed beside it where the screen has room (beside
// moved over where only that makes room, as PlaceDebugger does), else centred over it; always on the
// screen.
void FitOnScreen(QWidget& window, QWidget& beside);

// "Speed ×2.36"; with the factor reached when the host cannot keep up: "Speed ×1000 (reached ×37.5)".
QString SpeedText(double factor, double reached);

// Writes the machine's frame as a PNG (1x pixels) named with the date and time into the folder, through
// a temporary file in that folder renamed into place. The file written, or an error message.
bool SaveScreenshot(const TMachine& m, const QString& folder, const QDateTime& when, QString& path,
                    QString& error);

// A note over the picture: one line of text for a moment, or until taken down.
class TNoteOverlay : public QLabel {
    Q_OBJECT
  public:
    explicit TNoteOverlay(QWidget* parent);
    void Show(const QString& text, int ms); // ms 0: until Hide or the next note
    void Hide();
    void Fit(); // sized to its text: one line, or wrapped to fit the window

  private:
    QTimer* Expiry;
};

class TPlayer : public QObject {
    Q_OBJECT
  public:
    // settings: where the settings live (none: nothing is remembered); read at once.
    TPlayer(TForm1& form, QSettings* settings);

    QMenu* Menu;
    QMenu* RecentMenu;
    QMenu* ExamplesMenu; // the example games built with the program
    TNoteOverlay* Note;
    QAction *OpenAction, *PauseAction, *SpeedOneAction, *ResetAction, *ScreenshotAction, *FullScreenAction,
        *KeepAspectAction, *MuteAction, *VolumeUpAction, *VolumeDownAction, *HelpAction, *AboutAction,
        *MenuAction, *SaveSnapshotAction, *LoadSnapshotAction, *SaveSnapshotAsAction, *LoadSnapshotFromAction,
        *RecordMovieAction, *PlayMovieAction, *DebuggerAction;
    std::array<QAction*, 4> ZoomActions{};
    // Every action of the window's list (actions.h), made from it.
    QAction* Action(TActionId id) const { return Actions[size_t(id)]; }
    TForm1& Window() { return Form; }

    // What tests replace: the game file chooser (default: OpenDialog1 in the last folder), the folder
    // screenshots go to (default: the user's pictures folder) and the clock of their names.
    std::function<QString()> GameChooser;
    std::function<QString()> ScreenshotFolder;
    std::function<QDateTime()> Now;
    // The snapshot file chooser (save or load; default: a file dialog in the last snapshot folder) and
    // the folder of the save-state slots (slots.h; default: slots in QEL's data folder).
    std::function<QString(bool save)> SnapshotChooser;
    std::function<QString()> SlotFolder;
    std::function<QString()> LibraryPictures; // the library's pictures (default: library in the data folder)
    std::function<QString(bool save)> MovieChooser; // the movie file to save or play
    // Asked before a recorded movie that could not be written is dropped: true drops it.
    std::function<bool(const QString& why)> DiscardMovie;
    // The folder of the example games (default: ExamplesFolder()).
    std::function<QString()> Examples;
    // Told of a dialog just before it runs (tests look at its size and answer it).
    std::function<void(QWidget& dialog)> DialogShown;
    // Told of every change of volume or mute (the sound output listens here).
    std::function<void(int volume, bool muted)> SoundChanged;
    // Told of a change of the audio device or latency (the sound output reopens its stream on them).
    std::function<void(const QString& device, int latencyMs)> DeviceChanged;
    // The sound server's devices for the settings (default: ListAudioDevices).
    std::function<std::vector<TAudioDevice>()> AudioDevices;
    void SetAudioDevice(const QString& device, int latencyMs);

    TPlayerSettings& Settings() { return Values; }
    void SaveSettings();
    // Applies the remembered window state: geometry or zoom, full screen, keep aspect.
    void RestoreWindow();

    void ShowNote(const QString& text, int ms = 1500);
    // Pauses or resumes the session; PauseChanged shows its pause state (the session's, whoever changed
    // it: this menu, the debugger, a breakpoint, a snapshot or a game started).
    void SetPaused(bool paused);
    void PauseChanged();
    bool Paused() const;
    void SetMinimised(bool minimised);
    void SetZoom(int zoom);
    void SetFullScreen(bool on);
    void SetKeepAspect(bool on);
    void SetDarkBorder(bool on);
    // The picture's look on the screen (form1.h TScreenLook), remembered.
    void SetLook(const TScreenLook& look);
    TScreenLook Look() const;
    void ShowSettings();
    // A host key as the machine takes it: the key the settings give it, or itself.
    uint8_t RemappedKey(uint8_t hostKey) const;
    void SpeedOne();
    void HardReset();
    QString TakeScreenshot(); // the file written, or empty
    // The whole machine to or from a snapshot file; a file that is refused leaves the machine as it was.
    bool SaveSnapshotTo(const QString& path);
    bool LoadSnapshotFrom(const QString& path);
    // The save-state slots (1-10): saved with the screen's picture and the game running; the slot used
    // becomes the one of Ctrl+S and Ctrl+L. ShowSlots opens the slots window.
    bool SaveSlot(int slot);
    bool LoadSlot(int slot);
    void ShowSlots();
    // The game library (library.h); the game chosen runs. GamePicture keeps the screen as the current
    // game's picture (done when another game loads, the window closes, the library opens, and ten
    // seconds into a game).
    void ShowLibrary();
    void GamePicture();
    void RebuildExamplesMenu();
    // The window's language from now on ("" follows the desktop's, "en", "ru"): the texts of the menu
    // and of what opens from now on change at once, and it is remembered.
    void SetLanguage(const QString& code);
    void Retranslate();
    QString CurrentGame() const { return Game; }
    // Movies: recording asks for its file first and starts only once one is named; stopping (or
    // closing the window) writes it there. A file that cannot be written asks for another, and a
    // movie is dropped only when the user says so (DiscardMovie). Playing replaces the run.
    void RecordMovie();
    void FinishMovie(); // stops a recording and writes it; nothing when none runs
    bool RecordingMovie() const;
    QString MovieFile() const { return MoviePath; }
    bool PlayMovieFrom(const QString& path);
    // Queues the game for the tape trap and types the monitor line that loads and starts it; a file
    // that is not a whole game is refused with a message. GameLoaded: the monitor has read it, so it
    // goes into the recent games.
    bool RunGame(const QString& path);
    void GameLoaded(const QString& path);
    // Drops from the recent games those whose file has gone while its folder is still there (a folder
    // gone may be a drive not mounted now), with a note; the names dropped.
    QStringList DropGoneRecentGames();
    void OpenGame();
    // Where a game or tape dialog opens: the folder of the last game, else the examples.
    QString GameFolderToOpen() const;
    void SetMuted(bool muted);
    void ChangeVolume(int delta);
    void ShowKeyHelp();
    void ShowAbout();
    void ShowMenu();
    void Quit();
    // The image the machine starts with next time: a file chosen (ROM or character set), or the
    // built-in ones.
    void ChooseImage(bool rom);
    void UseBuiltInImages();

    // The tick's hooks.
    void SpeedChanged(double factor);
    void AfterTick();

  private:
    void UpdateRunning();
    void RunRecentGame(QString path); // a copy: the menu action holding it may be deleted
    void RebuildRecentMenu();
    void AddLanguageMenu();

    TForm1& Form;
    std::array<QAction*, ActionCount> Actions{};
    std::array<QMenu*, 5> Submenus{};
    QMenu* LanguageMenu = nullptr;
    QList<QAction*> LanguageActions;
    QSettings* Store;
    TPlayerSettings Values;
    bool ShownPaused = false;       // the pause state the menu and the note show
    QString MoviePath;              // the file the movie being recorded goes to
    QString Game;                   // the game loaded last (its path), for the slots and the library
    int64_t GameLoadedNs = 0;       // pacing clock when it loaded
    bool GamePictured = true;       // its picture was taken since
    bool SettingsUnwritten = false; // the last write of the settings failed (and was told)
    bool IsMinimised = false;
    bool SpeedNote = false;     // the note shows the speed, to be updated with the speed reached
    int64_t SpeedChangedNs = 0; // pacing clock at the last speed change
};

} // namespace qel
