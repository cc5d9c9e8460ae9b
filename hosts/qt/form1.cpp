// SPDX-License-Identifier: MIT
#include "hosts/qt/form1.h"

#include "hosts/qt/caption.h"
#include "hosts/qt/debugger.h"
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

TImage2::TImage2(const uint8_t* screenBitmap, QWidget* parent)
    : QWidget(parent), Frame(screenBitmap, ScreenWidth, ScreenHeight, ScreenStride, QImage::Format_BGR888),
      Shown(ScreenWidth, ScreenHeight, QImage::Format_RGB32) {}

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

} // namespace

void TImage2::NewFrame() {
    const uint8_t* bitmap = Frame.constBits();
    size_t size = size_t(ScreenStride) * ScreenHeight;
    auto lineChanged = [&](int y) {
        return std::memcmp(bitmap + y * ScreenStride, ShownBitmap.data() + y * ScreenStride, ScreenStride) !=
               0;
    };
    // Only the band of scan lines that changed is taken and painted again (a blinking cursor: one row).
    int first = 0, last = ScreenHeight - 1;
    bool whole = !Picture;
    if (whole) {
        Picture = true;
        ShownBitmap.resize(size);
        setAttribute(Qt::WA_OpaquePaintEvent); // the picture (and the letterbox) cover the whole widget
    } else {
        while (first < ScreenHeight && !lineChanged(first)) ++first;
        if (first == ScreenHeight) return; // nothing new to show
        while (!lineChanged(last)) --last;
    }
    size_t from = size_t(first) * ScreenStride, length = size_t(last + 1 - first) * ScreenStride;
    std::memcpy(ShownBitmap.data() + from, bitmap + from, length);
    // Qt would convert the 24-bit frame on every draw with helper threads; one plain pass is cheaper.
    for (int y = first; y <= last; ++y) ExpandBgr(Frame.constScanLine(y), Shown.scanLine(y));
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

QFileDialog* MakeOpenDialog1(QWidget* parent) {
    auto* dialog = new QFileDialog(parent);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilter(QString::fromUtf8("Файл игры (формат RKP) (*.rkp)"));
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setModal(true);
    return dialog;
}

QFileDialog* MakeSaveDialog(QWidget* parent) {
    QFileDialog* dialog = MakeOpenDialog1(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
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

    Image2 = new TImage2(S->Frame().data(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image2);

    Label1 = new QLabel(QStringLiteral("Label1"), this);
    Label1->setFont(small);
    Label1->setAutoFillBackground(true);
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
    Timer1->setInterval(int(TickNs / 1'000'000));
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer3 = new QTimer(this);
    Timer3->setInterval(1000);
    connect(Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);

    TapeChooser = [this] { return RunOpenDialog1(); };
    S->BurstClock = [this] { return Clock(); };
    S->TapeLoadRequested = [this] { return AnswerTapeLoad(); };
    S->TapeSaveRequested = [this](const TTapeSave& block) { return AnswerTapeSave(block); };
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

void TForm1::FormKeyDown(uint16_t virtualKey) {
    Label1->setText(KeyCodeText(virtualKey));
    Label1->adjustSize();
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
    Player->AfterTick();
    InTick = false;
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
            Player->PauseChanged();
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
        case TNoteKind::Running: Player->PauseChanged(); break;
        case TNoteKind::Speed: Player->SpeedChanged(note.Number); break;
        case TNoteKind::TopSpeed: Player->ShowNote(tr("Already at the top speed")); break;
        case TNoteKind::GameLoaded: Player->GameLoaded(QFile::decodeName(note.Text.c_str())); break;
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
    apply(Player->Settings().Volume, Player->Settings().Muted);
    Player->SoundChanged = apply;
}

void TForm1::FrameReady() {
    // A frame the renderer left as it was is the picture shown already: no need to compare bitmaps.
    if (Image2->HasPicture() && S->Machine().FrameMemo.Draws == ShownDraws) return;
    ShownDraws = S->Machine().FrameMemo.Draws;
    Image2->NewFrame();
}

void TForm1::ShowNote(const QString& text) { Player->ShowNote(text); }

void TForm1::SetPacingTimer(bool enabled) {
    if (Audio) Audio->SetFeeding(enabled);
    if (enabled)
        Timer1->start();
    else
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
    std::unique_ptr<QFileDialog> dialog(MakeSaveDialog(this));
    if (!TapeFolder.isEmpty()) dialog->setDirectory(TapeFolder);
    int result = dialog->exec();
    TapeFolder = dialog->directory().absolutePath();
    QStringList files = dialog->selectedFiles();
    if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    return QFile::encodeName(files.first()).toStdString();
}

TDebuggerWindow* TForm1::ShowDebugger() {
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

std::optional<std::string> TForm1::RunOpenDialog1() {
    std::unique_ptr<QFileDialog> OpenDialog1(MakeOpenDialog1(this));
    if (!TapeFolder.isEmpty()) OpenDialog1->setDirectory(TapeFolder);
    int result = OpenDialog1->exec();
    TapeFolder = OpenDialog1->directory().absolutePath();
    QStringList files = OpenDialog1->selectedFiles();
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

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) Player->SetMinimised(isMinimized());
    QWidget::changeEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    Player->SaveSettings();
    QWidget::closeEvent(event);
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
    ReleaseKeys();
    Player->Menu->exec(event->globalPos());
}

bool TForm1::HandleShortcut(QKeyEvent* event, uint8_t virtualKey) {
    switch (ShortcutFor(virtualKey, event->modifiers(), event->isAutoRepeat(), S->Typing())) {
    case TShortcut::None: return false;
    case TShortcut::Paste: {
        QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
        S->TypeText(std::string_view(text.constData(), size_t(text.size())));
        ShowSessionNotes();
        return true;
    }
    case TShortcut::CancelPaste:
        S->CancelTyping();
        ShowSessionNotes();
        return true;
    case TShortcut::Copy:
        CopyScreen(S->Machine());
        ShowNote(tr("Screen copied as text"));
        return true;
    case TShortcut::Swallow: return true;
    }
    return false;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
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

QPoint DebuggerPosition(const QRect& form, QSize size, const QRect& screen) {
    QPoint at(form.right() + 8, form.top());
    if (screen.isEmpty()) return at;
    if (at.x() + size.width() > screen.right()) at.setX(form.left() - 8 - size.width());
    at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() - size.width())));
    at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() - size.height())));
    return at;
}

QPoint InitialPosition(const QRect& screen, QSize outerSize) {
    QRect laidOut(QPoint(1270, 280), outerSize);
    if (screen.contains(laidOut)) return laidOut.topLeft();
    return {screen.x() + (screen.width() - outerSize.width()) / 2,
            screen.y() + (screen.height() - outerSize.height()) / 2};
}

} // namespace qel
