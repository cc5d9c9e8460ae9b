// SPDX-License-Identifier: MIT
#include "hosts/qt/form1.h"

#include "hosts/qt/caption.h"
#include "hosts/qt/debugger.h"
#include "hosts/qt/file_dialog.h"
#include "hosts/qt/gamepad.h"
#include "hosts/qt/keymap.h"
#include "hosts/qt/player.h"
#include "shell/messages.h"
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
#include <QRadialGradient>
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

TMachineTextLabel::TMachineTextLabel(const QString& text, QWidget* parent, std::span<const uint8_t> font)
    : QLabel(text, parent), Font(font) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

QSize TMachineTextLabel::sizeHint() const {
    const QStringList lines = text().split(QLatin1Char('\n'));
    qsizetype longest = 0;
    for (const QString& line : lines) longest = std::max(longest, line.size());
    return {int(longest) * CellWidth + 2 * Margin, int(lines.size()) * CellHeight + 2 * Margin};
}

void TMachineTextLabel::paintEvent(QPaintEvent*) {
    QImage dots(size(), QImage::Format_ARGB32_Premultiplied);
    dots.fill(qRgba(0, 0, 0, 150));
    const QRgb lit = qRgb(224, 224, 224);
    const QStringList lines = text().split(QLatin1Char('\n'));
    for (qsizetype row = 0; row < lines.size(); ++row) {
        for (qsizetype column = 0; column < lines[row].size(); ++column) {
            uint8_t code = uint8_t(lines[row][column].unicode() & 0x7F);
            size_t glyph = size_t(code) * GlyphLines;
            if (glyph + GlyphLines > Font.size()) continue;
            for (int line = 0; line < GlyphLines; ++line) {
                uint8_t bits = uint8_t(~Font[glyph + size_t(line)] & 0x3F); // lit where the bit is clear
                int y = Margin + int(row) * CellHeight + line;
                for (int x = 0; x < CellWidth && y < dots.height(); ++x) {
                    int px = Margin + int(column) * CellWidth + x;
                    if ((bits >> (CellWidth - 1 - x) & 1) && px < dots.width()) dots.setPixel(px, y, lit);
                }
            }
        }
    }
    QPainter(this).drawImage(0, 0, dots);
}

TImage2::TImage2(QWidget* parent) : QWidget(parent), Shown(ScreenWidth, ScreenHeight, QImage::Format_RGB32) {}

namespace {

// The tick timer's interval.
constexpr int TickMs = int(TickNs / 1'000'000);

// The diagnostic display's places as laid out (the top right of a 1x window).
constexpr int LabelLeft = 448, MemoLeft = 440, MemoTop = 24;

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
    for (int y = first; y <= last; ++y)
        ConvertLine(bitmap + y * ScreenStride, Shown.scanLine(y), TPixelFormat::Xrgb8888,
                    Dark && InBorder(y));
    ++RepaintCount;
    if (whole || Look.Any()) return update(); // a look's glow and curve reach past the band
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
    for (int y = 0; y < ScreenHeight; ++y)
        if (InBorder(y))
            ConvertLine(ShownBitmap.data() + y * ScreenStride, Shown.scanLine(y), TPixelFormat::Xrgb8888,
                        Dark);
    update();
}

void TImage2::SetLook(const TScreenLook& look) {
    Look = look;
    update();
}

void TImage2::paintEvent(QPaintEvent*) {
    if (!Picture) return;
    QPainter painter(this);
    QRect picture = PictureRect(size(), Aspect);
    if (Look.Curvature)
        painter.fillRect(rect(), Qt::black); // round the tube's curved edges
    else if (picture != rect()) {            // the letterbox round the picture
        QRegion border = QRegion(rect()).subtracted(picture);
        for (const QRect& r : border) painter.fillRect(r, Qt::black);
    }
    if (!Look.Any()) {
        painter.drawImage(picture, Shown); // nearest-pixel scaling: cheap, and the dots stay sharp
        return;
    }
    PaintLook(painter, picture);
}

void TImage2::PaintLook(QPainter& painter, const QRect& picture) {
    // The picture at its size on the screen, smoothed or sharp, then the glow, the scan lines and the
    // curve over it; the frame itself (and so a screenshot) is never touched.
    QImage shown(picture.size(), QImage::Format_RGB32);
    {
        QPainter at(&shown);
        at.setRenderHint(QPainter::SmoothPixmapTransform, Look.Smooth);
        at.drawImage(shown.rect(), Shown);
        if (Look.Glow) { // a soft halo: the picture at a quarter of its size, spread and added back
            QImage halo = Shown.scaled(ScreenWidth / 4, ScreenHeight / 4, Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation);
            at.setRenderHint(QPainter::SmoothPixmapTransform, true);
            at.setCompositionMode(QPainter::CompositionMode_Plus);
            at.setOpacity(0.35);
            at.drawImage(shown.rect(), halo);
            at.setOpacity(1);
            at.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        if (Look.ScanLines) { // the dark gap below each of the machine's scan lines
            int height = shown.height();
            for (int y = 0; y < ScreenHeight; ++y) {
                int top = y * height / ScreenHeight, bottom = (y + 1) * height / ScreenHeight;
                int gap = std::max(1, (bottom - top) / 2);
                if (bottom - top >= 2)
                    at.fillRect(0, bottom - gap, shown.width(), gap, QColor(0, 0, 0, 120));
                else if (y % 2 == 1)
                    at.fillRect(0, top, shown.width(), bottom - top, QColor(0, 0, 0, 70));
            }
        }
    }
    if (!Look.Curvature) {
        painter.drawImage(picture.topLeft(), shown);
        return;
    }
    // A tube's bulge: each row narrower the farther it is from the middle, the corners dark.
    const double middle = picture.height() / 2.0, bulge = 0.04 * picture.width();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (int y = 0; y < picture.height(); ++y) {
        double t = (y - middle) / middle;
        int inset = int(bulge * t * t);
        painter.drawImage(QRect(picture.x() + inset, picture.y() + y, picture.width() - 2 * inset, 1), shown,
                          QRect(0, y, shown.width(), 1));
    }
    QRadialGradient shade(picture.center(), std::hypot(picture.width(), picture.height()) / 2.0);
    shade.setColorAt(0.0, QColor(0, 0, 0, 0));
    shade.setColorAt(0.75, QColor(0, 0, 0, 0));
    shade.setColorAt(1.0, QColor(0, 0, 0, 200));
    painter.fillRect(picture, shade);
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

    Image2 = new TImage2(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image2);

    // The diagnostic display: small, in the machine's own characters, see-through.
    std::span<const uint8_t> glyphs(S->Machine().FontImage.data(), S->Machine().FontImage.size());
    Label1 = new TMachineTextLabel(QStringLiteral("Label1"), this, glyphs);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(LabelLeft, 0);
    Label1->hide();
    Memo1 = new TMachineTextLabel(QStringLiteral("Memo1"), this, glyphs);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->move(MemoLeft, MemoTop);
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
    Pads.reset();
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

bool ShowsPrompt(const std::string& screen) {
    size_t start = 0;
    while (start < screen.size()) {
        size_t end = std::min(screen.find('\n', start), screen.size());
        std::string_view line(screen.data() + start, end - start);
        size_t first = line.find_first_not_of(' '), last = line.find_last_not_of(' ');
        if (first != std::string_view::npos && line.substr(first, last + 1 - first) == ">") return true;
        start = end + 1;
    }
    return false;
}

void TForm1::BootAtOnce() {
    if (StartedUp) return;
    StartedUp = true;
    // The monitor's start-up, up to its prompt, runs at once, each tick at its own time on the session's
    // clock (so the machine computes the same), instead of at the machine's pace; pacing goes on from now.
    int64_t origin = Clock();
    S->Start(origin);
    for (int k = 1; k <= MaxBootTicks; ++k) {
        TTickResult tick = S->Tick(origin + k * TickNs);
        if (tick.Wait != TSessionWait::None) break;
        if (tick.FrameDrawn) FrameReady();
        if (tick.FrameDrawn && ShowsPrompt(S->ScreenText())) break;
    }
    S->RestartClock(Clock());
    Timer1->start();
    Timer3->start();
}

void TForm1::ShowAtStartUp(std::function<void()> then) {
    setWindowTitle(CaptionText(0, QLocale()));
    BootAtOnce(); // the first picture the window paints holds the prompt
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
    SizeDiagnostics();
    EnableGamepads();
    Controls->DropGoneRecentGames();
    then();
}

void TForm1::FormKeyDown(uint16_t virtualKey) {
    Label1->setText(KeyCodeText(virtualKey));
    Label1->adjustSize();
    if (!Label1->isHidden()) PlaceDiagnostics();
}

void TForm1::SizeDiagnostics() {
    // Done once the picture is up, or when the display is first shown.
    if (DiagnosticsSized) return;
    DiagnosticsSized = true;
    Label1->adjustSize();
    Memo1->adjustSize();
}

void TForm1::PlaceDiagnostics() {
    // Their places as laid out (the top right of a 1x window), moved left only as far as the window needs
    // to show them whole.
    Label1->move(std::max(0, std::min(LabelLeft, width() - Label1->width())), 0);
    Memo1->move(std::max(0, std::min(MemoLeft, width() - Memo1->width())), MemoTop);
}

void TForm1::Timer1Timer() {
    if (InTick) return;
    InTick = true;
    if (Sink) {
        // The stream follows the speed factor (the session's one rule), trimmed by the ring's fill.
        double error = (double(Sink->Ring.Size()) - double(StreamTargetFill)) / double(StreamTargetFill);
        if (!Sink->Quiet) FillError += 0.05 * (error - FillError); // a quiet ring is empty on purpose
        S->SetSoundTrim(FillError);
        Audio->SetFeeding(true);
    }
    if (!S->Paused()) ShownBreak = false; // a break met now is a new one
    bool diagnostics = S->DiagnosticsShown();
    PollGamepads();
    TTickResult tick = S->Tick(Clock());
    if (S->Rewinding() && tick.FrameDrawn && ++RewoundTicks % RewindNoteTicks == 0) ShowRewindNote();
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
    // The next tick when the session needs it (a resting machine later; a pad plugged in, on time).
    Rest(Pads && Pads->Count() > 0 ? 0 : tick.RestTicks, tick.NextTickNs);
    InTick = false;
}

void TForm1::Rest(int ticks, int64_t nextTickNs) {
    // Resting, the timer fires only for the tick the session asks for (the one that changes a blink
    // phase); input wakes it (eventFilter). The interval counts from now to that tick's time.
    int interval = TickMs * (ticks + 1);
    if (ticks > 0 && nextTickNs > 0)
        interval = int(std::clamp<int64_t>((nextTickNs - Clock() + 999'999) / 1'000'000, 1, interval));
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

QString TForm1::Worded(const TNote& note) {
    return QString::fromStdString(NoteText(note, LanguageFromCode(QLocale().name().toStdString())));
}

void TForm1::ShowSessionNotes() {
    // The session's notes in the words of its catalogue (shell/messages.h); the window adds only what is
    // its own (the key that cancels a paste) and keeps the pause and speed notes, which name its keys.
    for (const TNote& note : S->TakeNotes()) {
        switch (note.Kind) {
        case TNoteKind::Paused:
        case TNoteKind::Running: Controls->PauseChanged(); break;
        case TNoteKind::Speed: Controls->SpeedChanged(note.Number); break;
        case TNoteKind::GameLoaded: Controls->GameLoaded(QFile::decodeName(note.Text.c_str())); break;
        case TNoteKind::GameNotLoaded:
        case TNoteKind::ReplayDiverged: ShowError(Worded(note)); break;
        case TNoteKind::TapeError: {
            bool running = Timer1->isActive();
            SetPacingTimer(false);
            ShowError(Worded(note));
            if (running) SetPacingTimer(true);
            break;
        }
        case TNoteKind::TypingStarted: {
            QString text = Worded(note);
            if (note.Number > 0) text += QCoreApplication::translate("qel::TPlayer", " · Esc cancels");
            ShowNote(text);
            break;
        }
        // Shown while the keys are held, and a moment after.
        case TNoteKind::Rewinding:
        case TNoteKind::RewindOldest: Controls->ShowNote(Worded(note), 0); break;
        case TNoteKind::TopSpeed:
        case TNoteKind::TypingCancelled:
        case TNoteKind::ReplayFinished: ShowNote(Worded(note)); break;
        default: break; // the player's own actions word these with the file they name
        }
    }
}

void TForm1::ShowRewindNote() {
    TNote note{TNoteKind::Rewinding, RewoundTicks * double(TickNs) * 1e-9, 0, {}, {}};
    Controls->ShowNote(Worded(note), 0);
}

void TForm1::EnableGamepads() {
    if (!Pads) Pads = std::make_unique<TGamepads>();
}

void TForm1::PollGamepads() {
    if (!Pads) return;
    TGamepads::TChanges changes = Pads->Poll(Controls->Settings().PadButtons);
    for (uint8_t key : changes.Up) S->KeyUp(key);
    if (S->Paused()) return; // as a key pressed while paused, a button is not kept for later
    for (uint8_t key : changes.Down) S->KeyDown(key);
}

void TForm1::Retranslate() {
    setWindowTitle(CaptionText(Controls->Paused() ? 0 : S->Stats().LoadPercent, QLocale()));
}

void TForm1::Timer3Timer() {
    setWindowTitle(CaptionText(S->Stats().LoadPercent, QLocale()));
    ShowSoundState();
}

void TForm1::ShowSoundState() {
    // Only a sound that had played is lost (a desktop with no sound server at all is told on stderr).
    if (!Audio) return;
    bool lost = Audio->Failed() && Audio->Opens() > 0;
    if (lost == SoundLostShown) return;
    SoundLostShown = lost;
    ShowNote(lost ? tr("Sound lost: the sound server has gone; it comes back with the server")
                  : tr("Sound is back"));
}

void TForm1::AttachAudio(TAudioOutput& audio) {
    Audio = &audio;
    // With the shared stream the sink goes quiet after half a second of silence, and the device's stream
    // closes until the next sound.
    Sink = std::make_unique<TRingSink>(audio.Ring(), &audio.Stream());
    S->SetSound(true);
    S->SetSoundFollowsSpeed(true);
    // The volume and mute are the player's settings; its menu and shortcuts change them.
    auto apply = [this](int volume, bool muted) {
        Audio->SetVolume(volume / 100.0);
        Audio->SetMuted(muted);
    };
    apply(Controls->Settings().Volume, Controls->Settings().Muted);
    Controls->SoundChanged = apply;
    auto device = [this](const QString& name, int latencyMs) {
        Audio->SetDevice(name.toStdString(), latencyMs);
    };
    device(Controls->Settings().AudioDevice, Controls->Settings().LatencyMs);
    Controls->DeviceChanged = device;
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
    dialog.setDirectory(Controls->GameFolderToOpen());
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
    SizeDiagnostics();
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
    Memo1->setText(QString::fromLatin1(text.data(), qsizetype(text.size())));
    Memo1->adjustSize(); // sized by its text in the machine's cells: no fonts measured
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
    // A key the settings give another of the machine's (Ctrl and the window's own keys stay as they are).
    if (vk != 0x11 && !(event->modifiers() & Qt::ControlModifier)) vk = Controls->RemappedKey(vk);
    uint32_t key = TKeyState::KeyId(scanCode, vk);
    // Every key pressed with Ctrl belongs to the window's shortcuts, never to the machine (Ctrl itself
    // has no place in the key matrix).
    bool control = event->key() != Qt::Key_Control && (event->modifiers() & Qt::ControlModifier);
    // Ctrl+Backspace held rewinds: the picture runs backwards until either key is let go.
    if (vk == 0x08 && control && event->type() == QEvent::KeyPress) {
        if (!event->isAutoRepeat() && !S->Rewinding()) {
            S->SetRewinding(true, Clock());
            RewoundTicks = 0;
            ShowRewindNote();
            ShowSessionNotes();
        }
        return;
    }
    if (S->Rewinding() && event->type() == QEvent::KeyRelease && !event->isAutoRepeat() &&
        (vk == 0x08 || event->key() == Qt::Key_Control)) {
        S->SetRewinding(false, Clock());
        Controls->Note->Show(Controls->Note->text(), 1500); // the last rewind note stays a moment
        return;
    }
    if (event->type() == QEvent::KeyPress && (HandleShortcut(event, vk) || control)) {
        if (vk != 0) FormKeyDown(vk);
        return;
    }
    if (event->type() == QEvent::KeyPress) {
        // A paused machine takes no keys, and none is kept to be typed after it resumes.
        if (S->Paused()) return;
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
    Controls->FinishMovie(); // the movie being recorded is written before the window goes
    Controls->GamePicture();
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
