// SPDX-License-Identifier: MIT
#include "hosts/qt/form1.h"

#include "hosts/qt/caption.h"
#include "hosts/qt/debugger.h"
#include "hosts/qt/file_dialog.h"
#include "hosts/qt/keymap.h"
#include "hosts/qt/player.h"
#include "shell/tape_file.h"
#include "util/output_file.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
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

TImage2::TImage2(QWidget* parent) : QWidget(parent), Shown(ScreenWidth, ScreenHeight, QImage::Format_RGB32) {}

namespace {

// One line of 24-bit blue-green-red pixels to 32-bit 0xFFRRGGBB words, four pixels (three words) at a time.
void ExpandBgr(const uchar* from, uchar* to) {
    static_assert(ScreenWidth % 4 == 0);
    for (int x = 0; x < ScreenWidth; x += 4, from += 12, to += 16) {
        uint32_t w[3], p[4];
        std::memcpy(w, from, sizeof w);
        p[0] = w[0] | 0xFF000000u;
        p[1] = (w[0] >> 24) | (w[1] << 8) | 0xFF000000u;
        p[2] = (w[1] >> 16) | (w[2] << 16) | 0xFF000000u;
        p[3] = (w[2] >> 8) | 0xFF000000u;
        std::memcpy(to, p, sizeof p);
    }
}

// The tick timer's interval.
constexpr int TickMs = int(TickNs / 1'000'000);

} // namespace

void TImage2::NewFrame(const uint8_t* bitmap, int first, int last) {
    size_t size = size_t(ScreenStride) * ScreenHeight;
    auto lineChanged = [&](int y) {
        return std::memcmp(bitmap + y * ScreenStride, ShownBitmap.data() + y * ScreenStride, ScreenStride) !=
               0;
    };
    // Only the band of scan lines that changed is taken and painted again (a blinking cursor: one row).
    first = std::max(first, 0);
    last = std::min(last, ScreenHeight - 1);
    bool whole = !Picture;
    if (whole) {
        Picture = true;
        first = 0;
        last = ScreenHeight - 1;
        ShownBitmap.resize(size);
        setAttribute(Qt::WA_OpaquePaintEvent); // the picture (and the letterbox) cover the whole widget
    } else {
        while (first <= last && !lineChanged(first)) ++first;
        if (first > last) return; // nothing new to show
        while (!lineChanged(last)) --last;
    }
    size_t from = size_t(first) * ScreenStride, length = size_t(last + 1 - first) * ScreenStride;
    std::memcpy(ShownBitmap.data() + from, bitmap + from, length);
    // Qt would convert the 24-bit frame on every draw with helper threads; one plain pass is cheaper.
    for (int y = first; y <= last; ++y) {
        if (Dark && InBorder(y))
            std::fill_n(reinterpret_cast<uint32_t*>(Shown.scanLine(y)), ScreenWidth, 0xFF000000u);
        else
            ExpandBgr(bitmap + y * ScreenStride, Shown.scanLine(y));
    }
    ++RepaintCount;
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

void TImage2::SetDarkBorder(bool on) {
    Dark = on;
    if (!Picture) return;
    // The bands again from the bitmap shown, or black.
    for (int y = 0; y < ScreenHeight; ++y) {
        if (!InBorder(y)) continue;
        if (Dark)
            std::fill_n(reinterpret_cast<uint32_t*>(Shown.scanLine(y)), ScreenWidth, 0xFF000000u);
        else
            ExpandBgr(ShownBitmap.data() + y * ScreenStride, Shown.scanLine(y));
    }
    update();
}

void TImage2::paintEvent(QPaintEvent*) {
    if (!Picture) return;
    QPainter painter(this);
    QRect picture = PictureRect(size(), Aspect);
    if (picture != rect()) { // the letterbox round the picture
        QRegion border = QRegion(rect()).subtracted(picture);
        for (const QRect& r : border) painter.fillRect(r, Qt::black);
    }
    painter.drawImage(picture, Shown); // nearest-pixel scaling: cheap, and the dots stay sharp
}

TFileDialog* MakeOpenDialog1(QWidget* parent) {
    auto* dialog = new TFileDialog(parent, TForm1::tr("Load a block from tape"), QString(),
                                   QString::fromUtf8("Файл игры (формат RKP) (*.rkp)"), false);
    dialog->setFileMode(QFileDialog::AnyFile);
    return dialog;
}

TFileDialog* MakeSaveDialog(QWidget* parent) {
    auto* dialog = new TFileDialog(parent, TForm1::tr("Save a block to tape"), QString(),
                                   QString::fromUtf8("Файл игры (формат RKP) (*.rkp)"), true);
    dialog->setDefaultSuffix(QStringLiteral("rkp"));
    return dialog;
}

namespace {

int64_t SteadyClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool IsGameFile(const QUrl& url) {
    return url.isLocalFile() && url.toLocalFile().endsWith(QStringLiteral(".rkp"), Qt::CaseInsensitive);
}

} // namespace

TForm1::TForm1(std::span<const uint8_t> font, std::span<const uint8_t> rom, QWidget* parent,
               QSettings* settings)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      S(std::make_unique<TSession>(TSessionOptions{rom, font, 1.0, false})) {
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

    Image2 = new TImage2(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image2);

    Label1 = new QLabel(QStringLiteral("Label1"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(small);
    Label1->setAutoFillBackground(true);
    Label1->move(448, 0);
    Label1->adjustSize();
    Label1->hide();

    Memo1 = new QPlainTextEdit(QStringLiteral("Memo1"), this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFont(small);
    Memo1->setReadOnly(true);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->setAcceptDrops(false);
    Memo1->setGeometry(332, 48, 150, 240);
    Memo1->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(TickMs);
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(1000);
    connect(Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);

    TapeChooser = [this] { return RunOpenDialog1(); };
    S->BurstClock = [this] { return Clock(); };
    S->TapeLoadRequested = [this] { return AnswerTapeLoad(); };
    S->TapeSaveRequested = [this](const TTapeSave& block) { return AnswerTapeSave(block); };
    SaveChooser = [this](uint16_t, uint16_t) { return RunSaveDialog(); };
    ErrorBox = [this](const QString& text) { QMessageBox::critical(this, QStringLiteral("QEL"), text); };
    PacingClock = SteadyClockNs;
    Controls = new TPlayer(*this, settings);

    // KeyPreview: the window sees every key of its own widgets before they do.
    qApp->installEventFilter(this);
}

TForm1::~TForm1() {
    qApp->removeEventFilter(this);
    Timer1->stop();
    Timer3->stop();
}

void TForm1::FormActivate() {
    if (StartedUp) return;
    StartedUp = true;
    S->Start(Clock());
    Timer1->start();
    Timer3->start();
}

void TForm1::ShowAtStartUp(std::function<void()> then) {
    setWindowTitle(CaptionText(0, QLocale()));
    StartUpThen = std::move(then);
    show();
    activateWindow();
    // A window that is never painted (started minimised, say) still gets its start-up in a moment.
    QTimer::singleShot(1000, this, &TForm1::RunStartUp);
}

void TForm1::RunStartUp() {
    if (!StartUpThen) return;
    std::function<void()> then = std::move(StartUpThen);
    StartUpThen = nullptr;
    Controls->DropGoneRecentGames();
    then();
}

void TForm1::FormKeyDown(uint16_t virtualKey) {
    Label1->setText(KeyCodeText(virtualKey));
    Label1->adjustSize();
    if (!Label1->isHidden()) PlaceDiagnostics();
}

void TForm1::PlaceDiagnostics() {
    // Their places as laid out (the top right of a 1x window), moved left only as far as the window needs
    // to show them whole.
    Label1->move(std::max(0, std::min(448, width() - Label1->width())), 0);
    Memo1->move(std::max(0, std::min(332, width() - Memo1->width())), 48);
}

void TForm1::Timer1Timer() {
    if (InTick) return;
    InTick = true;
    if (Sink) {
        // The stream follows the speed factor, trimmed by the ring's fill (shell/sound/stream.h).
        double factor = S->Speed();
        double error = (double(Sink->Ring.Size()) - double(StreamTargetFill)) / double(StreamTargetFill);
        if (!Sink->Quiet) FillError += 0.05 * (error - FillError); // a quiet ring is empty on purpose
        S->SetSoundRate(StreamRate(factor, FillError), factor <= MaxResampledSpeed ? 1.0 : 0.0);
        Audio->SetFeeding(true);
    }
    if (!S->Paused()) ShownBreak = false; // a break met now is a new one
    bool diagnostics = S->DiagnosticsShown();
    TTickResult tick = S->Tick(Clock());
    if (Sink && tick.Ran) Sink->Write(S->Samples());
    if (tick.FrameDrawn) FrameReady();
    if (S->DiagnosticsShown() != !Label1->isHidden()) ShowDiagnostics(S->DiagnosticsShown());
    if (diagnostics && S->DiagnosticsShown()) { // refilled from the tick after F5 on
        std::array<char, 23> lines = MatrixLines(S->Machine().Keyboard);
        SetMatrixLines(lines);
    }
    ShowSessionNotes();
    AnswerWait(tick.Wait);
    Controls->AfterTick();
    Rest(tick.RestTicks);
    InTick = false;
}

void TForm1::Rest(int ticks) {
    // Resting, the timer fires only for the tick that changes a blink phase; input wakes it (eventFilter).
    int interval = TickMs * (ticks + 1);
    if (Timer1->interval() != interval) Timer1->setInterval(interval);
}

void TForm1::AnswerWait(TSessionWait wait) {
    switch (wait) {
    case TSessionWait::None: break;
    case TSessionWait::TapeLoad: {
        std::string error = AnswerTapeLoad();
        if (!error.empty()) ShowError(QString::fromUtf8(error.c_str()));
        break;
    }
    case TSessionWait::TapeSave: {
        std::string error = AnswerTapeSave(S->PendingTapeSave());
        if (!error.empty()) ShowError(QString::fromUtf8(error.c_str()));
        break;
    }
    case TSessionWait::Break:
        if (!ShownBreak) {
            ShownBreak = true;
            Controls->PauseChanged();
            ShowDebugger()->ShowBreak();
        }
        break;
    }
    if (wait != TSessionWait::Break) ShownBreak = false;
}

std::string TForm1::AnswerTapeLoad() {
    // No tick runs while the dialog is shown; the session does not catch up on the time it takes.
    SetPacingTimer(false);
    std::string error;
    if (std::optional<std::string> game = TapeChooser()) {
        LoadSymbols(*game);
        TTapeFile file = ReadTapeFile(*game);
        // The bytes read go to the machine even after a read error, as far as they reach.
        if (!S->AnswerTapeLoad(file.Bytes, error) || file.Error)
            error = file.Error.value_or(*game + ": " + error); // the file named with its fault
    } else {
        S->CancelTapeLoad();
    }
    SetPacingTimer(true);
    return error;
}

std::string TForm1::AnswerTapeSave(const TTapeSave& block) {
    SetPacingTimer(false);
    bool saved = false;
    std::string error;
    if (std::optional<std::string> name = SaveChooser(block.First, block.Last)) {
        std::string message;
        saved = WriteFileAtomically(*name, block.Rkp, message);
        if (!saved) error = "cannot save the tape block: " + message;
    }
    S->FinishTapeSave(saved);
    SetPacingTimer(true);
    return error;
}

void TForm1::ShowSessionNotes() {
    for (const TNote& note : S->TakeNotes()) {
        switch (note.Kind) {
        case TNoteKind::Paused:
        case TNoteKind::Running: Controls->PauseChanged(); break;
        case TNoteKind::Speed: Controls->SpeedChanged(note.Number); break;
        case TNoteKind::TopSpeed: Controls->ShowNote(tr("Already at the top speed")); break;
        case TNoteKind::GameLoaded: Controls->GameLoaded(QFile::decodeName(note.Text.c_str())); break;
        case TNoteKind::GameNotLoaded:
            ShowError(tr("%1 was not loaded: %2")
                          .arg(QFileInfo(QFile::decodeName(note.Text.c_str())).fileName(),
                               QString::fromUtf8(note.Text2.c_str())));
            break;
        case TNoteKind::TapeError: {
            bool running = Timer1->isActive();
            SetPacingTimer(false);
            ShowError(QString::fromUtf8(note.Text2.c_str()));
            if (running) SetPacingTimer(true);
            break;
        }
        case TNoteKind::TypingStarted: {
            QString text =
                QCoreApplication::translate("qel::TPlayer", "Paste: %1 keys").arg(qlonglong(note.Number));
            if (note.Number2 > 0)
                text +=
                    QCoreApplication::translate("qel::TPlayer", ", %1 characters skipped (no key types them)")
                        .arg(qlonglong(note.Number2));
            if (note.Number > 0) text += QCoreApplication::translate("qel::TPlayer", " · Esc cancels");
            ShowNote(text);
            break;
        }
        case TNoteKind::TypingCancelled:
            ShowNote(QCoreApplication::translate("qel::TPlayer", "Paste cancelled"));
            break;
        case TNoteKind::Rewinding: ShowNote(tr("Rewind −%1 s").arg(note.Number, 0, 'f', 0)); break;
        case TNoteKind::RewindOldest: ShowNote(tr("The oldest moment kept")); break;
        case TNoteKind::ReplayFinished: ShowNote(tr("The movie is over")); break;
        case TNoteKind::ReplayDiverged:
            ShowError(tr("The movie no longer matches the run at tick %1").arg(qlonglong(note.Number)));
            break;
        default: break; // the player words the others itself
        }
    }
}

void TForm1::Timer3Timer() { setWindowTitle(CaptionText(S->Stats().LoadPercent, QLocale())); }

void TForm1::AttachAudio(TAudioOutput& audio) {
    Audio = &audio;
    // With the shared stream the sink goes quiet after half a second of silence, and the device's stream
    // closes until the next sound.
    Sink = std::make_unique<TRingSink>(audio.Ring(), &audio.Stream());
    S->SetSound(true);
    // The volume and mute are the player's settings; its menu and shortcuts change them.
    auto apply = [this](int volume, bool muted) {
        Audio->SetVolume(volume / 100.0);
        Audio->SetMuted(muted);
    };
    apply(Controls->Settings().Volume, Controls->Settings().Muted);
    Controls->SoundChanged = apply;
}

void TForm1::FrameReady() {
    std::span<const uint8_t> frame = S->Frame();
    const TMachine& m = S->Machine();
    if (frame.data() != m.ScreenBitmap.data()) { // another machine's frame: a rewind's moment
        Image2->NewFrame(frame.data());
        ShownLive = false;
        return;
    }
    // The renderer counts the frames it draws and keeps the scan lines the last one rewrote: a frame left
    // as it was is the picture shown, and the next frame differs from it only there.
    const TFrameMemo& memo = m.FrameMemo;
    const bool known = Image2->HasPicture() && ShownLive;
    if (known && memo.Draws == ShownDraws) return;
    if (known && memo.Draws == ShownDraws + 1)
        Image2->NewFrame(frame.data(), memo.ChangedFirstLine, memo.ChangedLastLine);
    else
        Image2->NewFrame(frame.data());
    ShownDraws = memo.Draws;
    ShownLive = true;
}

void TForm1::ShowNote(const QString& text) { Controls->ShowNote(text); }

void TForm1::ShowFrameNow() {
    Image2->NewFrame(S->Frame().data());
    ShownLive = false; // the frame was replaced: the next one is compared whole
}

void TForm1::SetKeepAspect(bool on) { Image2->SetKeepAspect(on); }

void TForm1::SetDarkBorder(bool on) { Image2->SetDarkBorder(on); }

void TForm1::SetRunning(bool run) {
    if (run && !Timer1->isActive()) {
        S->RestartClock(Clock());
        Rest(0);
        Timer1->start();
        Timer3->start();
    } else if (!run) {
        SetPacingTimer(false); // the sound stops being fed, so it falls silent
        Timer3->stop();
    }
}

void TForm1::SetPacingTimer(bool enabled) {
    if (Audio) Audio->SetFeeding(enabled);
    if (enabled) {
        Rest(0);
        Timer1->start();
    } else
        Timer1->stop();
}

bool TForm1::QueueGame(const std::string& path) {
    TTapeFile file = ReadTapeFile(path);
    if (file.Error) {
        ShowError(QString::fromUtf8(file.Error->c_str()));
        return false;
    }
    LoadSymbols(path);
    S->QueueTape(std::move(file.Bytes), path);
    return true;
}

void TForm1::LoadSymbols(const std::string& gamePath) {
    TSymbols names;
    std::string error;
    if (!LoadSymbolsBeside(gamePath, names, error)) std::fprintf(stderr, "qel: %s\n", error.c_str());
    S->Symbols() = std::move(names);
}

std::optional<std::string> TForm1::RunSaveDialog() {
    std::unique_ptr<TFileDialog> dialog(MakeSaveDialog(this));
    return RunTapeDialog(*dialog);
}

// The tape folder follows the file chosen (a full path typed names its own), or, when none is, the
// folder the dialog was left in.
std::optional<std::string> TForm1::RunTapeDialog(TFileDialog& dialog) {
    QString& folder = Controls->Settings().GameFolder;
    if (!folder.isEmpty()) dialog.setDirectory(folder);
    QString file = dialog.Choose();
    folder = file.isEmpty() ? dialog.directory().absolutePath() : QFileInfo(file).absolutePath();
    if (file.isEmpty()) return std::nullopt;
    return QFile::encodeName(file).toStdString();
}

TDebuggerWindow* TForm1::ShowDebugger() {
    if (!DebuggerWindow) {
        DebuggerWindow = std::make_unique<TDebuggerWindow>(*this);
        DebuggerWindow->adjustSize();
        // Not shown yet, the debugger has no frame: it will have one like the form's.
        QSize frame = DebuggerWindow->size() + (frameGeometry().size() - size());
        TDebuggerPlace place =
            PlaceDebugger(frameGeometry(), frame, screen() ? screen()->availableGeometry() : QRect());
        if (place.Form != frameGeometry().topLeft() && !isFullScreen() && !isMaximized()) move(place.Form);
        DebuggerWindow->move(place.Debugger);
    }
    DebuggerWindow->Refresh();
    DebuggerWindow->show();
    DebuggerWindow->raise();
    return DebuggerWindow.get();
}

std::optional<std::string> TForm1::RunOpenDialog1() {
    std::unique_ptr<TFileDialog> OpenDialog1(MakeOpenDialog1(this));
    return RunTapeDialog(*OpenDialog1);
}

void TForm1::ShowDiagnostics(bool visible) {
    if (visible) PlaceDiagnostics();
    Label1->setVisible(visible);
    Memo1->setVisible(visible);
    if (visible) {
        Label1->raise();
        Memo1->raise();
    }
}

void TForm1::SetMatrixLines(std::span<const char> text) {
    // Refilled every tick; the widget is only touched when the text changes.
    if (text.size() == ShownMatrix.size() && std::equal(text.begin(), text.end(), ShownMatrix.begin()))
        return;
    std::copy_n(text.begin(), std::min(text.size(), ShownMatrix.size()), ShownMatrix.begin());
    Memo1->setPlainText(QString::fromLatin1(text.data(), qsizetype(text.size())));
}

bool TForm1::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowActivate: FormActivate(); break;
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        Keys.ReleaseAll(); // keys typed into other windows never reach the machine
        S->ReleaseAllKeys();
        break;
    default: break;
    }
    return QWidget::event(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (StartUpThen && event->type() == QEvent::Paint) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Run once the paint has reached the screen: the message boxes come after it.
        if (widget && widget->window() == this) QTimer::singleShot(0, this, &TForm1::RunStartUp);
    }
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Drop:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate: Rest(0); break; // the next tick comes on time and takes the input
    default: break;
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this) HandleKey(static_cast<QKeyEvent*>(event));
    }
    return false; // the key goes on to its normal handling
}

void TForm1::HandleKey(QKeyEvent* event) {
    uint32_t scanCode = event->nativeScanCode();
    uint8_t vk = VirtualKeyFromEvent(scanCode, event->key(), event->modifiers() & Qt::KeypadModifier);
    uint32_t key = TKeyState::KeyId(scanCode, vk);
    // Every key pressed with Ctrl belongs to the window's shortcuts, never to the machine (Ctrl itself
    // has no place in the key matrix).
    bool control = event->key() != Qt::Key_Control && (event->modifiers() & Qt::ControlModifier);
    // Ctrl+Backspace held rewinds: the picture runs backwards until either key is let go.
    if (vk == 0x08 && control && event->type() == QEvent::KeyPress) {
        if (!event->isAutoRepeat()) {
            S->SetRewinding(true, Clock());
            ShowSessionNotes();
        }
        return;
    }
    if (S->Rewinding() && event->type() == QEvent::KeyRelease && !event->isAutoRepeat() &&
        (vk == 0x08 || event->key() == Qt::Key_Control)) {
        S->SetRewinding(false, Clock());
        return;
    }
    if (event->type() == QEvent::KeyPress && (HandleShortcut(event, vk) || control)) {
        if (vk != 0) FormKeyDown(vk);
        return;
    }
    if (event->type() == QEvent::KeyPress) {
        bool wasDown = Keys.IsDown(vk);
        Keys.Press(key, vk);
        if (!wasDown && Keys.IsDown(vk)) S->KeyDown(vk);
        if (vk != 0) FormKeyDown(vk);
    } else if (!event->isAutoRepeat()) {
        uint8_t held = Keys.KeyCode(key); // the code it went down with
        Keys.Release(key);
        if (held != 0 && !Keys.IsDown(held)) S->KeyUp(held);
    }
}

void TForm1::resizeEvent(QResizeEvent* event) {
    if (!Label1->isHidden()) PlaceDiagnostics();
    QWidget::resizeEvent(event);
}

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) Controls->SetMinimised(isMinimized());
    QWidget::changeEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    Controls->SaveSettings();
    QWidget::closeEvent(event);
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
    ReleaseKeys();
    Controls->Menu->exec(event->globalPos());
}

bool TForm1::HandleShortcut(QKeyEvent* event, uint8_t virtualKey) {
    switch (ShortcutFor(virtualKey, event->modifiers(), event->isAutoRepeat(), S->Typing())) {
    case TShortcut::None: return false;
    case TShortcut::Paste:
    case TShortcut::CancelPaste: PasteClipboard(); return true;
    case TShortcut::Copy: CopyScreenText(); return true;
    case TShortcut::Swallow: return true;
    }
    return false;
}

void TForm1::PasteClipboard() {
    if (S->Typing()) {
        S->CancelTyping();
    } else {
        QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
        S->TypeText(std::string_view(text.constData(), size_t(text.size())));
    }
    ShowSessionNotes();
}

void TForm1::CopyScreenText() {
    CopyScreen(S->Machine());
    ShowNote(tr("Screen copied as text"));
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (std::any_of(urls.begin(), urls.end(), IsGameFile)) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls()) {
        if (IsGameFile(url)) {
            event->acceptProposedAction();
            Controls->RunGame(url.toLocalFile());
            return;
        }
    }
}

TDebuggerPlace PlaceDebugger(const QRect& form, QSize size, const QRect& screen) {
    constexpr int Gap = 8;
    TDebuggerPlace place{QPoint(form.x() + form.width() + Gap, form.y()), form.topLeft()};
    if (screen.isEmpty()) return place;
    int roomRight = screen.x() + screen.width() - place.Debugger.x(), roomLeft = form.x() - Gap - screen.x();
    bool right = roomRight >= size.width() || (roomLeft < size.width() && roomRight >= roomLeft);
    if (!right) place.Debugger.setX(form.x() - Gap - size.width());
    if (roomRight < size.width() && roomLeft < size.width() &&
        form.width() + Gap + size.width() <= screen.width()) {
        // Neither side has room, the screen has: the two side by side, the form moved over.
        place.Debugger.setX(right ? screen.x() + screen.width() - size.width() : screen.x());
        place.Form.setX(right ? place.Debugger.x() - Gap - form.width() : screen.x() + size.width() + Gap);
    }
    auto keep = [](int at, int from, int room, int length) {
        return std::clamp(at, from, std::max(from, from + room - length));
    };
    place.Debugger = QPoint(keep(place.Debugger.x(), screen.x(), screen.width(), size.width()),
                            keep(place.Debugger.y(), screen.y(), screen.height(), size.height()));
    return place;
}

QPoint InitialPosition(const QRect& screen, QSize outerSize) {
    QRect laidOut(QPoint(1270, 280), outerSize);
    if (screen.contains(laidOut)) return laidOut.topLeft();
    return {screen.x() + (screen.width() - outerSize.width()) / 2,
            screen.y() + (screen.height() - outerSize.height()) / 2};
}

} // namespace qel
