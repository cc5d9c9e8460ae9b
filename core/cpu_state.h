// SPDX-License-Identifier: MIT
// The 8080's register file: byte registers whose pairs share storage, SP, PC, the flag byte and the
// interrupt-enable byte.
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
    // The flags packed as the program status word holds them: S Z 0 AC 0 P 1 CY. One byte keeps the
    // flag updates to one store; GetFlag and SetFlag read and write them by name.
    uint8_t F = 0x02;
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The five flags by their bit in F.
enum class TFlag : uint8_t { S = 0x80, Z = 0x40, AC = 0x10, P = 0x04, CY = 0x01 };

constexpr uint8_t FlagBits = 0xD5;  // S Z AC P CY
constexpr uint8_t FlagFixed = 0x02; // bit 1 always reads 1; bits 3 and 5 always read 0

inline uint8_t GetFlag(const TCpuState& c, TFlag flag) { return (c.F & uint8_t(flag)) ? 1 : 0; }

inline void SetFlag(TCpuState& c, TFlag flag, bool on) {
    c.F = on ? uint8_t(c.F | uint8_t(flag)) : uint8_t(c.F & ~uint8_t(flag));
}

// The flag byte of the program status word: S Z 0 AC 0 P 1 CY.
inline uint8_t PackFlags(const TCpuState& c) { return uint8_t((c.F & FlagBits) | FlagFixed); }

inline void UnpackFlags(TCpuState& c, uint8_t f) { c.F = uint8_t((f & FlagBits) | FlagFixed); }

} // namespace qel
