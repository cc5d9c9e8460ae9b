// SPDX-License-Identifier: MIT
// qel: the program entry. Reads the command line, creates Form1 and runs the message loop.
#include "hosts/qt/audio.h"
#include "hosts/qt/command_line.h"
#include "hosts/qt/form1.h"
#include "hosts/qt/language.h"
#include "hosts/qt/player.h"
#include "hosts/qt/run_stats.h"
#include "hosts/qt/settings.h"
#include "shell/images.h"
#include "util/command_line.h"
#include "util/temporaries.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    qel::RemoveTemporariesOnSignals();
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
        std::printf("qel %s\n", qel::QelVersion());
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
    // The menu entry's id (desktop/): the desktop matches the window to its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.qel.qel"));
    // The settings file; one that is not a regular file is left alone and nothing is remembered.
    QString settingsPath = qel::DefaultSettingsPath(), settingsNote;
    std::unique_ptr<QSettings> settings = qel::OpenSettings(settingsPath, settingsNote);

    // Image files remembered from an earlier run, where the command line names none. One that has gone
    // or no longer reads is reported, and the built-in image is used.
    QStringList notices;
    qel::TPlayerSettings remembered = settings ? qel::ReadSettings(*settings) : qel::TPlayerSettings();
    qel::InstallTranslations(
        app, line.Language ? QString::fromStdString(*line.Language) : remembered.Language, QLocale());
    for (bool rom : {true, false}) {
        QString& file = rom ? remembered.RomFile : remembered.FontFile;
        const std::optional<std::string>& given = rom ? line.RomPath : line.FontPath;
        QString notice;
        std::optional<std::string> path =
            qel::ChooseImageFile(given, file,
                                 rom ? QCoreApplication::translate("qel::TPlayer", "ROM image")
                                     : QCoreApplication::translate("qel::TPlayer", "character set"),
                                 notice);
        if (!given && path) {
            auto& image = rom ? images->RomFile : images->FontFile;
            if (qel::LoadImageFile(*path, image, error)) {
                (rom ? images->Rom : images->Font) = image;
            } else {
                notice = QCoreApplication::translate("qel::TPlayer", "%1; the built-in one is used.")
                             .arg(QString::fromStdString(error));
                file.clear();
            }
        }
        if (!notice.isEmpty()) notices << notice;
    }
    if (!settings) notices << qel::SettingsFileNote(settingsPath); // in the language now installed

    qel::TForm1 form(images->Font, images->Rom, nullptr, settings.get());
    form.Player().Settings().RomFile = remembered.RomFile; // a file that failed is forgotten
    form.Player().Settings().FontFile = remembered.FontFile;
    // One audio stream for the whole run, opened now and kept open.
    qel::TAudioOutput audio;
    audio.Start();
    form.AttachAudio(audio);

    if (QScreen* screen = form.screen())
        form.move(qel::InitialPosition(screen->availableGeometry(), QSize(496, 348)));
    // QEL_STATS=SECONDS: measure the run for that long, report on stderr and quit.
    std::unique_ptr<qel::TRunStats> stats;
    if (const char* seconds = std::getenv("QEL_STATS"); seconds && std::atof(seconds) > 0)
        stats = std::make_unique<qel::TRunStats>(form, audio, std::atof(seconds));
    form.Player().RestoreWindow();
    for (const QString& notice : notices) std::fprintf(stderr, "qel: %s\n", notice.toLocal8Bit().constData());
    // The messages and the game come once the window is there to be seen, painted and with its caption.
    std::optional<std::string> game = line.Game;
    form.ShowAtStartUp([&form, notices, game] {
        if (!notices.isEmpty()) form.ShowError(notices.join(QLatin1Char('\n')));
        if (game) form.Player().RunGame(QFile::decodeName(game->c_str()));
    });
    return app.exec();
}
