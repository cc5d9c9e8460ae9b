// SPDX-License-Identifier: MIT
#include "shell/key_script.h"

#include "util/command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace qel {
namespace {

// Turns script text into timed key events and reverse-debugging actions. ParseKeyScript walks the
// text once: a character outside angle brackets becomes a tap at the current pace, while a
// bracketed command is split into words and tried against one form after another. One clock,
// timeline.Now, runs through the parse and stamps the actions, so a command takes effect at the
// moment its place in the text has reached. The key events are sorted after the walk, because
// overlapping holds produce them out of time order.
struct TKeyName {
    std::string_view Name;
    uint8_t VirtualKey;
};

constexpr TKeyName KeyNames[] = {
    {"enter", 0x0D},  {"esc", 0x1B},    {"escape", 0x1B}, {"backspace", 0x08}, {"bs", 0x08},
    {"space", 0x20},  {"left", 0x25},   {"up", 0x26},     {"right", 0x27},     {"down", 0x28},
    {"home", 0x24},   {"end", 0x23},    {"pageup", 0x21}, {"pagedown", 0x22},  {"insert", 0x2D},
    {"delete", 0x2E}, {"tab", 0x09},    {"shift", 0x10},  {"ctrl", 0x11},      {"alt", 0x12},
    {"comma", 0xBC},  {"period", 0xBE}, {"f1", 0x70},     {"f2", 0x71},        {"f3", 0x72},
    {"f4", 0x73},     {"f5", 0x74},     {"f6", 0x75},     {"f7", 0x76},        {"f8", 0x77},
};

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Tries the table, then a 0x code, then a single character. A failed character lookup has already
// set vk to 0, so vk means something only when the result is true.
bool NamedKey(std::string_view name, uint8_t& vk) {
    std::string lower = Lower(name);
    for (const TKeyName& k : KeyNames)
        if (k.Name == lower) {
            vk = k.VirtualKey;
            return true;
        }
    if (lower.size() > 2 && lower.starts_with("0x")) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(lower.data() + 2, lower.data() + lower.size(), value, 16);
        // The whole word must be digits, so 0x4G is refused, and the range check stops 0x141 from
        // being cut to 0x41 by the cast.
        if (ec == std::errc() && end == lower.data() + lower.size() && value < 256) {
            vk = uint8_t(value);
            return true;
        }
    }
    if (name.size() == 1 && (vk = VirtualKeyForChar(name[0])) != 0) return true;
    return false;
}

// "500ms", "2s", "1.5s" -> nanoseconds.
bool ParseDuration(std::string_view text, int64_t& ns) {
    // The number read in the "C" locale without std::from_chars, which some toolchains lack for doubles.
    size_t split = text.find_first_not_of("0123456789.eE+-");
    if (split == std::string_view::npos || text.starts_with('+')) return false;
    double value = 0;
    if (!ParseDecimal(text.substr(0, split), value) || value < 0) return false;
    std::string_view unit = text.substr(split);
    double scale = unit == "ms" ? 1e6 : unit == "s" ? 1e9 : 0;
    // A scale of 0 marks an unknown unit. The limit is tested in double before the cast, since
    // converting a value beyond int64_t's range is undefined; 1.5s gives 1.5 * 1e9 = 1500000000.
    if (scale == 0 || value * scale > MaxScriptWaitNs) return false;
    ns = int64_t(value * scale);
    return true;
}

// The words are views into s and live only as long as its text. A run of spaces gives no empty
// word.
std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t start = i;
        while (i < s.size() && s[i] != ' ') ++i;
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

// A count of instructions: 1 to 9 decimal digits.
bool IsCount(std::string_view w) {
    return !w.empty() && w.size() <= 9 &&
           std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An address: 1 to 4 hexadecimal digits.
bool IsAddress(std::string_view w) {
    return !w.empty() && w.size() <= 4 &&
           std::all_of(w.begin(), w.end(), [](char c) { return std::isxdigit(uint8_t(c)) != 0; });
}

// The character at text[at] as a message shows it: a UTF-8 sequence whole, a control character or a byte
// that starts no sequence as \xNN; length is how many bytes it takes.
std::string ShownCharacter(std::string_view text, size_t at, size_t& length) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(at);
    // Bytes 80 to C1 cannot lead a sequence and fall to length 1, where the test for printable
    // ASCII rejects them; F5 and above would pass as 3 and are put back to 1 below.
    length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 1;
    if (lead >= 0xF5) length = 1;
    bool whole = length == 1 ? lead >= 0x20 && lead < 0x7F : at + length <= text.size();
    for (size_t k = 1; whole && k < length; ++k) whole = (byte(at + k) & 0xC0) == 0x80;
    if (whole) return std::string(text.substr(at, length));
    length = 1;
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(lead));
    return escaped;
}

// The position of text[at] in characters, from 1 (the bytes that continue a UTF-8 sequence not counted).
size_t CharacterPosition(std::string_view text, size_t at) {
    size_t position = 1;
    for (size_t k = 0; k < at; ++k) position += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
    return position;
}

} // namespace

// Keys and EndNs are written only on success, but Actions is cleared at once and filled during the
// walk, so a script is usable only after true; TKeySequencer::Start parses into a local one and
// keeps it only then.
bool ParseKeyScript(std::string_view text, int64_t startNs, TKeyScript& script, std::string& error) {
    script.Actions.clear();
    TKeyTimeline timeline;
    timeline.Now = startNs;
    TTypingPace pace{DefaultHoldNs, DefaultStepNs};
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '<') {
            uint8_t vk = VirtualKeyForChar(c);
            if (vk == 0) {
                size_t length = 1;
                error = "key script: no key types '" + ShownCharacter(text, i, length) + "' at position " +
                        std::to_string(CharacterPosition(text, i));
                return false;
            }
            timeline.Tap(vk, pace.HoldNs, pace.EveryNs);
            ++i;
            continue;
        }
        size_t close = text.find('>', i);
        if (close == std::string_view::npos) {
            error = "key script: '<' without '>' at position " + std::to_string(i + 1);
            return false;
        }
        std::string_view inner = text.substr(i + 1, close - i - 1);
        std::vector<std::string_view> words = Words(inner);
        std::string verb = words.empty() ? std::string() : Lower(words[0]);
        uint8_t vk = 0;
        int64_t ns = 0, ns2 = 0;
        // Each form checks its word count and arguments, and a command that fits none ends in the
        // error. The count also tells the verb of "down A" from the arrow key of a lone "down",
        // which reaches the last NamedKey test.
        if (words.size() == 2 && verb == "wait" && ParseDuration(words[1], ns)) {
            timeline.Now += ns;
        } else if (words.size() == 3 && verb == "hold" && NamedKey(words[1], vk) &&
                   ParseDuration(words[2], ns)) {
            timeline.Tap(vk, ns, ns + DefaultGapNs);
        } else if (words.size() == 2 && (verb == "down" || verb == "up") && NamedKey(words[1], vk)) {
            if (verb == "down")
                timeline.Down(vk);
            else
                timeline.Up(vk);
        } else if (words.size() == 3 && verb == "pace" && ParseDuration(words[1], ns) &&
                   ParseDuration(words[2], ns2)) {
            pace = {ns, ns2};
        } else if (words.size() == 2 && (verb == "back" || verb == "forward") && IsCount(words[1])) {
            TScriptActionKind kind = verb == "back" ? TScriptActionKind::Back : TScriptActionKind::Forward;
            script.Actions.push_back({timeline.Now, kind, std::stoull(std::string(words[1]))});
        } else if (words.size() == 1 && verb == "back-to-break") {
            script.Actions.push_back({timeline.Now, TScriptActionKind::BackToBreak, 0});
        } else if (words.size() == 1 && verb == "continue") {
            script.Actions.push_back({timeline.Now, TScriptActionKind::Continue, 0});
        } else if (words.size() == 2 && verb == "last-write" && IsAddress(words[1])) {
            script.Actions.push_back({timeline.Now, TScriptActionKind::LastWrite,
                                      std::stoull(std::string(words[1]), nullptr, 16)});
        } else if (words.size() == 1 && NamedKey(words[0], vk)) {
            timeline.Tap(vk, pace.HoldNs, pace.EveryNs);
        } else {
            error = "key script: cannot read <" + std::string(inner) + ">";
            return false;
        }
        i = close + 1;
    }
    // With a hold of 100 ms and a step of 40 ms, the first key's release comes after the second
    // key's press. TKeySequencer::NextTick stops at the first event still ahead, so it needs time
    // order.
    timeline.Sort();
    script.Keys = std::move(timeline.Keys);
    script.EndNs = timeline.Now;
    // Now can lie before the last release: one key at that pace leaves Now 40 ms after the start
    // but its release at 100 ms. TKeySequencer::Busy ends at EndNs, so the later of the two
    // counts.
    for (const TTimedKey& k : script.Keys) script.EndNs = std::max(script.EndNs, k.TimeNs);
    return true;
}

} // namespace qel
