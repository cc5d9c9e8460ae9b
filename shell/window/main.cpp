// qel: the program entry. Reads the command line, creates Form1 and runs the message loop.
#include "shell/images.h"
#include "shell/window/audio.h"
#include "shell/window/command_line.h"
#include "shell/window/form1.h"
#include "shell/window/run_stats.h"

#include <QApplication>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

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

    auto images = std::make_unique<qel::TMachineImages>();
    if (!qel::LoadMachineImages(line.RomPath, line.FontPath, *images, error)) {
        std::fprintf(stderr, "qel: %s\n", error.c_str());
        return 2;
    }

    QApplication app(argc, argv);
    // No display name: the window manager shows the window's own caption and nothing after it.
    QApplication::setApplicationName(QStringLiteral("qel"));

    QApplication::setOrganizationName(QStringLiteral("qel"));

    // One audio stream for the whole run, opened now and kept open.
    qel::TAudioOutput audio;
    audio.Start();
    qel::TForm1 form(images->Font, images->Rom);
    form.AttachAudio(audio);
    if (line.Game) form.QueueGame(*line.Game);

    if (QScreen* screen = form.screen())
        form.move(qel::InitialPosition(screen->availableGeometry(), QSize(496, 348)));
    // QEL_STATS=SECONDS: measure the run for that long, report on stderr and quit.
    std::unique_ptr<qel::TRunStats> stats;
    if (const char* seconds = std::getenv("QEL_STATS"); seconds && std::atof(seconds) > 0)
        stats = std::make_unique<qel::TRunStats>(form, audio, std::atof(seconds));
    form.show();
    form.activateWindow();
    return app.exec();
}
