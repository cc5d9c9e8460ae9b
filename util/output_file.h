// SPDX-License-Identifier: MIT
// The one writer of the files the programs write (snapshots, screenshots, sound, traces, memory dumps,
// tapes, the assembler's outputs). One rule for every output:
//   - a regular file (or a new name) is replaced atomically: the bytes go to NAME.part-PID-XXXXXX beside
//     it (PID the writer's process id), reach the disk (fsync), and only then are renamed over NAME. A
//     new file gets the mode the umask gives; a replaced one keeps its old mode;
//   - a symbolic link is followed: its target is replaced, the link stays;
//   - a FIFO, a character device or a terminal is written in place, as a stream;
//   - anything else (a directory, a block device, a socket) is refused, and CheckOutput says so before
//     any work is done, as it says when the folder is missing or cannot be written, and when the file
//     is read-only (no write permission for anyone, or none for this user), as cp refuses it.
// Temporary files are registered with util/temporaries.h, so an interrupted program removes them; those
// of a program killed outright (SIGKILL, a power cut) are removed by the next writer into their folder,
// once their process is gone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace qel {

enum class TOutputKind { NewFile, Regular, Stream };

struct TOutputTarget {
    std::string Path;   // as named
    std::string Target; // with symbolic links followed: the name that is replaced or written
    TOutputKind Kind = TOutputKind::NewFile;
    mode_t Mode = 0; // the mode of a regular file that is replaced
};

// Where an output named path would go; false and a message naming the file and the reason when it
// cannot be written there ("out/x.png: is a directory", "nodir/x.png: the folder nodir does not exist").
bool CheckOutput(const std::string& path, TOutputTarget& target, std::string& error);

// True when the two names are one existing file.
bool SameFile(const std::string& a, const std::string& b);

// A file written as a stream: Open, Write (buffered), then Finish; or Complete for several files, then
// Commit for each once all are complete. Dropped unfinished, it leaves nothing behind but the old file.
class TOutputFile {
  public:
    TOutputFile() = default;
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;
    ~TOutputFile();

    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return Fd >= 0; }
    // True when the bytes go to a temporary file that can be rewritten (not a FIFO or a device).
    bool Seekable() const { return Target.Kind != TOutputKind::Stream; }
    // Appends bytes; a failure is remembered and reported by Complete.
    void Write(std::span<const uint8_t> bytes);
    void Write(std::string_view text) {
        Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    // Rewrites bytes already written, at offset from the start (a header). Seekable files only.
    void WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
    uint64_t Size() const { return Written; }
    // Everything written reaches the disk; the temporary file is closed but not yet renamed.
    bool Complete(std::string& error);
    // Renames the completed temporary file over the target.
    bool Commit(std::string& error);
    bool Finish(std::string& error) { return Complete(error) && Commit(error); }
    // Removes the temporary file, if any; the target is left as it was.
    void Abort();
    const std::string& Path() const { return Target.Path; }

  private:
    bool Flush();
    bool Fail(std::string& error, int err);

    TOutputTarget Target;
    std::string TempPath;
    int Fd = -1;
    int Slot = -1;
    int Error = 0; // the first write error
    bool Completed = false;
    uint64_t Written = 0;
    std::vector<uint8_t> Buffer;
};

// Writes bytes to path by the rules above. On failure returns false with a message naming the file and
// the reason; the old file, if any, is left as it was and no temporary file remains.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& error);

} // namespace qel
