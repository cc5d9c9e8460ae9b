// SPDX-License-Identifier: MIT
// The key latch between the host's key events and the key matrix. The machine sees the keys only at
// a tick's start (every 20 ms), and the monitor counts a key once two scans of the matrix in frames one
// after the other agree on it; a key pressed and released between two ticks, or held for one tick,
// would never be seen. The latch queues the host's presses and releases in the order they happened and
// applies them at tick starts so that every one of them is seen:
//
// - a key with a matrix position stays down for MinDownTicks ticks and then up for MinUpTicks ticks
//   before it can go down again: the monitor's two agreeing scans (POLLKEY, 2 frames) and one frame
//   more, in which the monitor may not scan (POLLKEY runs at most once a frame, from the key wait, the
//   console and the scroll; a command that runs longer without it can still miss a shorter tap);
// - such presses reach the matrix at least PressSpacingTicks apart, so the monitor's scans see them
//   go down one after the other, in the order they were typed, even past one frame without a scan;
// - an event waits while the one before it waits, so keys overlap in the matrix exactly as they did
//   on the host (a rolled a-down b-down a-up b-up stays rolled, a-down a-up b-down b-up never overlaps);
// - a key held longer than these minimums goes up at the first tick start after its release, as the
//   plain poll would have it; a release followed at once by a press of the same key (an auto-repeat
//   pair: both come since the last tick, the key down for AutoRepeatTicks at least) leaves it down.
// The control keys (Esc, F5-F8) are seen for at least one tick; the other keys (Shift, Ctrl ...) are
// left out, as nothing in the machine or the tick looks at them.
//
// Host key codes are taken through MachineKeyCodes (keypad digits, the PC's symbol keys), so the latch
// gives the codes KeyMapTable places.
#pragma once

#include "shell/input.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace qel {

// A set of keys as 32 bytes, bit k of byte k / 8 for key k.
template <class V, class K> void VisitKeySet(V& v, const char* name, K& keys) {
    std::array<uint8_t, 32> bytes{};
    for (size_t k = 0; k < 256; ++k)
        if (keys[k]) bytes[k / 8] = uint8_t(bytes[k / 8] | 1 << (k % 8));
    v.Bytes(name, bytes);
    if constexpr (V::Reads)
        for (size_t k = 0; k < 256; ++k) keys[k] = (bytes[k / 8] >> (k % 8)) & 1;
}

constexpr int64_t MaxStateTimeNs = int64_t(1) << 62;
constexpr int MinDownTicks = 3;
constexpr int MinUpTicks = 3;
constexpr int PressSpacingTicks = 2;
constexpr int AutoRepeatTicks = 10; // auto-repeat starts 200 ms or more after a press

class TKeyLatch {
  public:
    TKeyLatch() { Age.fill(255); }

    // A host key goes down or up. Presses of a key already down (auto-repeat) change nothing; a code
    // that several keys give stays down until the last of them is released.
    void Press(uint8_t hostKey);
    void Release(uint8_t hostKey);
    // The host no longer gives keys (the window lost the focus): every key held is released now; keys
    // still in their minimum time finish it.
    void ReleaseAll();

    // At a tick's start: applies the events that are due and returns the keys down for this tick.
    const TVirtualKeys& Tick();
    const TVirtualKeys& Applied() const { return Down; }
    // A tick that applies nothing (one a resting host let pass, run late): the latch's clock moves on and
    // the events waiting count as come after it.
    void Pass();
    // No event is waiting to be applied.
    bool Idle() const { return Count == 0; }

    // The latch's fields for the session's state (the walkers of shell/state_fields.h).
    template <class V, class Self> static void Visit(V& v, Self& l);

  private:
    struct TEvent {
        uint8_t Key;
        bool Down;
        uint32_t Stamp; // the number of ticks begun when it came
    };
    static constexpr size_t Capacity = 1024;
    static constexpr size_t ReleaseReserve = 256; // room kept for the releases of the keys held

    bool Push(uint8_t key, bool down);
    const TEvent& At(size_t i) const { return Queue[(Head + i) % Capacity]; }
    void Pop() {
        Head = (Head + 1) % Capacity;
        --Count;
    }

    std::array<uint8_t, 256> HostCount{}; // host keys held per code
    std::array<TEvent, Capacity> Queue{}; // events not yet applied, oldest first
    size_t Head = 0, Count = 0;
    TVirtualKeys Down;                  // the keys applied
    std::array<uint8_t, 256> Age{};     // ticks each code has spent in its applied state (255 at most)
    int SincePress = PressSpacingTicks; // ticks since the last press of a matrix key was applied
    uint32_t Ticks = 0;                 // ticks begun
};

template <class V, class Self> void TKeyLatch::Visit(V& v, Self& l) {
    v.Bytes("Latch.HostCount", l.HostCount);
    size_t count = l.Count;
    v.Count("Latch.Events", count, Capacity);
    for (size_t i = 0; i < count; ++i) {
        TEvent e{};
        if constexpr (!V::Reads) e = l.At(i);
        v.U8("Latch.Event.Key", e.Key);
        v.Bool("Latch.Event.Down", e.Down);
        v.U32("Latch.Event.Stamp", e.Stamp);
        if constexpr (V::Reads) l.Queue[i] = e;
    }
    if constexpr (V::Reads) {
        l.Head = 0;
        l.Count = count;
    }
    VisitKeySet(v, "Latch.Down", l.Down);
    v.Bytes("Latch.Age", l.Age);
    int64_t sincePress = l.SincePress;
    v.I64("Latch.SincePress", sincePress, 0, PressSpacingTicks);
    if constexpr (V::Reads) l.SincePress = int(sincePress);
    v.U32("Latch.Ticks", l.Ticks);
}

} // namespace qel
