// SPDX-License-Identifier: MIT
// Timed typing: text turned into key presses and releases at set times, and played into a key latch.
// The headless runner's key scripts and the window's paste both type through it, so a script types
// exactly what the window would.
#pragma once

#include "shell/key_latch.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace qel {

struct TTimedKey {
    int64_t TimeNs;
    uint8_t VirtualKey;
    bool Down;
};

// How text is typed: each key held HoldNs, the next one going down EveryNs after it (less than HoldNs:
// the keys overlap, as in fast typing), and LineNs more after an Enter, for the command it starts.
struct TTypingPace {
    int64_t HoldNs;
    int64_t EveryNs;
    int64_t LineNs = 0;
};

// The pace of a paste: three ticks down, a new key every three ticks, half a second after each line.
constexpr TTypingPace PastePace{60'000'000, 60'000'000, 500'000'000};

// A time line of key events being built; keys are pressed in the order they are added.
struct TKeyTimeline {
    std::vector<TTimedKey> Keys;
    int64_t Now = 0; // where the next key goes

    // A key held for holdNs from Now; the next key goes down afterNs after this one. A key still down
    // from before is released first.
    void Tap(uint8_t virtualKey, int64_t holdNs, int64_t afterNs);
    void Down(uint8_t virtualKey);
    void Up(uint8_t virtualKey);
    // The events in time order (at one time: releases first, then in the order they were added).
    void Sort();
};

// The virtual-key code that types this character into the machine's monitor, or 0: letters (either
// case), digits, space and the machine's signs , - . / : ; @ [ \ ] ^.
uint8_t VirtualKeyForChar(char c);

// Types UTF-8 text at a pace: line ends (LF, CR or CR LF) as Enter, what no key types skipped. Returns
// the number of characters skipped.
int TypeText(std::string_view text, const TTypingPace& pace, TKeyTimeline& timeline);

// Plays a sorted time line into a latch: the events due by a time, and a cancel that lets go of every
// key it holds.
class TKeyPlayer {
  public:
    void Start(std::vector<TTimedKey> keys, int64_t originNs);
    void PlayUntil(TKeyLatch& latch, int64_t nowNs);
    void Cancel(TKeyLatch& latch);
    bool Playing() const { return Next < Keys.size(); }

  private:
    std::vector<TTimedKey> Keys;
    size_t Next = 0;
    int64_t OriginNs = 0;
    TVirtualKeys Held; // keys it has pressed and not yet released
};

} // namespace qel
