// SPDX-License-Identifier: MIT
// Measurements on sample buffers for the sound tests: where the bursts of sound are, the frequency of a
// tone, and reading back a 16-bit mono WAV file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qel::test {

struct TBurst {
    size_t Start = 0; // first loud sample
    size_t End = 0;   // one past the last loud sample
    double StartSeconds(int rate) const { return double(Start) / rate; }
    double Seconds(int rate) const { return double(End - Start) / rate; }
};

// Runs of samples louder than `threshold`; quiet stretches shorter than `minGap` samples do not part
// one burst from the next (a tone crosses zero twice a period).
std::vector<TBurst> FindBursts(std::span<const int16_t> samples, int threshold, size_t minGap);

// The frequency of the tone in samples[from, to) from its rising zero crossings (interpolated), in
// cycles per sample; 0 when there are fewer than two.
double ToneFrequency(std::span<const int16_t> samples, size_t from, size_t to);

// The largest magnitude in samples[from, to).
int PeakMagnitude(std::span<const int16_t> samples, size_t from, size_t to);

// The samples of a 16-bit mono PCM WAV file at `rate`; nothing if the file is not exactly that.
std::optional<std::vector<int16_t>> ReadWavFile(const std::string& path, int rate);

// Raw 16-bit little-endian mono samples (as parec records them).
std::vector<int16_t> ReadRawSamples(const std::string& path);

} // namespace qel::test
