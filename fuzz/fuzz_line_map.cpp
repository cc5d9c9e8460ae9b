// SPDX-License-Identifier: MIT
// The line map reader: any text is a map or an error with a message; a map's lookups agree with its
// ranges (each address names the last range over it, a line's ranges lie within its own).
#include "disasm/line_map.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qel::assembler;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TLineMap map;
    std::string error;
    if (!ParseLineMap(text, "fuzz.map", map, error)) {
        if (error.empty() || !map.Ranges.empty()) std::abort();
        return 0;
    }
    for (const TLineRange& r : map.Ranges)
        if (r.Last < r.First || r.Line < 1 || r.File >= map.Files.size()) std::abort();
    for (uint32_t a = 0; a < 0x10000; a += 61) {
        std::optional<TLineRange> r = RangeAt(map, uint16_t(a));
        if (r && (a < r->First || a > r->Last)) std::abort();
        if (r.has_value() != LineAt(map, uint16_t(a)).has_value()) std::abort();
    }
    for (uint32_t file = 0; file < map.Files.size() && file < 4; ++file) {
        if (FindMapFile(map, map.Files[file]) != file) std::abort();
        for (const TLineRange& r : map.Ranges) {
            if (r.File != file) continue;
            for (const TLineRange& part : RangesOfLine(map, file, r.Line))
                if (part.Line != r.Line || RangeAt(map, part.First)->Line != r.Line) std::abort();
            break;
        }
    }
    return 0;
}
