// SPDX-License-Identifier: MIT
// Writes a 16-bit mono PCM WAV file at 48 000 Hz through util/output_file.h: the samples stream to a
// temporary file beside the target (synced, then renamed once complete), so the target never holds a
// half-written file and a writer dropped without Finish leaves nothing behind. A FIFO or a device is
// written in place, its header giving the largest length (the length is not known while streaming).
// A WAV file holds at most 4 GiB: MaxWavSeconds of sound; more is refused, never written in part.
#pragma once

#include "shell/sound/synth.h"
#include "util/output_file.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace qel {

class TWavWriter : public TSampleSink {
  public:
    TWavWriter() = default;
    TWavWriter(const TWavWriter&) = delete;
    TWavWriter& operator=(const TWavWriter&) = delete;
    ~TWavWriter() override = default; // an unfinished file is removed

    // Creates the temporary file; false and a message naming the path when that cannot be done.
    bool Open(const std::string& path, std::string& error);
    void Write(std::span<const int16_t> samples) override;
    // Completes the header, closes and renames; false and a message on any write error.
    bool Finish(std::string& error);

  private:
    TOutputFile File;
    uint64_t Samples = 0;
    bool TooLong = false;
};

// The most sound a WAV file holds, in seconds at 48 000 Hz (about 12.4 hours).
double MaxWavSeconds();
// True when this many seconds of sound fit one WAV file.
bool WavHoldsSeconds(double seconds);

// The 44-byte header of a file with this many samples.
void MakeWavHeader(uint64_t samples, uint8_t (&header)[44]);

// Writes a whole file at once.
bool WriteWavFile(const std::string& path, std::span<const int16_t> samples, std::string& error);

} // namespace qel
