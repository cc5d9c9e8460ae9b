// SPDX-License-Identifier: MIT
// The bounded reader on Windows: the same promises as on POSIX systems. The name (UTF-8) is opened as
// UTF-16; only a file on a disk is read (a folder, a pipe or a device such as CON is refused before the
// first read), and nothing past the caller's limit is taken into memory.
#include "util/file_read.h"

#include "util/system_text_windows.h"

#include <algorithm>
#include <sys/stat.h>
#include <windows.h>

namespace qel {

namespace {

struct THandle {
    HANDLE Handle;
    ~THandle() {
        if (Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
    }
};

TFileData Failure(const std::string& path, std::string reason, bool tooLarge = false) {
    TFileData file;
    file.Error = (path.empty() ? std::string("\"\"") : path) + ": " + reason;
    file.Reason = std::move(reason);
    file.TooLarge = tooLarge;
    return file;
}

// Why a handle that is not a file on a disk cannot be read, or an empty text when it is one.
std::string NotDiskFileReason(HANDLE handle) {
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_CHAR: return "is a character device";
    case FILE_TYPE_PIPE: return "is a FIFO";
    default: return "is not a regular file";
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return SystemErrorText(GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "is a directory";
    return {};
}

TFileData Read(const std::string& path, size_t maxBytes, bool startOnly) {
    if (path.empty()) return Failure(path, "no file name");
    std::wstring name;
    if (!WideName(path, name)) return Failure(path, SystemErrorText(ERROR_NO_UNICODE_TRANSLATION));
    // Backup semantics let a folder open too, so that it is named as one.
    THandle file{CreateFileW(name.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (file.Handle == INVALID_HANDLE_VALUE) return Failure(path, SystemErrorText(GetLastError()));
    if (std::string reason = NotDiskFileReason(file.Handle); !reason.empty()) return Failure(path, reason);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Handle, &size)) return Failure(path, SystemErrorText(GetLastError()));
    auto tooLarge = [&] {
        return Failure(path, "is larger than " + std::to_string(maxBytes) + " bytes", true);
    };
    if (uint64_t(size.QuadPart) > maxBytes && !startOnly) return tooLarge();
    // The size may change while we read: read to the end, but never past the limit.
    TFileData result;
    std::string& data = result.Data;
    data.resize(size_t(std::min<uint64_t>(uint64_t(size.QuadPart), maxBytes)));
    size_t used = 0;
    for (;;) {
        if (used == data.size()) {
            if (startOnly && used == maxBytes) break;
            if (data.size() > maxBytes) return tooLarge();
            data.resize(std::min(maxBytes + 1, data.size() + 4096));
        }
        DWORD n = 0;
        DWORD want = DWORD(std::min<size_t>(data.size() - used, 1u << 30));
        if (!ReadFile(file.Handle, data.data() + used, want, &n, nullptr)) {
            return Failure(path, SystemErrorText(GetLastError()));
        }
        if (n == 0) break;
        used += n;
    }
    data.resize(used);
    return result;
}

} // namespace

// The C runtime's mode bits, as _wstat gives them.
std::string NotRegularReason(unsigned mode) {
    switch (mode & _S_IFMT) {
    case _S_IFDIR: return "is a directory";
    case _S_IFIFO: return "is a FIFO";
    case _S_IFCHR: return "is a character device";
    default: return "is not a regular file";
    }
}

TFileData ReadFileBounded(const std::string& path, size_t maxBytes) { return Read(path, maxBytes, false); }

TFileData ReadFileStart(const std::string& path, size_t maxBytes) { return Read(path, maxBytes, true); }

} // namespace qel
