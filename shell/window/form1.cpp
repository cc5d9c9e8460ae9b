// SPDX-License-Identifier: MIT
#include "shell/window/form1.h"

#include "shell/window/caption.h"
#include "shell/window/debugger.h"
#include "shell/window/keymap.h"
#include "shell/window/player.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qel {

// Frame wraps the caller's bitmap without copying it, so that memory must outlive the widget and
// later writes to it show through. Shown is the widget's own 32-bit copy, the one that is painted.
TImage2::TImage2(const uint8_t* screenBitmap, QWidget* parent)
    : QWidget(parent), Frame(screenBitmap, ScreenWidth, ScreenHeight, ScreenStride, QImage::Format_BGR888),
      Shown(ScreenWidth, ScreenHeight, QImage::Format_RGB32) {}

namespace {

// One line of 24-bit blue-green-red pixels to 32-bit 0xFFRRGGBB words, four pixels (three words) at a time.
void ExpandBgr(const uchar* from, uchar* to) {
    // The loop takes four pixels a turn and has no code for a remainder.
    static_assert(ScreenWidth % 4 == 0);
    for (int x = 0; x < ScreenWidth; x += 4, from += 12, to += 16) {
        // On a little-endian host the 12 bytes B0 G0 R0 B1, G1 R1 B2 G2, R2 B3 G3 R3 load as three
        // words. Pixel 1 then takes B1 from the top of w[0] and G1 R1 from the bottom of w[1]; the
        // stray B2 that lands in its top byte is covered by the 0xFF.
        uint32_t w[3], p[4];
        std::memcpy(w, from, sizeof w);
        p[0] = w[0] | 0xFF000000u;
        p[1] = (w[0] >> 24) | (w[1] << 8) | 0xFF000000u;
        p[2] = (w[1] >> 16) | (w[2] << 16) | 0xFF000000u;
        p[3] = (w[2] >> 8) | 0xFF000000u;
        std::memcpy(to, p, sizeof p);
    }
}

} // namespace

// Compares the machine's live bitmap with ShownBitmap, the copy taken at the last change, then
// copies, converts and repaints only the lines between the first and the last difference. Equal
// lines inside that band are taken along.
void TImage2::NewFrame() {
    const uint8_t* bitmap = Frame.constBits();
    size_t size = size_t(ScreenStride) * ScreenHeight;
    auto lineChanged = [&](int y) {
        return std::memcmp(bitmap + y * ScreenStride, ShownBitmap.data() + y * ScreenStride, ScreenStride) !=
               0;
    };
    // Only the band of scan lines that changed is taken and painted again (a blinking cursor: one row).
    int first = 0, last = ScreenHeight - 1;
    // On the first call ShownBitmap is still empty, so lineChanged must not run and the whole
    // picture is taken.
    bool whole = !Picture;
    if (whole) {
        Picture = true;
        ShownBitmap.resize(size);
        setAttribute(Qt::WA_OpaquePaintEvent); // the picture (and the letterbox) cover the whole widget
    } else {
        while (first < ScreenHeight && !lineChanged(first)) ++first;
        // Past this return line first is known to differ, so the search upwards from the bottom
        // stops there at the latest and needs no bound of its own.
        if (first == ScreenHeight) return; // nothing new to show
        while (!lineChanged(last)) --last;
    }
    size_t from = size_t(first) * ScreenStride, length = size_t(last + 1 - first) * ScreenStride;
    std::memcpy(ShownBitmap.data() + from, bitmap + from, length);
    // Qt would convert the 24-bit frame on every draw with helper threads; one plain pass is cheaper.
    for (int y = first; y <= last; ++y) ExpandBgr(Frame.constScanLine(y), Shown.scanLine(y));
    ++RepaintCount;
    // The first picture also needs its letterbox painted, which lies outside the band computed
    // below.
    if (whole) return update();
    QRect picture = PictureRect(this->size(), Aspect);
    int top = picture.top() + first * picture.height() / ScreenHeight;
    int bottom = picture.top() + ((last + 1) * picture.height() + ScreenHeight - 1) / ScreenHeight;
    update(QRect(picture.left(), top - 1, picture.width(), bottom - top + 2));
}

void TImage2::SetKeepAspect(bool on) {
    Aspect = on;
    update();
}

void TImage2::paintEvent(QPaintEvent*) {
    if (!Picture) return;
    QPainter painter(this);
    QRect picture = PictureRect(size(), Aspect);
    // With WA_OpaquePaintEvent set Qt does not clear the widget, so whatever the picture leaves
    // uncovered must be filled here.
    if (picture != rect()) { // the letterbox round the picture
        QRegion border = QRegion(rect()).subtracted(picture);
        for (const QRect& r : border) painter.fillRect(r, Qt::black);
    }
    painter.drawImage(picture, Shown); // nearest-pixel scaling: cheap, and the dots stay sharp
}

QFileDialog* MakeOpenDialog1(QWidget* parent) {
    auto* dialog = new QFileDialog(parent);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilter(QString::fromUtf8("Файл игры (формат RKP) (*.rkp)"));
    // AnyFile lets the user type a name that does not exist yet; MakeSaveDialog builds on this
    // dialog and depends on it.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setModal(true);
    return dialog;
}

QFileDialog* MakeSaveDialog(QWidget* parent) {
    QFileDialog* dialog = MakeOpenDialog1(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without a suffix gets this one: "game" becomes "game.rkp".
    dialog->setDefaultSuffix(QStringLiteral("rkp"));
    return dialog;
}

namespace {

// The default for Clock. A steady clock never jumps when the system time is set, so intervals
// measured with it hold.
int64_t SteadyClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool IsGameFile(const QUrl& url) {
    return url.isLocalFile() && url.toLocalFile().endsWith(QStringLiteral(".rkp"), Qt::CaseInsensitive);
}

} // namespace

// Builds the widgets and connects the timers but starts nothing: the machine starts at the first
// activation, in FormActivate. M comes first because Image2 wraps its ScreenBitmap.
TForm1::TForm1(std::span<const uint8_t> font, std::span<const uint8_t> rom, QWidget* parent,
               QSettings* settings)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      M(std::make_unique<TMachine>()), FontSource(font), RomSource(rom) {
    setWindowTitle(QStringLiteral("Form1"));
    resize(ScreenWidth, ScreenHeight);
    QPalette background = palette();
    background.setColor(QPalette::Window, background.color(QPalette::Button));
    setPalette(background);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);

    QFont small(QStringLiteral("MS Sans Serif"));
    small.setStyleHint(QFont::SansSerif);
    small.setPixelSize(11);

    Image2 = new TImage2(M->ScreenBitmap.data(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image2);

    Label1 = new QLabel(QStringLiteral("Label1"), this);
    Label1->setFont(small);
    Label1->setAutoFillBackground(true);
    // Label1 and Memo1 are placed by hand, outside the layout, so they lie over the picture
    // instead of taking room from it.
    Label1->move(448, 0);
    Label1->adjustSize();
    Label1->hide();

    Memo1 = new QPlainTextEdit(QStringLiteral("Memo1"), this);
    Memo1->setFont(small);
    Memo1->setReadOnly(true);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->setAcceptDrops(false);
    Memo1->setGeometry(332, 48, 150, 240);
    Memo1->hide();

    Timer1 = new QTimer(this);
    Timer1->setInterval(20);
    // Qt's default coarse timer may be off by 5 percent, a whole millisecond in 20.
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer3 = new QTimer(this);
    Timer3->setInterval(1000);
    connect(Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);

    // The choosers, ShowError and Clock are replaceable functions: the form calls dialogs and
    // clock only through them, so a caller can put in others that need no user.
    TapeChooser = [this] { return RunOpenDialog1(); };
    SaveChooser = [this](uint16_t, uint16_t) { return RunSaveDialog(); };
    DebuggerAction = new QAction(tr("Debugger…"), this);
    DebuggerAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    DebuggerAction->setShortcutContext(Qt::WindowShortcut);
    connect(DebuggerAction, &QAction::triggered, this, [this] { ShowDebugger(); });
    addAction(DebuggerAction);
    ShowError = [this](const QString& text) { QMessageBox::critical(this, QStringLiteral("QEL"), text); };
    Clock = SteadyClockNs;
    Player = new TPlayer(*this, settings);
    Player->Menu->addSeparator();
    Player->Menu->addAction(DebuggerAction);

    // KeyPreview: the window sees every key of its own widgets before they do.
    qApp->installEventFilter(this);
}

TForm1::~TForm1() {
    // The timers are child objects and outlive the form's own members, so they are stopped here
    // while those members still exist.
    qApp->removeEventFilter(this);
    Timer1->stop();
    Timer3->stop();
}

// Runs at every activation of the window, but only the first one starts the machine. The synth is
// reset after StartUp so that it begins from the cycle count StartUp leaves, and the timers start
// last, when everything a tick uses is ready.
void TForm1::FormActivate() {
    if (StartedUp) return;
    StartedUp = true;
    StartUp(*M, PacingState, FontSource, RomSource, Clock());
    if (Feed) ResetSynth(Feed->Synth, PacingState.Cycles);
    Timer1->start();
    Timer3->start();
}

void TForm1::FormKeyDown(uint16_t virtualKey) {
    Label1->setText(KeyCodeText(virtualKey));
    Label1->adjustSize();
}

void TForm1::Timer1Timer() {
    // A modal dialog opened during a tick runs its own event loop, in which Timer1 can fire again;
    // such a nested call must not enter the machine.
    if (InTick) return;
    InTick = true;
    // The order matters: the paste hands its keys to the latch, the latch ticks, and only then
    // does the machine run.
    Paste.Play(Latch, Clock());
    Latch.Tick();
    if (Feed) {
        // Speed is set before the machine runs, and the stream is fed afterwards up to the cycle
        // count the tick reached.
        SetStreamSpeed(*Feed, PacingState.SpeedFactor);
        Audio->SetFeeding(true);
    }
    std::optional<std::string> error = RunTick(*M, PacingState, *this);
    if (Feed) FeedStream(*Feed, PacingState.Cycles);
    if (error) {
        // The tick ends here; the next one meets the trap again and offers the dialog again. No tick
        // runs while the message is shown.
        bool running = Timer1->isActive();
        // The timer is restarted only if it was running, so a pause set during the tick survives
        // the message. Feeding needs no restart here: the next tick turns it on again.
        Timer1->stop();
        if (Audio) Audio->SetFeeding(false);
        ShowError(QString::fromUtf8(error->c_str()));
        if (running) Timer1->start();
    }
    Player->AfterTick();
    InTick = false;
}

void TForm1::Timer3Timer() { setWindowTitle(CaptionText(PacingState.LoadPercent, QLocale())); }

// Keeps a plain pointer to audio, which must therefore outlive the form's use of it. Feed is made
// before Sound, because Sound works on Feed's synth, and the machine gets Sound as its listener
// only once both exist.
void TForm1::AttachAudio(TAudioOutput& audio) {
    Audio = &audio;
    Feed = std::make_unique<TSoundFeed>(audio.Stream());
    Sound = std::make_unique<TMachineSound>(Feed->Synth, PacingState);
    M->Listener = Sound.get();
    ResetSynth(Feed->Synth, PacingState.Cycles);
    // The volume and mute are the player's settings; its menu and shortcuts change them.
    auto apply = [this](int volume, bool muted) {
        Audio->SetVolume(volume / 100.0);
        Audio->SetMuted(muted);
    };
    // Applied once for the stored settings, then handed to the player for later changes. Volume is
    // in percent: 80 becomes 0.8.
    apply(Player->Settings().Volume, Player->Settings().Muted);
    Player->SoundChanged = apply;
}

void TForm1::FrameReady() {
    // A frame the renderer left as it was is the picture shown already: no need to compare bitmaps.
    if (Image2->HasPicture() && M->FrameMemo.Draws == ShownDraws) return;
    // The HasPicture test above lets the first frame through even when Draws happens to equal the
    // starting value of ShownDraws.
    ShownDraws = M->FrameMemo.Draws;
    Image2->NewFrame();
}

void TForm1::ShowNote(const QString& text) { Player->ShowNote(text); }

void TForm1::SpeedChanged(double factor) { Player->SpeedChanged(factor); }

void TForm1::SetPacingTimer(bool enabled) {
    // Feeding follows the timer, since without ticks no new sound is made for the stream.
    if (Audio) Audio->SetFeeding(enabled);
    if (enabled)
        Timer1->start();
    else
        Timer1->stop();
}

// A game queued beforehand is used once, without a dialog; after that the chooser is asked. An
// empty result means that the user cancelled, and the current symbols then stay.
std::optional<std::string> TForm1::ChooseTapeFile() {
    std::optional<std::string> game;
    if (QueuedGame) {
        game = std::move(QueuedGame);
        // A moved-from optional still counts as holding a value, so without the reset the next
        // call would return an emptied name.
        QueuedGame.reset();
    } else {
        game = TapeChooser();
    }
    if (game) {
        // The game's names for the debugger; a game without a symbol file has none.
        TSymbols names;
        std::string error;
        // A symbol file that fails to load is reported on stderr but does not stop the game.
        // Symbols is replaced either way, so the previous game's names do not linger.
        if (!LoadSymbolsBeside(*game, names, error)) std::fprintf(stderr, "qel: %s\n", error.c_str());
        Symbols = std::move(names);
    }
    return game;
}

std::optional<std::string> TForm1::ChooseTapeSaveFile(uint16_t first, uint16_t last) {
    return SaveChooser(first, last);
}

std::optional<std::string> TForm1::RunSaveDialog() {
    std::unique_ptr<QFileDialog> dialog(MakeSaveDialog(this));
    if (!TapeFolder.isEmpty()) dialog->setDirectory(TapeFolder);
    int result = dialog->exec();
    // Remembered even when the dialog is cancelled. RunOpenDialog1 shares TapeFolder, so each
    // dialog opens where the last one was left.
    TapeFolder = dialog->directory().absolutePath();
    QStringList files = dialog->selectedFiles();
    if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    // encodeName gives the name in the byte encoding the file system calls expect.
    return QFile::encodeName(files.first()).toStdString();
}

TDebuggerWindow* TForm1::ShowDebugger() {
    // The window is made and placed at the first use only; later calls leave it where the user has
    // moved it. adjustSize comes before the placing, which needs the final size.
    if (!DebuggerWindow) {
        DebuggerWindow = std::make_unique<TDebuggerWindow>(*this);
        DebuggerWindow->adjustSize();
        DebuggerWindow->move(DebuggerPosition(frameGeometry(), DebuggerWindow->frameGeometry().size(),
                                              screen() ? screen()->availableGeometry() : QRect()));
    }
    DebuggerWindow->Refresh();
    DebuggerWindow->show();
    DebuggerWindow->raise();
    return DebuggerWindow.get();
}

void TForm1::BreakHit() { ShowDebugger()->ShowBreak(); }

std::optional<std::string> TForm1::RunOpenDialog1() {
    std::unique_ptr<QFileDialog> OpenDialog1(MakeOpenDialog1(this));
    if (!TapeFolder.isEmpty()) OpenDialog1->setDirectory(TapeFolder);
    int result = OpenDialog1->exec();
    TapeFolder = OpenDialog1->directory().absolutePath();
    QStringList files = OpenDialog1->selectedFiles();
    // Both a cancelled dialog and an accepted one without a name count as no choice.
    if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    return QFile::encodeName(files.first()).toStdString();
}

void TForm1::ShowDiagnostics(bool visible) {
    Label1->setVisible(visible);
    Memo1->setVisible(visible);
    if (visible) {
        Label1->raise();
        Memo1->raise();
    }
}

// A text whose length differs from ShownMatrix can never compare equal and so always reaches the
// widget.
void TForm1::SetMatrixLines(std::span<const char> text) {
    // Refilled every tick; the widget is only touched when the text changes.
    if (text.size() == ShownMatrix.size() && std::equal(text.begin(), text.end(), ShownMatrix.begin()))
        return;
    // The shorter length bounds the copy, so a longer text cannot run past ShownMatrix.
    std::copy_n(text.begin(), std::min(text.size(), ShownMatrix.size()), ShownMatrix.begin());
    Memo1->setPlainText(QString::fromLatin1(text.data(), qsizetype(text.size())));
}

bool TForm1::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowActivate: FormActivate(); break;
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        // The release of a key still held now goes to another window, so without this the machine
        // would see it as held for good.
        Keys.ReleaseAll(); // keys typed into other windows never reach the machine
        Latch.ReleaseAll();
        break;
    default: break;
    }
    return QWidget::event(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // The filter sits on the whole application, so it also sees keys for dialogs and the
        // debugger, which the window test drops. The cast drops the copy of each key event that
        // goes to the native QWindow.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this) HandleKey(static_cast<QKeyEvent*>(event));
    }
    return false; // the key goes on to its normal handling
}

// Presses go first to the shortcuts and then to the machine through Keys and Latch. Releases skip
// the shortcut test, so a key pressed before Ctrl is still let go if it comes up while Ctrl is
// down.
void TForm1::HandleKey(QKeyEvent* event) {
    uint32_t scanCode = event->nativeScanCode();
    uint8_t vk = VirtualKeyFromEvent(scanCode, event->key(), event->modifiers() & Qt::KeypadModifier);
    uint32_t key = TKeyState::KeyId(scanCode, vk);
    // Every key pressed with Ctrl belongs to the window's shortcuts, never to the machine (Ctrl itself
    // has no place in the key matrix).
    bool control = event->key() != Qt::Key_Control && (event->modifiers() & Qt::ControlModifier);
    if (event->type() == QEvent::KeyPress && (HandleShortcut(event, vk) || control)) {
        if (vk != 0) FormKeyDown(vk);
        return;
    }
    if (event->type() == QEvent::KeyPress) {
        // The latch is told only when the code goes from up to down, so neither auto-repeat nor a
        // second key with the same code presses it again.
        bool wasDown = Keys.IsDown(vk);
        Keys.Press(key, vk);
        if (!wasDown && Keys.IsDown(vk)) Latch.Press(vk);
        if (vk != 0) FormKeyDown(vk);
    } else if (!event->isAutoRepeat()) {
        uint8_t held = Keys.KeyCode(key); // the code it went down with
        Keys.Release(key);
        // Where two keys share one code, the latch lets go only when the last of them is up.
        if (held != 0 && !Keys.IsDown(held)) Latch.Release(held);
    }
}

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) Player->SetMinimised(isMinimized());
    QWidget::changeEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    Player->SaveSettings();
    QWidget::closeEvent(event);
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
    // The open menu takes the keyboard, so the form would miss the release of a key held now.
    ReleaseKeys();
    Player->Menu->exec(event->globalPos());
}

// ShortcutFor only decides; the work is done here. True means that the key is used up and must not
// reach the machine, which for Swallow is the whole effect.
bool TForm1::HandleShortcut(QKeyEvent* event, uint8_t virtualKey) {
    switch (ShortcutFor(virtualKey, event->modifiers(), event->isAutoRepeat(), Paste.Pasting())) {
    case TShortcut::None: return false;
    case TShortcut::Paste: ShowNote(Paste.Start(QGuiApplication::clipboard()->text(), Clock())); return true;
    case TShortcut::CancelPaste:
        Paste.Cancel(Latch);
        ShowNote(tr("Paste cancelled"));
        return true;
    case TShortcut::Copy:
        CopyScreen(*M);
        ShowNote(tr("Screen copied as text"));
        return true;
    case TShortcut::Swallow: return true;
    }
    return false;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // One game among the dragged files is enough; dropEvent then runs the first it finds and
    // ignores the rest.
    if (std::any_of(urls.begin(), urls.end(), IsGameFile)) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls()) {
        if (IsGameFile(url)) {
            event->acceptProposedAction();
            Player->RunGame(url.toLocalFile());
            return;
        }
    }
}

// Places the debugger 8 pixels right of the form, or left of it when the right side lacks room.
// With the form from x = 1270 to 1765, a 400-pixel window would start at 1773 and pass a right
// edge of 1919, so it goes to 862.
QPoint DebuggerPosition(const QRect& form, QSize size, const QRect& screen) {
    QPoint at(form.right() + 8, form.top());
    if (screen.isEmpty()) return at;
    if (at.x() + size.width() > screen.right()) at.setX(form.left() - 8 - size.width());
    // The inner max keeps clamp's upper bound from falling below its lower one when the window is
    // larger than the screen; it then sits at the left or top edge.
    at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() - size.width())));
    at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() - size.height())));
    return at;
}

// A 1920 by 1080 screen holds a 496 by 348 window at the fixed place. On 1366 by 768 it would
// stick out on the right, so it is centred at (435, 210).
QPoint InitialPosition(const QRect& screen, QSize outerSize) {
    QRect laidOut(QPoint(1270, 280), outerSize);
    if (screen.contains(laidOut)) return laidOut.topLeft();
    return {screen.x() + (screen.width() - outerSize.width()) / 2,
            screen.y() + (screen.height() - outerSize.height()) / 2};
}

} // namespace qel
