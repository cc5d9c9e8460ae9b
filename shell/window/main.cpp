// qel: the program entry. Reads the command line, creates Form1 and runs the message loop.
#include "resources/resources.h"
#include "shell/images.h"
#include "shell/window/beep.h"
#include "shell/window/command_line.h"
#include "shell/window/form1.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// QEL_SMOKE=file.png: a check for the smoke test. Prints each caption, and once the window shows a
// picture (a frame that is not all one colour) and a caption of its own, saves the window's client area
// to the file and quits; after 20 s it saves what there is and quits anyway.
void StartSmokeCheck(qel::TForm1& form, const QString& path, bool romAbsent) {
    std::printf("smoke: rom %s\n", romAbsent ? "absent" : "present");
    std::fflush(stdout);
    QObject::connect(&form, &QWidget::windowTitleChanged, [](const QString& title) {
        std::printf("caption: %s\n", title.toUtf8().constData());
        std::fflush(stdout);
    });
    auto finish = [&form, path](const char* what) {
        bool saved = form.grab().save(path, "PNG");
        std::printf("smoke: %s %s%s\n", what, path.toUtf8().constData(), saved ? "" : " (not saved)");
        std::fflush(stdout);
        QApplication::exit(0);
    };
    auto* poll = new QTimer(&form);
    QObject::connect(poll, &QTimer::timeout, &form, [&form, finish] {
        const auto& bitmap = form.Machine().ScreenBitmap;
        bool picture = form.Image2->HasPicture() &&
                       !std::all_of(bitmap.begin(), bitmap.end(), [&](uint8_t b) { return b == bitmap[0]; });
        if (picture && form.windowTitle().startsWith(QStringLiteral("QEL "))) finish("picture");
    });
    poll->start(100);
    QTimer::singleShot(20000, &form, [finish] { finish("blank"); });
}

} // namespace

int main(int argc, char* argv[]) {
    qel::TCommandLine line;
    std::string error;
    std::vector<const char*> args(argv + std::min(argc, 1), argv + argc);
    if (!qel::ParseCommandLine(args, line, error)) {
        std::fprintf(stderr, "qel: %s\n%s", error.c_str(), qel::UsageText);
        return 2;
    }
    if (line.Help) {
        std::fputs(qel::UsageText, stdout);
        return 0;
    }
    if (line.Version) {
        std::printf("qel %s\n", QEL_VERSION);
        return 0;
    }

    std::span<const uint8_t> rom = qel::RomResource(), font = qel::FontResource();
    std::array<uint8_t, qel::ImageSize> romFile{}, fontFile{};
    if (line.RomPath) {
        if (!qel::LoadImageFile(*line.RomPath, romFile, error)) {
            std::fprintf(stderr, "qel: %s\n", error.c_str());
            return 2;
        }
        rom = romFile;
    }
    if (line.FontPath) {
        if (!qel::LoadImageFile(*line.FontPath, fontFile, error)) {
            std::fprintf(stderr, "qel: %s\n", error.c_str());
            return 2;
        }
        font = fontFile;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qel"));
    QApplication::setApplicationDisplayName(QStringLiteral("QEL"));

    qel::TForm1 form(font, rom);
    qel::TBeeper beeper;
    form.BeepSound = [&beeper] { beeper.Play(); };
    if (line.Game) form.QueueGame(*line.Game);

    if (QScreen* screen = form.screen())
        form.move(qel::InitialPosition(screen->availableGeometry(), QSize(496, 348)));
    if (qEnvironmentVariableIsSet("QEL_SMOKE"))
        StartSmokeCheck(form, qEnvironmentVariable("QEL_SMOKE"), rom.empty());
    form.show();
    form.activateWindow();
    return app.exec();
}
