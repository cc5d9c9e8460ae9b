// SPDX-License-Identifier: MIT
#include "shell/typing.h"

#include <algorithm>
#include <cctype>

namespace qel {

namespace {
constexpr uint8_t VkEnter = 0x0D;
}

void TKeyTimeline::Tap(uint8_t virtualKey, int64_t holdNs, int64_t afterNs) {
    Down(virtualKey);
    Keys.push_back({Now + std::max<int64_t>(holdNs, 1), virtualKey, false});
    Now += afterNs;
}

void TKeyTimeline::Down(uint8_t virtualKey) {
    // A release of the same key still to come is moved here: a key cannot go down twice.
    for (TTimedKey& k : Keys)
        if (k.VirtualKey == virtualKey && !k.Down && k.TimeNs > Now) k.TimeNs = Now;
    Keys.push_back({Now, virtualKey, true});
}

void TKeyTimeline::Up(uint8_t virtualKey) {
    // A release comes at least 1 ns after the press, so that sorting keeps it after it.
    int64_t at = Now;
    for (const TTimedKey& k : Keys)
        if (k.VirtualKey == virtualKey && k.Down) at = std::max(at, k.TimeNs + 1);
    Keys.push_back({at, virtualKey, false});
}

void TKeyTimeline::Sort() {
    std::stable_sort(Keys.begin(), Keys.end(), [](const TTimedKey& a, const TTimedKey& b) {
        return a.TimeNs != b.TimeNs ? a.TimeNs < b.TimeNs : (!a.Down && b.Down);
    });
}

uint8_t VirtualKeyForChar(char c) {
    unsigned char u = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
    switch (u) {
    case ' ': return 0x20;
    case ',': return 0xBC; // column 3 row 4
    case '.': return 0xBE; // column 3 row 6
    case '-': return 0x3D; // column 3 row 5
    case '/': return 0x3F; // column 3 row 7
    default: break;
    }
    if (u >= 0x30 && u <= 0x5E && !(u >= 0x3C && u <= 0x3F)) return u;
    return 0;
}

int TypeText(std::string_view text, const TTypingPace& pace, TKeyTimeline& timeline) {
    int skipped = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            timeline.Tap(VkEnter, pace.HoldNs, pace.EveryNs + pace.LineNs);
        } else if (uint8_t vk = VirtualKeyForChar(c)) {
            timeline.Tap(vk, pace.HoldNs, pace.EveryNs);
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++skipped; // one for each character, not for each byte of it
        }
    }
    return skipped;
}

void TKeyPlayer::Start(std::vector<TTimedKey> keys, int64_t originNs) {
    Keys = std::move(keys);
    Next = 0;
    OriginNs = originNs;
}

void TKeyPlayer::PlayUntil(TKeyLatch& latch, int64_t nowNs) {
    for (; Next < Keys.size() && OriginNs + Keys[Next].TimeNs <= nowNs; ++Next) {
        const TTimedKey& k = Keys[Next];
        if (k.Down && !Held[k.VirtualKey]) {
            Held[k.VirtualKey] = true;
            latch.Press(k.VirtualKey);
        } else if (!k.Down && Held[k.VirtualKey]) {
            Held[k.VirtualKey] = false;
            latch.Release(k.VirtualKey);
        }
    }
}

void TKeyPlayer::Cancel(TKeyLatch& latch) {
    for (size_t vk = 0; vk < Held.size(); ++vk)
        if (Held[vk]) latch.Release(uint8_t(vk));
    Held.reset();
    Keys.clear();
    Next = 0;
}

} // namespace qel
