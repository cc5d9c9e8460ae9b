// SPDX-License-Identifier: MIT
// The output writer on Windows, with the promises of util/output_file.h: a file on a disk (or a new
// name) is written to NAME.part-PID-XXXXXX beside it (PID the writer's process id), flushed to the disk
// and moved over NAME in one step (MoveFileExW replacing, written through); a symbolic link is followed
// to its target; a device (NUL, CON, a serial port) or a pipe is written in place; a folder and a
// read-only file are refused. Names are UTF-8, given to the system as UTF-16. A replaced file's
// attributes and access rights are not carried over: the new file has its folder's, as any file made
// there. The file's handle is kept as a C runtime descriptor (the class's Fd), the error as the
// system's code.
#include "util/output_file.h"

#include "util/system_text_windows.h"
#include "util/temporaries.h"

#include <fcntl.h>
#include <io.h>
#include <random>
#include <string_view>
#include <windows.h>

namespace qel {

namespace {

constexpr size_t BufferBytes = 64 * 1024;
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct THandle {
    HANDLE Handle;
    ~THandle() {
        if (Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
    }
};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string Named(const std::string& path) { return path.empty() ? std::string("\"\"") : path; }

size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// The folder a name lies in: "." for a bare name, "C:" for "C:name", the root kept as "C:\" or "/".
std::string FolderOf(const std::string& path) {
    size_t slash = LastSeparator(path);
    bool drive = path.size() >= 2 && path[1] == ':';
    if (slash == std::string::npos) return drive ? path.substr(0, 2) : ".";
    if (slash == 0 || (drive && slash == 2)) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    size_t slash = LastSeparator(path);
    if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
    return path.substr(slash + 1);
}

HANDLE OpenToQuery(const std::wstring& name) {
    return CreateFileW(name.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
}

// A symbolic link (a reparse point) is followed to the name that is finally written. The system
// resolves the chain; a link whose target is missing is refused with the system's reason.
bool FollowLinks(const std::string& path, std::string& target, DWORD& err) {
    target = path;
    std::wstring name;
    if (!WideName(path, name)) {
        err = ERROR_NO_UNICODE_TRANSLATION;
        return false;
    }
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    THandle file{OpenToQuery(name)};
    if (file.Handle == INVALID_HANDLE_VALUE) {
        err = GetLastError();
        return false;
    }
    std::wstring final(32768, L'\0');
    DWORD n = GetFinalPathNameByHandleW(file.Handle, final.data(), DWORD(final.size()), FILE_NAME_NORMALIZED);
    if (n == 0 || n >= final.size()) {
        err = n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    final.resize(n);
    if (final.rfind(L"\\\\?\\UNC\\", 0) == 0)
        final = L"\\\\" + final.substr(8);
    else if (final.rfind(L"\\\\?\\", 0) == 0)
        final = final.substr(4);
    target = Utf8Name(final);
    return true;
}

// What stands at the target: a device or a pipe is written as a stream, a folder is refused.
bool Classify(const std::wstring& name, TOutputTarget& target, std::string& error) {
    THandle file{OpenToQuery(name)};
    if (file.Handle == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            if (!target.Target.empty() && IsSeparator(target.Target.back())) {
                error = target.Path + ": Is a directory";
                return false;
            }
            return true; // a new file; its folder is checked next
        }
        error = target.Path + ": " + SystemErrorText(err);
        return false;
    }
    DWORD type = GetFileType(file.Handle);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        target.Kind = TOutputKind::Stream;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(file.Handle, &info)) {
        error = target.Path + ": is not a regular file";
        return false;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        error = target.Path + ": is a directory";
        return false;
    }
    // The system will not move a file over a read-only one: refused now, before any work is done.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        error = target.Path + ": Permission denied (the file is read-only)";
        return false;
    }
    target.Kind = TOutputKind::Regular;
    return true;
}

// A name in folder, as the system joins them.
std::string Joined(const std::string& folder, const std::string& name) {
    return folder + (IsSeparator(folder.back()) || folder.back() == ':' ? "" : "\\") + name;
}

// "-XXXXXX", six random hex digits.
std::string RandomSuffix() {
    std::random_device entropy;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%06x", unsigned(entropy() & 0xFFFFFF));
    return suffix;
}

// The folder must be there and take a new file: a probe file, deleted as it is closed, tells.
bool CheckFolder(const std::string& path, const std::string& folder, std::string& error) {
    std::wstring name;
    WideName(folder, name);
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD err = GetLastError();
        bool missing = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
        error = path + ": the folder " + folder + " " +
                (missing ? std::string("does not exist") : "cannot be reached: " + SystemErrorText(err));
        return false;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = path + ": " + folder + " is not a folder";
        return false;
    }
    std::wstring probe;
    WideName(Joined(folder, ".qel-probe" + RandomSuffix()), probe);
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        if (err == ERROR_FILE_EXISTS) return true;
        error = path + ": cannot write in the folder " + folder + ": " + SystemErrorText(err);
        return false;
    }
    CloseHandle(file);
    return true;
}

// A descriptor over a new handle, or -1 with the system's error.
int Descriptor(HANDLE handle, DWORD& err) {
    if (handle == INVALID_HANDLE_VALUE) {
        err = GetLastError();
        return -1;
    }
    int fd = _open_osfhandle(intptr_t(handle), _O_BINARY);
    if (fd < 0) {
        err = ERROR_TOO_MANY_OPEN_FILES;
        CloseHandle(handle);
    }
    return fd;
}

HANDLE HandleOf(int fd) { return HANDLE(_get_osfhandle(fd)); }

// The writer's process id in a temporary file's name "NAME.part-PID-XXXXXX" (XXXXXX six hex digits);
// 0 for a name of another form.
DWORD TemporaryOwner(std::string_view name) {
    size_t part = name.rfind(".part-");
    if (part == std::string_view::npos) return 0;
    std::string_view rest = name.substr(part + 6);
    size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10 || rest.size() != dash + 7) return 0;
    uint64_t pid = 0;
    for (char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + uint64_t(c - '0');
    }
    for (char c : rest.substr(dash + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    return pid > 0 && pid <= 0xFFFFFFFF ? DWORD(pid) : 0;
}

// False only when the process is known to be gone (no such process, or one that has ended).
bool ProcessMayLive(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
    bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

// Removes the temporary files in folder left by writers that are gone (ended before they could remove
// them): files named by CreateTemporary whose process no longer runs. A file of a running process, or
// of any other name, is never touched.
void RemoveDeadTemporaries(const std::string& folder) {
    std::wstring pattern;
    if (!WideName(Joined(folder, "*.part-*"), pattern)) return;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    const DWORD self = GetCurrentProcessId();
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        std::string name = Utf8Name(found.cFileName);
        DWORD owner = TemporaryOwner(name);
        if (owner == 0 || owner == self || ProcessMayLive(owner)) continue;
        std::wstring path;
        if (WideName(Joined(folder, name), path)) DeleteFileW(path.c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// A name of its own beside target: "NAME.part-PID-XXXXXX", created exclusively, open for deletion so
// that an interrupted program's handler can delete it while it is being written. The process id says
// whose it is (RemoveDeadTemporaries).
int CreateTemporary(const std::string& target, std::string& tempPath, DWORD& err) {
    std::string base = BaseOf(target);
    if (base.size() > 231) {
        size_t cut = 231;
        while (cut > 0 && (uint8_t(base[cut]) & 0xC0) == 0x80) --cut; // not within a UTF-8 sequence
        base.resize(cut);
    }
    std::string prefix = target.substr(0, target.size() - BaseOf(target).size()) + base + ".part-" +
                         std::to_string(GetCurrentProcessId());
    for (int attempt = 0; attempt < 64; ++attempt) {
        tempPath = prefix + RandomSuffix();
        std::wstring name;
        if (!WideName(tempPath, name)) {
            err = ERROR_NO_UNICODE_TRANSLATION;
            return -1;
        }
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return Descriptor(file, err);
    }
    err = ERROR_FILE_EXISTS;
    return -1;
}

bool WriteAll(HANDLE handle, const uint8_t* data, size_t size, DWORD& err) {
    while (size > 0) {
        DWORD n = 0;
        if (!WriteFile(handle, data, DWORD(std::min<size_t>(size, 1u << 30)), &n, nullptr) || n == 0) {
            err = n == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : GetLastError();
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool SameVolumeAndIndex(const std::string& a, const std::string& b) {
    std::wstring wa, wb;
    if (!WideName(a, wa) || !WideName(b, wb)) return false;
    THandle x{OpenToQuery(wa)}, y{OpenToQuery(wb)};
    BY_HANDLE_FILE_INFORMATION ix{}, iy{};
    return x.Handle != INVALID_HANDLE_VALUE && y.Handle != INVALID_HANDLE_VALUE &&
           GetFileInformationByHandle(x.Handle, &ix) && GetFileInformationByHandle(y.Handle, &iy) &&
           ix.dwVolumeSerialNumber == iy.dwVolumeSerialNumber && ix.nFileIndexHigh == iy.nFileIndexHigh &&
           ix.nFileIndexLow == iy.nFileIndexLow;
}

} // namespace

bool CheckOutput(const std::string& path, TOutputTarget& target, std::string& error) {
    target = {};
    target.Path = path;
    if (path.empty()) {
        error = "\"\": an empty file name";
        return false;
    }
    DWORD err = 0;
    if (!FollowLinks(path, target.Target, err)) {
        error = path + ": " + SystemErrorText(err);
        return false;
    }
    std::wstring name;
    WideName(target.Target, name);
    if (!Classify(name, target, error)) return false;
    if (target.Kind == TOutputKind::Stream) return true;
    return CheckFolder(path, FolderOf(target.Target), error);
}

bool SameFile(const std::string& a, const std::string& b) { return SameVolumeAndIndex(a, b); }

TOutputFile::~TOutputFile() { Abort(); }

bool TOutputFile::Fail(std::string& error, int err) {
    error = Named(Target.Path) + ": " + SystemErrorText(DWORD(err));
    Abort();
    return false;
}

bool TOutputFile::Open(const std::string& path, std::string& error) {
    Abort();
    Error = 0;
    Written = 0;
    Completed = false;
    if (!CheckOutput(path, Target, error)) return false;
    DWORD err = 0;
    if (Target.Kind == TOutputKind::Stream) {
        std::wstring name;
        WideName(Target.Target, name);
        Fd = Descriptor(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr),
                        err);
    } else {
        Fd = CreateTemporary(Target.Target, TempPath, err);
        if (Fd >= 0) {
            Slot = RegisterTemporary(TempPath.c_str());
            RemoveDeadTemporaries(FolderOf(Target.Target));
        }
    }
    if (Fd < 0) {
        TempPath.clear();
        return Fail(error, int(err));
    }
    Buffer.reserve(BufferBytes);
    return true;
}

bool TOutputFile::Flush() {
    if (Buffer.empty()) return true;
    DWORD err = 0;
    bool ok = Error == 0 && WriteAll(HandleOf(Fd), Buffer.data(), Buffer.size(), err);
    if (!ok && Error == 0) Error = int(err);
    Buffer.clear();
    return ok;
}

void TOutputFile::Write(std::span<const uint8_t> bytes) {
    if (Fd < 0 || Error) return;
    Written += bytes.size();
    if (Buffer.size() + bytes.size() > BufferBytes) {
        Flush();
        if (bytes.size() >= BufferBytes) {
            DWORD err = 0;
            if (Error == 0 && !WriteAll(HandleOf(Fd), bytes.data(), bytes.size(), err)) Error = int(err);
            return;
        }
    }
    Buffer.insert(Buffer.end(), bytes.begin(), bytes.end());
}

// Writes at offset, then goes back to the end, where the next Write appends (as pwrite leaves it).
void TOutputFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    if (Fd < 0 || Error || !Seekable()) return;
    if (!Flush()) return;
    HANDLE handle = HandleOf(Fd);
    LARGE_INTEGER at{};
    at.QuadPart = LONGLONG(offset);
    DWORD err = 0;
    if (!SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) ||
        !WriteAll(handle, bytes.data(), bytes.size(), err) ||
        !SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_END)) {
        Error = int(err ? err : GetLastError());
    }
}

bool TOutputFile::Complete(std::string& error) {
    if (Completed) return true;
    if (Fd < 0) {
        error = Named(Target.Path) + ": not open for writing";
        return false;
    }
    Flush();
    int err = Error;
    if (!err && Seekable() && !FlushFileBuffers(HandleOf(Fd))) err = int(GetLastError());
    if (_close(Fd) != 0 && !err) err = ERROR_WRITE_FAULT;
    Fd = -1;
    if (err) return Fail(error, err);
    Completed = true;
    return true;
}

bool TOutputFile::Commit(std::string& error) {
    if (!Completed && !Complete(error)) return false;
    if (!Seekable()) return true;
    if (TempPath.empty()) {
        error = Named(Target.Path) + ": already written";
        return false;
    }
    std::wstring from, to;
    WideName(TempPath, from);
    WideName(Target.Target, to);
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return Fail(error, int(GetLastError()));
    }
    TempPath.clear();
    ReleaseTemporary(Slot);
    Slot = -1;
    return true;
}

void TOutputFile::Abort() {
    if (Fd >= 0) _close(Fd);
    Fd = -1;
    if (!TempPath.empty()) {
        std::wstring name;
        if (WideName(TempPath, name)) DeleteFileW(name.c_str());
    }
    TempPath.clear();
    ReleaseTemporary(Slot);
    Slot = -1;
    Buffer.clear();
    Completed = false;
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
    TOutputFile file;
    if (!file.Open(path, error)) return false;
    file.Write(bytes);
    return file.Finish(error);
}

} // namespace qel
