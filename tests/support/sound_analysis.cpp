// SPDX-License-Identifier: MIT
#include "tests/support/sound_analysis.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qel::test {
namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The top byte is widened before the shift, as a byte promoted to int would shift into the sign
// bit.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

std::vector<int16_t> Samples(const uint8_t* p, size_t count) {
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = int16_t(Get16(p + 2 * i));
    return out;
}

} // namespace

// End is one past the last loud sample. Quiet samples inside a tone, near its zero crossings, do
// not split a burst as long as they are fewer than minGap.
std::vector<TBurst> FindBursts(std::span<const int16_t> samples, int threshold, size_t minGap) {
    std::vector<TBurst> bursts;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(int(samples[i])) <= threshold) continue;
        // Loud samples at 100 and 105 have End = 101 and a gap of 4: minGap 5 joins them, minGap 4
        // starts a new burst.
        if (!bursts.empty() && i - bursts.back().End < minGap)
            bursts.back().End = i + 1;
        else
            bursts.push_back({i, i + 1});
    }
    return bursts;
}

// Returns cycles per sample, which the caller multiplies by the sample rate to get hertz.
double ToneFrequency(std::span<const int16_t> samples, size_t from, size_t to) {
    to = std::min(to, samples.size());
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            // Places the crossing between the two samples by a straight line: from -100 to 300 it
            // lies 0.25 of the way. The condition above keeps the divisor positive.
            double at = double(i - 1) + double(-samples[i - 1]) / double(samples[i] - samples[i - 1]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    // One crossing bounds no period. Eleven crossings over 1000 samples bound ten periods, giving
    // 0.01.
    if (crossings < 2) return 0;
    return (crossings - 1) / (last - first);
}

// Widened to int, so -32768 counts as 32768; an empty range gives 0.
int PeakMagnitude(std::span<const int16_t> samples, size_t from, size_t to) {
    int peak = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    return peak;
}

std::optional<std::vector<int16_t>> ReadWavFile(const std::string& path, int rate) {
    std::vector<uint8_t> b = ReadBytes(path);
    // The size test comes first, so the fixed offsets below stay inside the data; a file that
    // cannot be opened reads as empty and fails here.
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 || std::memcmp(b.data() + 36, "data", 4) != 0)
        return std::nullopt;
    uint32_t data = Get32(&b[40]);
    // Accepts just a 44-byte header and 16-bit mono PCM, with sizes that agree: 1000 samples need
    // data 2000, a RIFF size of 2036 and a file of 2044 bytes.
    if (Get32(&b[4]) != 36 + data || Get32(&b[16]) != 16 || Get16(&b[20]) != 1 || Get16(&b[22]) != 1 ||
        Get32(&b[24]) != uint32_t(rate) || Get32(&b[28]) != uint32_t(rate) * 2 || Get16(&b[32]) != 2 ||
        Get16(&b[34]) != 16 || b.size() != 44 + size_t(data))
        return std::nullopt;
    return Samples(b.data() + 44, data / 2);
}

// There is no header to check: a file that cannot be opened gives no samples, and an odd last byte
// is dropped.
std::vector<int16_t> ReadRawSamples(const std::string& path) {
    std::vector<uint8_t> b = ReadBytes(path);
    return Samples(b.data(), b.size() / 2);
}

} // namespace qel::test
