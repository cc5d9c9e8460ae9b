// SPDX-License-Identifier: MIT
// The floor for the window's figures: a bare Qt window of the machine's size, which tells on stderr when
// it is first painted, in the words qel uses under QEL_STATS ("qel: first picture at N ns"), and quits.
// With --stay it stays open (the floor of an idle window); with --paint50 it stays and paints itself
// anew 50 times a second (the floor of a window showing a moving picture).
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <string>

namespace {

class TBareWindow : public QWidget {
  public:
    bool Stay = false;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Qt::black);
        if (Told) return;
        Told = true;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::fprintf(stderr, "qel: first picture at %lld ns\n",
                     (long long)now.tv_sec * 1'000'000'000LL + (long long)now.tv_nsec);
        if (!Stay) QTimer::singleShot(100, qApp, &QApplication::quit);
    }

  private:
    bool Told = false;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    TBareWindow window;
    QStringList args = QApplication::arguments();
    window.Stay = args.contains(QStringLiteral("--stay")) || args.contains(QStringLiteral("--paint50"));
    QTimer frames;
    if (args.contains(QStringLiteral("--paint50"))) {
        frames.setTimerType(Qt::PreciseTimer);
        QObject::connect(&frames, &QTimer::timeout, &window, [&window] { window.update(); });
        frames.start(20);
    }
    window.setWindowTitle(QStringLiteral("QEL 0"));
    window.resize(480, 310);
    window.show();
    return app.exec();
}
