// SPDX-License-Identifier: MIT
#include "hosts/qt/run_stats.h"

#include "hosts/qt/form1.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace qel {

// Measures one run of the window from the events of the form and its picture. The constructor
// installs the filter on both objects and starts the warm-up timer; Begin then opens the counting
// period, and a second timer closes it through Finish, which prints the totals and quits the
// program. Until Begin sets Counting, eventFilter looks only for the first paint that has a
// picture.
constexpr int WarmUpMs = 2000;

std::string RunCountsText(const TRunCounts& c) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "qel: stats: %.1f s, %llu paints (%.1f a second, longest gap %lld ms), %llu captions "
                  "(longest gap %lld ms), %llu underruns\n",
                  c.Seconds, (unsigned long long)c.Paints, c.Seconds > 0 ? double(c.Paints) / c.Seconds : 0.0,
                  (long long)c.LongestPaintGapMs, (unsigned long long)c.Captions,
                  (long long)c.LongestCaptionGapMs, (unsigned long long)c.Underruns);
    return text;
}

int64_t RealTimeNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string FirstPictureText(int64_t realTimeNs) {
    return "qel: first picture at " + std::to_string(realTimeNs) + " ns\n";
}

TRunStats::TRunStats(TForm1& form, const TAudioOutput& audio, double seconds) : Form(form), Audio(audio) {
    form.installEventFilter(this);
    form.Picture()->installEventFilter(this);
    QTimer::singleShot(WarmUpMs, this, [this, seconds] {
        Begin();
        QTimer::singleShot(int(seconds * 1000), this, [this] { Finish(); });
    });
}

void TRunStats::Begin() {
    Clock.start();
    // The audio's counter is read here as a baseline, so Finish can subtract the underruns of the
    // warm-up.
    UnderrunsBefore = Audio.Underruns();
    Counting = true;
}

bool TRunStats::eventFilter(QObject* watched, QEvent* event) {
    if (!FirstPictureTold && watched == Form.Picture() && event->type() == QEvent::Paint &&
        Form.Picture()->HasPicture()) {
        FirstPictureTold = true;
        std::fputs(FirstPictureText(RealTimeNs()).c_str(), stderr);
    }
    if (!Counting) return false;
    auto note = [this](uint64_t& count, int64_t& last, int64_t& longest) {
        int64_t now = Clock.elapsed();
        // A last time of -1 means no event yet, so the wait before the first is not a gap. Paints
        // at 20, 40 and 75 ms give a longest gap of 35.
        if (last >= 0) longest = std::max(longest, now - last);
        last = now;
        ++count;
    };
    if (watched == Form.Picture() && event->type() == QEvent::Paint)
        note(Counts.Paints, LastPaintMs, Counts.LongestPaintGapMs);
    else if (watched == &Form && event->type() == QEvent::WindowTitleChange)
        note(Counts.Captions, LastCaptionMs, Counts.LongestCaptionGapMs);
    // Returning false lets the event go on to the widget; true would swallow the paint.
    return false;
}

void TRunStats::Finish() {
    Counts.Seconds = double(Clock.elapsed()) / 1000.0;
    Counts.Underruns = Audio.Underruns() - UnderrunsBefore;
    std::fputs(RunCountsText(Counts).c_str(), stderr);
    QApplication::quit();
}

} // namespace qel
