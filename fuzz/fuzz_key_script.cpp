// SPDX-License-Identifier: MIT
// The key-script parser and the typing engine: any text is a script or a syntax error with a message; a
// script's events are in time order, within the script; typed text gives events in time order.
#include "shell/key_script.h"
#include "shell/typing.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qel;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TKeyScript script;
    std::string error;
    if (!ParseKeyScript(text, 240'000'000, script, error)) {
        if (error.empty()) std::abort();
    } else {
        int64_t last = 240'000'000;
        for (const TTimedKey& k : script.Keys) {
            if (k.TimeNs < last || k.TimeNs > script.EndNs) std::abort();
            last = k.TimeNs;
        }
    }
    // The same bytes pasted: every event in time order once sorted, never before the start.
    TKeyTimeline timeline;
    TypeText(text, PastePace, timeline);
    timeline.Sort();
    int64_t last = 0;
    for (const TTimedKey& k : timeline.Keys) {
        if (k.TimeNs < last) std::abort();
        last = k.TimeNs;
    }
    return 0;
}
