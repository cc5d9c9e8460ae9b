// SPDX-License-Identifier: MIT
// Writes a 16-bit mono PCM WAV file at 48 000 Hz. The samples go to a temporary file beside the target,
// which takes the target's name only once it is complete: the target never holds a half-written file,
// and a writer dropped without Finish leaves nothing behind.
#pragma once

#include "shell/sound/synth.h"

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
    ~TWavWriter() override; // an unfinished file is removed

    // Creates the temporary file; false and a message naming the path when that cannot be done.
    bool Open(const std::string& path, std::string& error);
    void Write(std::span<const int16_t> samples) override;
    // Completes the header, closes and renames; false and a message on any write error.
    bool Finish(std::string& error);

  private:
    std::string Path;
    std::string TempPath;
    std::FILE* File = nullptr;
    uint64_t Samples = 0;
    bool Failed = false;
};

// The 44-byte header of a file with this many samples.
void MakeWavHeader(uint64_t samples, uint8_t (&header)[44]);

// Writes a whole file at once.
bool WriteWavFile(const std::string& path, std::span<const int16_t> samples, std::string& error);

} // namespace qel
