// SPDX-License-Identifier: MIT
#include "shell/typing.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace qel {

namespace {
constexpr uint8_t VkEnter = 0x0D;
}

void TKeyTimeline::Tap(uint8_t virtualKey, int64_t holdNs, int64_t afterNs) {
    Down(virtualKey);
    Releases[virtualKey].push_back(Keys.size());
    Keys.push_back({Now + std::max<int64_t>(holdNs, 1), virtualKey, false});
    Now += afterNs;
}

void TKeyTimeline::Down(uint8_t virtualKey) {
    // A release of the same key still to come is moved here: a key cannot go down twice. Releases added
    // before the key's last press already lie at or before it, so only the later ones are looked at.
    for (size_t i : Releases[virtualKey])
        if (Keys[i].TimeNs > Now) Keys[i].TimeNs = Now;
    Releases[virtualKey].clear();
    Keys.push_back({Now, virtualKey, true});
    LastDown[virtualKey] = Now;
    Pressed[virtualKey] = true;
}

void TKeyTimeline::Up(uint8_t virtualKey) {
    // A release comes at least 1 ns after the press, so that sorting keeps it after it (presses go down
    // at Now, which only moves forward: the last press is the latest).
    int64_t at = Now;
    if (Pressed[virtualKey]) at = std::max(at, LastDown[virtualKey] + 1);
    Releases[virtualKey].push_back(Keys.size());
    Keys.push_back({at, virtualKey, false});
}

void TKeyTimeline::Sort() {
    std::stable_sort(Keys.begin(), Keys.end(), [](const TTimedKey& a, const TTimedKey& b) {
        return a.TimeNs != b.TimeNs ? a.TimeNs < b.TimeNs : (!a.Down && b.Down);
    });
    // The places have changed: every release is looked at by the next press of its key.
    for (std::vector<size_t>& list : Releases) list.clear();
    for (size_t i = 0; i < Keys.size(); ++i)
        if (!Keys[i].Down) Releases[Keys[i].VirtualKey].push_back(i);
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
    Text.clear();
    TextPos = 0;
    Pending.clear();
}

TTextCount TKeyPlayer::StartText(std::string text, const TTypingPace& pace, int64_t originNs) {
    TTextCount count;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++count.Keys;
        } else if (VirtualKeyForChar(c) != 0) {
            ++count.Keys;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count.Skipped;
        }
    }
    Keys.clear();
    Next = 0;
    Pending.clear();
    Text = std::move(text);
    TextPos = 0;
    TextPace = pace;
    TextNs = 0;
    Made = 0;
    OriginNs = originNs;
    return count;
}

void TKeyPlayer::Apply(TKeyLatch& latch, uint8_t virtualKey, bool down) {
    if (down && !Held[virtualKey]) {
        Held[virtualKey] = true;
        latch.Press(virtualKey);
    } else if (!down && Held[virtualKey]) {
        Held[virtualKey] = false;
        latch.Release(virtualKey);
    }
}

bool TKeyPlayer::NextTextKey(size_t& pos, uint8_t& virtualKey, int64_t& afterNs) const {
    while (pos < Text.size()) {
        char c = Text[pos++];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && pos < Text.size() && Text[pos] == '\n') ++pos;
            virtualKey = VkEnter;
            afterNs = TextPace.EveryNs + TextPace.LineNs;
            return true;
        }
        if ((virtualKey = VirtualKeyForChar(c)) != 0) {
            afterNs = TextPace.EveryNs;
            return true;
        }
    }
    return false;
}

void TKeyPlayer::PlayText(TKeyLatch& latch, int64_t untilNs) {
    for (;;) {
        size_t pos = TextPos;
        uint8_t vk = 0;
        int64_t afterNs = 0;
        bool more = NextTextKey(pos, vk, afterNs);
        if (more) // the press moves its key's release still to come to it, as TKeyTimeline::Down does
            for (TPendingRelease& r : Pending)
                if (r.VirtualKey == vk && r.TimeNs > TextNs) r.TimeNs = TextNs;
        int64_t downNs = more ? TextNs : std::numeric_limits<int64_t>::max();
        // The releases due by the press (at one time releases go first), earliest first.
        for (;;) {
            auto first = std::min_element(Pending.begin(), Pending.end(), [](const auto& a, const auto& b) {
                return a.TimeNs != b.TimeNs ? a.TimeNs < b.TimeNs : a.Order < b.Order;
            });
            if (first == Pending.end() || first->TimeNs > downNs || first->TimeNs > untilNs) break;
            Apply(latch, first->VirtualKey, false);
            Pending.erase(first);
        }
        if (!more) {
            Text.clear();
            Text.shrink_to_fit();
            TextPos = 0;
            return;
        }
        if (downNs > untilNs) return;
        TextPos = pos;
        Apply(latch, vk, true);
        Pending.push_back({TextNs + std::max<int64_t>(TextPace.HoldNs, 1), Made++, vk});
        TextNs += afterNs;
    }
}

void TKeyPlayer::PlayUntil(TKeyLatch& latch, int64_t nowNs) {
    for (; Next < Keys.size() && OriginNs + Keys[Next].TimeNs <= nowNs; ++Next)
        Apply(latch, Keys[Next].VirtualKey, Keys[Next].Down);
    if (TextPos < Text.size() || !Pending.empty()) PlayText(latch, nowNs - OriginNs);
}

void TKeyPlayer::Rebase(int64_t originNs) {
    const int64_t shift = OriginNs - originNs;
    Keys.erase(Keys.begin(), Keys.begin() + ptrdiff_t(std::min(Next, Keys.size())));
    Next = 0;
    for (TTimedKey& k : Keys) k.TimeNs += shift;
    Text.erase(0, TextPos);
    TextPos = 0;
    TextNs += shift;
    for (TPendingRelease& r : Pending) r.TimeNs += shift;
    if (Text.empty() && Pending.empty()) {
        TextNs = 0;
        Made = 0;
        TextPace = {0, 1};
    }
    OriginNs = originNs;
}

void TKeyPlayer::Cancel(TKeyLatch& latch) {
    for (size_t vk = 0; vk < Held.size(); ++vk)
        if (Held[vk]) latch.Release(uint8_t(vk));
    Held.reset();
    Keys.clear();
    Next = 0;
    Text.clear();
    Text.shrink_to_fit();
    TextPos = 0;
    Pending.clear();
}

} // namespace qel
