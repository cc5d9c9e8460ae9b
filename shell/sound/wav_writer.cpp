// SPDX-License-Identifier: MIT
#include "shell/sound/wav_writer.h"

#include <algorithm>
#include <cstring>

namespace qel {
namespace {

// Streams 16-bit samples out as little-endian bytes behind a 44-byte header whose sizes are known
// only at the end. Open writes a provisional header, Write appends samples and counts them, and
// Finish rewrites the header from that count when the file can seek. A sound past the size limit
// sets a flag that stops further writing and makes Finish abort the file.
constexpr uint64_t MaxDataBytes = 0xFFFFFFFFull - 36; // what the RIFF size fields can say

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

} // namespace

void MakeWavHeader(uint64_t samples, uint8_t (&h)[44]) {
    uint32_t data = uint32_t(std::min<uint64_t>(samples * 2, MaxDataBytes));
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 of header, then the data. Two
    // samples give data = 4 and a RIFF size of 40.
    Put32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1); // PCM
    Put16(h + 22, 1); // mono
    Put32(h + 24, SampleRate);
    Put32(h + 28, SampleRate * 2);
    Put16(h + 32, 2);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, data);
}

bool TWavWriter::Open(const std::string& path, std::string& error) {
    Samples = 0;
    TooLong = false;
    if (!File.Open(path, error)) return false;
    uint8_t header[44];
    MakeWavHeader(File.Seekable() ? 0 : MaxDataBytes / 2, header);
    File.Write(header);
    return true;
}

void TWavWriter::Write(std::span<const int16_t> samples) {
    if (!File.IsOpen() || TooLong) return;
    // The call is refused as a whole, and TooLong then holds until the next Open. Write returns
    // nothing, so Finish is where the caller learns of it.
    if ((Samples + samples.size()) * 2 > MaxDataBytes) {
        TooLong = true;
        return;
    }
    uint8_t bytes[2 * SynthBlockSamples];
    while (!samples.empty()) {
        size_t n = std::min<size_t>(samples.size(), SynthBlockSamples);
        for (size_t i = 0; i < n; ++i) Put16(bytes + 2 * i, uint16_t(samples[i]));
        File.Write(std::span<const uint8_t>(bytes, 2 * n));
        Samples += n;
        samples = samples.subspan(n);
    }
}

bool TWavWriter::Finish(std::string& error) {
    if (!File.IsOpen()) {
        error = "no WAV file open";
        return false;
    }
    if (TooLong) {
        error = File.Path() + ": the sound is longer than a WAV file holds (4 GiB)";
        File.Abort();
        return false;
    }
    if (File.Seekable()) {
        uint8_t header[44];
        MakeWavHeader(Samples, header);
        File.WriteAt(0, header);
    }
    return File.Finish(error);
}

double MaxWavSeconds() { return double(MaxDataBytes / 2) / SampleRate; }

bool WavHoldsSeconds(double seconds) { return seconds <= MaxWavSeconds(); }

bool WriteWavFile(const std::string& path, std::span<const int16_t> samples, std::string& error) {
    TWavWriter writer;
    if (!writer.Open(path, error)) return false;
    writer.Write(samples);
    return writer.Finish(error);
}

} // namespace qel
