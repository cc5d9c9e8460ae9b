// SPDX-License-Identifier: MIT
#include "shell/sound/sample_ring.h"

#include <algorithm>
#include <bit>

namespace qel {

// A power of two lets `& Mask` stand for the modulo: asking for 1000 gives 1024 slots and a Mask
// of 1023.
TSampleRing::TSampleRing(size_t capacity)
    : Data(new int16_t[std::bit_ceil(std::max<size_t>(capacity, 2))]()),
      Mask(std::bit_ceil(std::max<size_t>(capacity, 2)) - 1) {}

size_t TSampleRing::Size() const {
    return size_t(Head.load(std::memory_order_acquire) - Tail.load(std::memory_order_acquire));
}

// Acquiring Tail pairs with Pop's release, so a slot is reused only after its sample was copied
// out. Head is released after the samples are written, so Pop sees them complete. What does not
// fit is left to the caller.
size_t TSampleRing::Push(std::span<const int16_t> samples) {
    uint64_t head = Head.load(std::memory_order_relaxed);
    uint64_t tail = Tail.load(std::memory_order_acquire);
    size_t n = std::min(samples.size(), Capacity() - size_t(head - tail));
    for (size_t i = 0; i < n; ++i) Data[(head + i) & Mask] = samples[i];
    Head.store(head + n, std::memory_order_release);
    return n;
}

size_t TSampleRing::Pop(std::span<int16_t> out) {
    uint64_t tail = Tail.load(std::memory_order_relaxed);
    uint64_t head = Head.load(std::memory_order_acquire);
    size_t n = std::min(out.size(), size_t(head - tail));
    for (size_t i = 0; i < n; ++i) out[i] = Data[(tail + i) & Mask];
    Tail.store(tail + n, std::memory_order_release);
    return n;
}

} // namespace qel
