// The 8080's register file: byte registers whose pairs share storage, SP, PC, the five flag bytes and
// the interrupt-enable byte.
#pragma once

#include <bit>
#include <cstdint>

namespace qel {

static_assert(std::endian::native == std::endian::little, "register pairs assume a little-endian host");

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
struct TCpuState {
    uint8_t INTE = 0;
    uint8_t A = 0;
    union {
        uint16_t BC = 0;
        struct {
            uint8_t C, B;
        };
    };
    union {
        uint16_t DE = 0;
        struct {
            uint8_t E, D;
        };
    };
    union {
        uint16_t HL = 0;
        struct {
            uint8_t L, H;
        };
    };
    uint16_t SP = 0;
    uint16_t PC = 0;
    uint8_t S = 0, Z = 0, AC = 0, P = 0, CY = 0;
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The flag byte of the program status word: S Z 0 AC 0 P 1 CY.
inline uint8_t PackFlags(const TCpuState& c) {
    return uint8_t(c.S << 7 | c.Z << 6 | c.AC << 4 | c.P << 2 | 0x02 | c.CY);
}

inline void UnpackFlags(TCpuState& c, uint8_t f) {
    c.S = (f >> 7) & 1;
    c.Z = (f >> 6) & 1;
    c.AC = (f >> 4) & 1;
    c.P = (f >> 2) & 1;
    c.CY = f & 1;
}

} // namespace qel
