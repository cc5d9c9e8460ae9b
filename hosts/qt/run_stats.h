// SPDX-License-Identifier: MIT
// What a run of the window looked and sounded like, for measuring it (QEL_STATS=SECONDS in the
// environment): how often the picture was painted (Image2 paints only a changed picture) and the caption
// changed, the longest waits between them, and the audio stream's underruns. It counts from two seconds after
// start-up (the window has appeared and the stream is open) for the given seconds, then writes one line to
// stderr and quits; the first picture's paint is told as it comes. It only watches the window's events; a
// thread stuck on anything would show as a long gap.
#pragma once

#include "hosts/qt/audio.h"

#include <QElapsedTimer>
#include <QObject>

#include <cstdint>
#include <string>

namespace qel {

class TForm1;

struct TRunCounts {
    double Seconds = 0;
    uint64_t Paints = 0, Captions = 0, Underruns = 0;
    int64_t LongestPaintGapMs = 0, LongestCaptionGapMs = 0;
};

// The first paint of the machine's picture, told at once (before the warm-up) as the wall clock's time,
// so that a benchmark can set it against the moment it started the program:
// "qel: first picture at 1767225600123456789 ns".
int64_t RealTimeNs(); // CLOCK_REALTIME, as `date +%s%N` reads it
std::string FirstPictureText(int64_t realTimeNs);

// "qel: stats: 60.0 s, 3000 paints (50.0 a second, longest gap 21 ms), 60 captions (longest gap
// 1001 ms), 0 underruns"
std::string RunCountsText(const TRunCounts& counts);

class TRunStats : public QObject {
  public:
    // Watches the form and its picture; after the warm-up and `seconds` reports and quits.
    TRunStats(TForm1& form, const TAudioOutput& audio, double seconds);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Begin();
    void Finish();

    TForm1& Form;
    const TAudioOutput& Audio;
    QElapsedTimer Clock;
    TRunCounts Counts;
    int64_t LastPaintMs = -1, LastCaptionMs = -1;
    uint64_t UnderrunsBefore = 0;
    bool Counting = false;
    bool FirstPictureTold = false;
};

} // namespace qel
