// SPDX-License-Identifier: MIT
#include "shell/sound/wav_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {
namespace {

constexpr uint64_t MaxDataBytes = 0xFFFFFFFFull - 36; // what the RIFF size fields can say

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

std::string Describe(const std::string& path, int error) { return path + ": " + std::strerror(error); }

} // namespace

void MakeWavHeader(uint64_t samples, uint8_t (&h)[44]) {
    uint32_t data = uint32_t(std::min<uint64_t>(samples * 2, MaxDataBytes));
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1); // PCM
    Put16(h + 22, 1); // mono
    Put32(h + 24, SampleRate);
    Put32(h + 28, SampleRate * 2);
    Put16(h + 32, 2);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, data);
}

TWavWriter::~TWavWriter() {
    if (File) {
        std::fclose(File);
        ::unlink(TempPath.c_str());
    }
}

bool TWavWriter::Open(const std::string& path, std::string& error) {
    struct stat st {};
    if (path.empty()) {
        error = "no file name for the WAV file";
        return false;
    }
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = Describe(path, EISDIR);
        return false;
    }
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + "." + name + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = Describe(path, errno);
        return false;
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask); // as an ordinary new file would be, not mkstemp's 0600
    File = ::fdopen(fd, "wb");
    if (!File) {
        error = Describe(path, errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    Path = path;
    TempPath = temp;
    Samples = 0;
    Failed = false;
    uint8_t header[44];
    MakeWavHeader(0, header);
    if (std::fwrite(header, 1, sizeof header, File) != sizeof header) Failed = true;
    return true;
}

void TWavWriter::Write(std::span<const int16_t> samples) {
    if (!File || Failed) return;
    uint8_t bytes[2 * SynthBlockSamples];
    while (!samples.empty()) {
        size_t n = std::min<size_t>(samples.size(), SynthBlockSamples);
        for (size_t i = 0; i < n; ++i) Put16(bytes + 2 * i, uint16_t(samples[i]));
        if (std::fwrite(bytes, 2, n, File) != n) Failed = true;
        Samples += n;
        samples = samples.subspan(n);
    }
}

bool TWavWriter::Finish(std::string& error) {
    if (!File) {
        error = "no WAV file open";
        return false;
    }
    int failure = 0;
    if (Failed) failure = errno ? errno : EIO;
    if (!failure && Samples * 2 > MaxDataBytes) failure = EFBIG;
    uint8_t header[44];
    MakeWavHeader(Samples, header);
    if (!failure && (std::fseek(File, 0, SEEK_SET) != 0 || std::fwrite(header, 1, 44, File) != 44))
        failure = errno ? errno : EIO;
    if (!failure && std::fflush(File) != 0) failure = errno;
    if (std::fclose(File) != 0 && !failure) failure = errno;
    File = nullptr;
    if (!failure && ::rename(TempPath.c_str(), Path.c_str()) != 0) failure = errno;
    if (failure) {
        ::unlink(TempPath.c_str());
        error = Describe(Path, failure);
        return false;
    }
    return true;
}

bool WriteWavFile(const std::string& path, std::span<const int16_t> samples, std::string& error) {
    TWavWriter writer;
    if (!writer.Open(path, error)) return false;
    writer.Write(samples);
    return writer.Finish(error);
}

} // namespace qel
