// Scripted key presses for the headless runner: text typed key by key, named keys, waits and holds.
//
//   HELLO, WORLD<Enter>      plain text: letters, digits, space and the machine's signs , - . / : ; @ [ \ ] ^
//   <Enter> <Esc> <Left> ... named keys (see KeyNames in key_script.cpp), <F1>..<F8>, <0x41> a key code
//   <wait 500ms> <wait 2s>   a pause
//   <hold Right 1500ms>      one key held down for a while (auto-repeat)
// Each key is held for HoldTicks ticks and then released for GapTicks ticks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

constexpr int DefaultHoldTicks = 4;
constexpr int DefaultGapTicks = 4;
constexpr double MaxScriptWaitNs = 86400e9; // a wait or hold of at most a day

struct TKeyEvent {
    int64_t Tick;  // the tick at which the key goes down
    int64_t Ticks; // how many ticks it stays down
    uint8_t VirtualKey;
};

struct TKeyScript {
    std::vector<TKeyEvent> Events;
    int64_t EndTick = 0; // the first tick after the script
};

// Parses a script whose first key goes down at startTick; false and a message on a syntax error.
bool ParseKeyScript(std::string_view text, int64_t startTick, int64_t tickNs, TKeyScript& script,
                    std::string& error);

// The virtual-key code that types this character into the machine's monitor, or 0.
uint8_t VirtualKeyForChar(char c);

} // namespace qel
