/*
 * Answers a trapped tape read by copying a block from a file the host chooses into the machine's
 * memory. The file's header ends up in HL and DE as the first and last address, and its last two
 * bytes in BC. The trap zeroes these pairs first, so they stay 0 when no file is chosen. The
 * pacing timer is off during the load; a load error is held until it is on again, then rethrown.
 */
#include "core/tape.h"

#include "machine/bus.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace qel {
namespace {

struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

TFile OpenForReading(const std::string& name) {
    struct stat info {};
    // On Linux fopen can open a directory for reading, and the failure would then appear only at
    // the first read.
    if (::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) throw TInOutError("File access denied");
    TFile file(std::fopen(name.c_str(), "rb"));
    if (!file) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) throw TInOutError("File not found");
        throw TInOutError("File access denied");
    }
    return file;
}

uint8_t ReadByte(std::FILE* f) {
    int b = std::getc(f);
    if (b == EOF) {
        if (std::ferror(f)) throw TInOutError("File access denied");
        throw TInOutError("Read beyond end of file");
    }
    return uint8_t(b);
}

// Reads the RKP file into memory and the registers; everything read before a failure stays in effect.
void ReadTapeFile(TMachine& m, const std::string& name) {
    TFile file = OpenForReading(name);
    std::FILE* f = file.get();
    TCpuState& c = m.Cpu;
    c.H = ReadByte(f);
    c.L = ReadByte(f);
    c.D = ReadByte(f);
    c.E = ReadByte(f);
    if (c.DE >= c.HL) {
        // The counter is 32 bits wide so that a block ending at 0xFFFF finishes; a 16-bit one
        // would wrap to 0.
        for (uint32_t i = c.HL; i <= c.DE; ++i) {
            uint8_t b = ReadByte(f);
            WriteMemory(m, uint16_t(i), b);
        }
    }
    ReadByte(f);
    ReadByte(f);
    c.B = ReadByte(f);
    c.C = ReadByte(f);
}

} // namespace

void TapeLoadTrap(TMachine& m) {
    THost& host = *m.Host;
    m.Cpu.HL = 0;
    m.Cpu.DE = 0;
    m.Cpu.BC = 0;
    host.SetPacingTimer(false);
    int64_t t0 = host.PacingClockNs();
    std::optional<TInOutError> failure;
    if (std::optional<std::string> name = host.ChooseTapeFile()) {
        try {
            ReadTapeFile(m, *name);
        } catch (const TInOutError& e) { failure = e; }
    }
    host.ShiftPacingOrigin(host.PacingClockNs() - t0);
    host.SetPacingTimer(true);
    if (failure) throw *failure;
}

} // namespace qel
