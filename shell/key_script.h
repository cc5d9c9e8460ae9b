// SPDX-License-Identifier: MIT
// Scripted key presses for the headless runner: text typed key by key, named keys, waits, holds and
// keys that overlap.
//
//   HELLO, WORLD<Enter>      plain text: letters, digits, space and the machine's signs , - . / : ; @ [ \ ] ^
//   <Enter> <Esc> <Left> ... named keys (see KeyNames in key_script.cpp), <F1>..<F8>, <0x41> a key code
//   <wait 500ms> <wait 2s>   a pause
//   <hold Right 1500ms>      one key held down for a while (auto-repeat)
//   <down A> <up A>          a key goes down or up now (time moves on only by waits): rolled or nested
//                            keys, e.g. <down A><wait 30ms><down B><wait 10ms><up A><wait 30ms><up B>
//   <pace 10ms 40ms>         from here on each key is held 10 ms and the next goes down 40 ms after it
//                            (a hold longer than the step: the keys overlap)
//   <back 5> <forward 5>     reverse debugging at this moment: the machine 5 instructions back or forward
//   <back-to-break>          back to the previous stop of a breakpoint or watchpoint (--break, --watch)
//   <continue>               run on from a stop (or from a moment gone back to) up to the next stop
//   <last-write 7FF0>        where the byte at 7FF0 was last written (the instruction, its registers)
// By default each key is held for DefaultHoldNs and the next goes down DefaultStepNs after it; a hold is
// followed by DefaultGapNs. The keys go through the same key latch as the window's.
#pragma once

#include "shell/typing.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

constexpr int64_t DefaultHoldNs = 4 * TickNs;
constexpr int64_t DefaultStepNs = 8 * TickNs;
constexpr int64_t DefaultGapNs = 4 * TickNs;
constexpr double MaxScriptWaitNs = 86400e9; // a wait or hold of at most a day

// A reverse-debugging command of a script, at its time.
enum class TScriptActionKind : uint8_t { Back, Forward, BackToBreak, LastWrite, Continue };
struct TScriptAction {
    int64_t TimeNs = 0;
    TScriptActionKind Kind = TScriptActionKind::Back;
    uint64_t Value = 0; // instructions, or the address
};

struct TKeyScript {
    std::vector<TTimedKey> Keys; // in time order
    int64_t EndNs = 0;           // the time after the script
    std::vector<TScriptAction> Actions;
};

// Parses a script whose first key goes down at startNs; false and a message on a syntax error.
bool ParseKeyScript(std::string_view text, int64_t startNs, TKeyScript& script, std::string& error);

} // namespace qel
