// SPDX-License-Identifier: MIT
// The walkers of the state's one list of fields (shell/snapshot.cpp lists the machine's and the pacing's,
// shell/session.cpp the session's own): each list is a template over a walker, and writing, reading,
// sizing and the byte layout's table are the four walkers here. A list marks where a part of the state
// begins (Part), so a walker may keep to some parts (time travel keeps the machine's running state and
// the cycle count, not the images, the pacing clock or the session); Since(n) marks the fields version n
// of the snapshot file appended.
//
// Numbers are little-endian. Beside the fixed fields, the session's list holds variable ones: a count
// (u32, with the largest value a reader accepts), a string and a byte string (a u32 length, then the
// bytes), so its queues of keys and tapes go into the state whole.
#pragma once

#include "core/cpu_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace qel {

// The parts of the state, in the order the snapshot file lays them out.
enum class TStatePart : uint8_t {
    Machine, // the running state of processor, memory and devices: time travel keeps it
    Cycles,  // the pacing's 64-bit cycle count: time travel keeps it too
    Clock,   // the pacing's speed and origin: a snapshot keeps them, time travel logs them per tick
    Images,  // the ROM and the character set: fixed while running
    Session, // the session's own run state (a block of the snapshot file)
};

// Which parts a walker keeps.
struct TPartMask {
    unsigned Bits = ~0u;
    bool Has(TStatePart p) const { return Bits & (1u << unsigned(p)); }
    static TPartMask Of(std::initializer_list<TStatePart> parts) {
        TPartMask m{0};
        for (TStatePart p : parts) m.Bits |= 1u << unsigned(p);
        return m;
    }
};

inline std::string StateNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

inline std::string StateRange(double low, double high) {
    return StateNumber(low) + " to " + StateNumber(high);
}

// Appends the fields to a byte vector.
class TStateWriter {
  public:
    explicit TStateWriter(std::vector<uint8_t>& out, TPartMask parts = {}) : Out(out), Parts(parts) {}
    static constexpr bool Reads = false;
    void Since(uint32_t) {}
    void Part(TStatePart p) { On = Parts.Has(p); }
    void U8(const char*, uint8_t v, uint8_t = 0xFF) {
        if (On) Out.push_back(v);
    }
    void U16(const char*, uint16_t v) { Unsigned(v, 2); }
    void U32(const char*, uint32_t v) { Unsigned(v, 4); }
    void U64(const char*, uint64_t v) { Unsigned(v, 8); }
    void I64(const char*, int64_t v, int64_t, int64_t) { Unsigned(uint64_t(v), 8); }
    void F64(const char*, double v, double, double) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Unsigned(bits, 8);
    }
    template <class T> void Bool(const char*, T v) {
        if (On) Out.push_back(v ? 1 : 0);
    }
    void Bit(const char*, uint8_t byte, TFlag flag) {
        if (On) Out.push_back(byte & uint8_t(flag) ? 1 : 0);
    }
    void Bytes(const char*, std::span<const uint8_t> bytes) {
        if (On) Out.insert(Out.end(), bytes.begin(), bytes.end());
    }
    void Block(const char* name, std::span<const uint8_t> bytes) {
        U32(name, uint32_t(bytes.size()));
        Bytes(name, bytes);
    }
    // Variable fields (the session's list).
    template <class N> void Count(const char* name, N n, size_t) { U32(name, uint32_t(n)); }
    void Text(const char* name, const std::string& s, size_t) {
        Block(name, {reinterpret_cast<const uint8_t*>(s.data()), s.size()});
    }
    void ByteString(const char* name, const std::vector<uint8_t>& b, size_t) { Block(name, b); }

  private:
    void Unsigned(uint64_t v, int size) {
        if (!On) return;
        for (int i = 0; i < size; ++i) Out.push_back(uint8_t(v >> (8 * i)));
    }
    std::vector<uint8_t>& Out;
    TPartMask Parts;
    bool On = true;
};

// The fixed size of the fields of a version (a block counts its length only), and whether any is variable.
class TStateSizer {
  public:
    explicit TStateSizer(uint32_t version = ~0u, TPartMask parts = {}) : Version(version), Parts(parts) {}
    size_t Size = 0;
    bool Variable = false;
    void Since(uint32_t version) { Present = version <= Version; }
    void Part(TStatePart p) { On = Parts.Has(p); }
    void U8(const char*, uint8_t, uint8_t = 0xFF) { Add(1); }
    void U16(const char*, uint16_t) { Add(2); }
    void U32(const char*, uint32_t) { Add(4); }
    void U64(const char*, uint64_t) { Add(8); }
    void I64(const char*, int64_t, int64_t, int64_t) { Add(8); }
    void F64(const char*, double, double, double) { Add(8); }
    template <class T> void Bool(const char*, T) { Add(1); }
    void Bit(const char*, uint8_t, TFlag) { Add(1); }
    void Bytes(const char*, std::span<const uint8_t> bytes) { Add(bytes.size()); }
    void Block(const char*, std::span<const uint8_t>) {
        Add(4);
        Variable = Variable || (Present && On);
    }

  private:
    void Add(size_t n) { Size += Present && On ? n : 0; }
    uint32_t Version;
    TPartMask Parts;
    bool Present = true, On = true;
};

// One field as the file lays it out.
struct TStateField {
    std::string Name;   // the state's own name for it, e.g. "Crt.CursorColumn"
    size_t Offset = 0;  // from the start of the file
    size_t Size = 0;    // in bytes; for a block, the size of its length (its bytes follow)
    std::string Type;   // u8, u16, u32, u64, i64, f64, bit, bool, bytes or block
    std::string Values; // what a loader accepts
    uint32_t Since = 1; // the format version that added it
};

// The table of the fields, from a given offset.
class TStateLayout {
  public:
    explicit TStateLayout(size_t offset = 0) : Offset(offset) {}
    std::vector<TStateField> Fields;
    void Since(uint32_t version) { Version = version; }
    void Part(TStatePart) {}
    void U8(const char* name, uint8_t, uint8_t high = 0xFF) {
        Add(name, 1, "u8", high == 0xFF ? "any" : StateRange(0, high));
    }
    void U16(const char* name, uint16_t) { Add(name, 2, "u16", "any"); }
    void U32(const char* name, uint32_t) { Add(name, 4, "u32", "any"); }
    void U64(const char* name, uint64_t) { Add(name, 8, "u64", "any"); }
    void I64(const char* name, int64_t, int64_t low, int64_t high) {
        Add(name, 8, "i64", std::to_string(low) + " to " + std::to_string(high));
    }
    void F64(const char* name, double, double low, double high) {
        Add(name, 8, "f64", StateRange(low, high));
    }
    template <class T> void Bool(const char* name, T) { Add(name, 1, "bool", "0 or 1"); }
    void Bit(const char* name, uint8_t, TFlag) { Add(name, 1, "bit", "0 or 1"); }
    void Bytes(const char* name, std::span<const uint8_t> bytes) { Add(name, bytes.size(), "bytes", "any"); }
    void Block(const char* name, std::span<const uint8_t>) {
        Add(name, 4, "block", "u32 length, then that many bytes");
    }

  private:
    void Add(const char* name, size_t size, const char* type, std::string values) {
        Fields.push_back({name, Offset, size, type, std::move(values), Version});
        Offset += size;
    }
    size_t Offset;
    uint32_t Version = 1;
};

// Reads the fields of a given version back. A value out of its range, or a field that runs past the end,
// fails the read with a message naming the field; the fields after it are then left alone. Fields newer
// than the version are set to 0 (a block: empty).
class TStateReader {
  public:
    TStateReader(std::span<const uint8_t> in, uint32_t version = ~0u, TPartMask parts = {}, size_t offset = 0,
                 const char* what = "snapshot")
        : In(in), Version(version), Parts(parts), Base(offset), What(what) {}
    std::string Error;
    static constexpr bool Reads = true;

    void Since(uint32_t version) { Absent = version > Version; }
    void Part(TStatePart p) { On = Parts.Has(p); }
    void U8(const char* name, uint8_t& x, uint8_t high = 0xFF) {
        if (uint64_t v; !Skip(x) && Read(name, 1, v) && InRange(name, v, 0, high)) x = uint8_t(v);
    }
    void U16(const char* name, uint16_t& x) {
        if (uint64_t v; !Skip(x) && Read(name, 2, v)) x = uint16_t(v);
    }
    void U32(const char* name, uint32_t& x) {
        if (uint64_t v; !Skip(x) && Read(name, 4, v)) x = uint32_t(v);
    }
    void U64(const char* name, uint64_t& x) {
        if (uint64_t v; !Skip(x) && Read(name, 8, v)) x = v;
    }
    void I64(const char* name, int64_t& x, int64_t low, int64_t high) {
        uint64_t v;
        if (Skip(x) || !Read(name, 8, v)) return;
        if (int64_t s = int64_t(v); s >= low && s <= high)
            x = s;
        else
            Bad(name, std::to_string(s), std::to_string(low) + " to " + std::to_string(high));
    }
    void F64(const char* name, double& x, double low, double high) {
        uint64_t v;
        if (Skip(x) || !Read(name, 8, v)) return;
        double d;
        std::memcpy(&d, &v, sizeof d);
        if (std::isfinite(d) && d >= low && d <= high)
            x = d;
        else
            Bad(name, StateNumber(d), StateRange(low, high));
    }
    template <class T> void Bool(const char* name, T& x) {
        if (uint64_t v; !Skip(x) && Read(name, 1, v) && InRange(name, v, 0, 1)) x = T(v);
    }
    void Bit(const char* name, uint8_t& byte, TFlag flag) {
        if (!On) return;
        uint64_t v = 0;
        if (Absent || (Read(name, 1, v) && InRange(name, v, 0, 1)))
            byte = v ? uint8_t(byte | uint8_t(flag)) : uint8_t(byte & ~uint8_t(flag));
    }
    void Bytes(const char* name, std::span<uint8_t> out) {
        if (!On) return;
        if (Absent) {
            std::fill(out.begin(), out.end(), uint8_t(0));
        } else if (Have(name, out.size())) {
            std::copy_n(In.begin() + ptrdiff_t(Pos), out.size(), out.begin());
            Pos += out.size();
        }
    }
    void Block(const char* name, std::vector<uint8_t>& out) { ReadBlock(name, out, In.size()); }
    // Variable fields: a count above its largest value fails the read.
    template <class N> void Count(const char* name, N& n, size_t max) {
        uint32_t v = 0;
        U32(name, v);
        if (!Error.empty()) return;
        if (v > max)
            Bad(name, std::to_string(v), "0 to " + std::to_string(max));
        else
            n = N(v);
    }
    void Text(const char* name, std::string& s, size_t max) {
        std::vector<uint8_t> bytes;
        ReadBlock(name, bytes, max);
        s.assign(bytes.begin(), bytes.end());
    }
    void ByteString(const char* name, std::vector<uint8_t>& b, size_t max) { ReadBlock(name, b, max); }
    // After the last field: the whole input has been read.
    void Finish() {
        if (Error.empty() && Pos != In.size())
            Error = "corrupt " + std::string(What) + ": " + std::to_string(In.size() - Pos) +
                    " bytes after the last field";
    }
    bool Ok() const { return Error.empty(); }

  private:
    void ReadBlock(const char* name, std::vector<uint8_t>& out, size_t max) {
        if (!On) return;
        const size_t at = Offset();
        uint32_t length = 0;
        if (Absent) out.clear();
        U32(name, length);
        if (Absent || !Error.empty()) return;
        if (length > In.size() - Pos || length > max) {
            Error = "corrupt " + std::string(What) + ": " + std::string(name) + " (byte " +
                    std::to_string(at) + ") holds " + std::to_string(length) + " bytes where " +
                    (length > In.size() - Pos ? std::to_string(In.size() - Pos) + " remain"
                                              : "at most " + std::to_string(max) + " may");
            return;
        }
        out.assign(In.begin() + ptrdiff_t(Pos), In.begin() + ptrdiff_t(Pos + length));
        Pos += length;
    }
    // A field the version lacks: set to 0, nothing read; a part not kept: left alone.
    template <class T> bool Skip(T& x) {
        if (!On) return true;
        if (Absent) x = T{};
        return Absent;
    }
    // The little-endian number of size bytes at the read position; false once the read has failed.
    bool Read(const char* name, size_t size, uint64_t& v) {
        v = 0;
        if (!Have(name, size)) return false;
        for (size_t i = 0; i < size; ++i) v |= uint64_t(In[Pos + i]) << (8 * i);
        Pos += size;
        return true;
    }
    bool Have(const char* name, size_t size) {
        if (!Error.empty()) return false;
        if (size <= In.size() - Pos) return true;
        Error = "truncated " + std::string(What) + ": " + std::string(name) + " (byte " +
                std::to_string(Offset()) + ") is cut short";
        return false;
    }
    bool InRange(const char* name, uint64_t v, uint64_t low, uint64_t high) {
        if (v >= low && v <= high) return true;
        Bad(name, std::to_string(v), StateRange(double(low), double(high)));
        return false;
    }
    // The field just read holds a value out of its range.
    void Bad(const char* name, const std::string& value, const std::string& range) {
        if (Error.empty())
            Error =
                "corrupt " + std::string(What) + ": " + std::string(name) + " is " + value + ", not " + range;
    }
    size_t Offset() const { return Base + Pos; }

    std::span<const uint8_t> In;
    uint32_t Version;
    TPartMask Parts;
    size_t Base;
    const char* What;
    size_t Pos = 0;
    bool Absent = false, On = true;
};

} // namespace qel
