// SPDX-License-Identifier: MIT
// A lock-free ring buffer of samples between one producer thread (the emulation) and one consumer
// thread (the audio device). Each side owns one index; neither ever waits for the other. The storage
// is made once, at construction.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace qel {

class TSampleRing {
  public:
    // Room for `capacity` samples, rounded up to a power of two.
    explicit TSampleRing(size_t capacity);

    size_t Capacity() const { return Mask + 1; }
    // Samples waiting: exact for either side about its own index, a lower or upper bound about the other.
    size_t Size() const;

    // Producer: appends as many samples as fit and returns how many.
    size_t Push(std::span<const int16_t> samples);
    // Consumer: takes up to out.size() samples and returns how many.
    size_t Pop(std::span<int16_t> out);

  private:
    std::unique_ptr<int16_t[]> Data;
    size_t Mask;
    alignas(64) std::atomic<uint64_t> Head{0}; // written by the producer: samples pushed in all
    alignas(64) std::atomic<uint64_t> Tail{0}; // written by the consumer: samples popped in all
};

} // namespace qel
