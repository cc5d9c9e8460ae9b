// The key-script parser: any text is a script or a syntax error with a message; a script's events are
// in order, within the script and on keys that exist.
#include "shell/headless.h"
#include "shell/key_script.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qel;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TKeyScript script;
    std::string error;
    if (!ParseKeyScript(text, 12, TickNs, script, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    int64_t last = 12;
    for (const TKeyEvent& e : script.Events) {
        if (e.Tick < last || e.Ticks <= 0 || e.Tick + e.Ticks > script.EndTick) std::abort();
        last = e.Tick;
    }
    return 0;
}
