// SPDX-License-Identifier: MIT
// Timed typing: text turned into key presses and releases at set times, and played into a key latch.
// The headless runner's key scripts and the window's paste both type through it, so a script types
// exactly what the window would.
#pragma once

#include "machine/memory_map.h"
#include "shell/key_latch.h"

#include <array>
#include <cstdint>
#include <string>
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
constexpr TTypingPace PastePace{3 * TickNs, 3 * TickNs, 25 * TickNs};

// A time line of key events being built; keys are pressed in the order they are added. Each key costs
// the same whatever came before it: the releases still to come are kept per key.
struct TKeyTimeline {
    std::vector<TTimedKey> Keys;
    int64_t Now = 0; // where the next key goes (it only moves forward)

    // A key held for holdNs from Now; the next key goes down afterNs after this one. A key still down
    // from before is released first.
    void Tap(uint8_t virtualKey, int64_t holdNs, int64_t afterNs);
    void Down(uint8_t virtualKey);
    void Up(uint8_t virtualKey);
    // The events in time order (at one time: releases first, then in the order they were added).
    void Sort();

  private:
    std::array<std::vector<size_t>, 256> Releases; // per key: its releases added since its last press
    std::array<int64_t, 256> LastDown{};           // per key: the time of its last press
    std::array<bool, 256> Pressed{};               // per key: it has been pressed
};

// The virtual-key code that types this character into the machine's monitor, or 0: letters (either
// case), digits, space and the machine's signs , - . / : ; @ [ \ ] ^.
uint8_t VirtualKeyForChar(char c);

// Types UTF-8 text at a pace: line ends (LF, CR or CR LF) as Enter, what no key types skipped. Returns
// the number of characters skipped.
int TypeText(std::string_view text, const TTypingPace& pace, TKeyTimeline& timeline);

struct TTextCount {
    size_t Keys = 0;    // keys the text types
    size_t Skipped = 0; // characters no key types
};

// Plays keys into a latch: a sorted time line, or text typed at a pace whose keys are made only as they
// fall due (the same events TypeText and Sort give, for a pace with EveryNs above 0), so that text of any
// length is queued in one pass over it and costs memory for its own bytes only. Cancel lets go of every
// key it holds.
class TKeyPlayer {
  public:
    void Start(std::vector<TTimedKey> keys, int64_t originNs);
    TTextCount StartText(std::string text, const TTypingPace& pace, int64_t originNs);
    void PlayUntil(TKeyLatch& latch, int64_t nowNs);
    void Cancel(TKeyLatch& latch);
    // The time line moves later by ns (the paused time is not caught up on).
    void Delay(int64_t ns) { OriginNs += ns; }
    // The same future from a new origin: the keys played and the text typed are dropped, the times still
    // to come are made relative to the new origin (a state saves the one form of each future).
    void Rebase(int64_t originNs);
    bool Playing() const { return Next < Keys.size() || TextPos < Text.size() || !Pending.empty(); }

    // The player's fields for the session's state (the walkers of shell/state_fields.h). OriginNs is the
    // host's clock: the caller makes it relative to the moment of saving.
    template <class V, class Self> static void Visit(V& v, Self& p);

  private:
    struct TPendingRelease {
        int64_t TimeNs;
        uint64_t Order; // the order it was made in: releases due at one time go in this order
        uint8_t VirtualKey;
    };
    void Apply(TKeyLatch& latch, uint8_t virtualKey, bool down);
    bool NextTextKey(size_t& pos, uint8_t& virtualKey, int64_t& afterNs) const; // skips untyped text
    void PlayText(TKeyLatch& latch, int64_t untilNs);

    std::vector<TTimedKey> Keys;
    size_t Next = 0;
    int64_t OriginNs = 0;
    TVirtualKeys Held; // keys it has pressed and not yet released

    std::string Text; // text still to type from TextPos, at TextPace; TextNs: where its next key goes
    size_t TextPos = 0;
    TTypingPace TextPace{0, 1};
    int64_t TextNs = 0;
    uint64_t Made = 0;
    std::vector<TPendingRelease> Pending; // releases of keys typed from the text, not yet played
};

constexpr size_t MaxStateKeys = 1 << 22;   // timed key events in a state
constexpr size_t MaxStateText = 16u << 20; // bytes of text still to type

template <class V, class Self> void TKeyPlayer::Visit(V& v, Self& p) {
    size_t keys = p.Keys.size();
    v.Count("Typing.Keys", keys, MaxStateKeys);
    if constexpr (V::Reads) p.Keys.resize(keys);
    for (auto& k : p.Keys) {
        v.I64("Typing.Key.TimeNs", k.TimeNs, -MaxStateTimeNs, MaxStateTimeNs);
        v.U8("Typing.Key.VirtualKey", k.VirtualKey);
        v.Bool("Typing.Key.Down", k.Down);
    }
    v.Count("Typing.Next", p.Next, p.Keys.size());
    v.I64("Typing.OriginNs", p.OriginNs, -MaxStateTimeNs, MaxStateTimeNs);
    VisitKeySet(v, "Typing.Held", p.Held);
    v.Text("Typing.Text", p.Text, MaxStateText);
    v.Count("Typing.TextPos", p.TextPos, p.Text.size());
    v.I64("Typing.Pace.HoldNs", p.TextPace.HoldNs, 0, MaxStateTimeNs);
    v.I64("Typing.Pace.EveryNs", p.TextPace.EveryNs, 1, MaxStateTimeNs);
    v.I64("Typing.Pace.LineNs", p.TextPace.LineNs, 0, MaxStateTimeNs);
    v.I64("Typing.TextNs", p.TextNs, -MaxStateTimeNs, MaxStateTimeNs);
    v.U64("Typing.Made", p.Made);
    size_t pending = p.Pending.size();
    v.Count("Typing.Pending", pending, 256);
    if constexpr (V::Reads) p.Pending.resize(pending);
    for (auto& r : p.Pending) {
        v.I64("Typing.Pending.TimeNs", r.TimeNs, -MaxStateTimeNs, MaxStateTimeNs);
        v.U64("Typing.Pending.Order", r.Order);
        v.U8("Typing.Pending.VirtualKey", r.VirtualKey);
    }
}

} // namespace qel
