// SPDX-License-Identifier: MIT
#include "util/system_text_windows.h"

#include <windows.h>

namespace qel {

// Converts in two passes: the first call, given no buffer, returns the number of UTF-16 units, and
// the second fills a string of that size. Wide is left empty when the name is refused before the
// second pass.
bool WideName(const std::string& utf8, std::wstring& wide) {
    wide.clear();
    // The system call fails on a length of zero, so an empty name is answered here, as a success.
    if (utf8.empty()) return true;
    if (utf8.size() > 0x7FFFFFFF) return false;
    int size = int(utf8.size());
    // Without MB_ERR_INVALID_CHARS, malformed bytes would be replaced and the result would name
    // another file. The explicit size keeps a terminating null out of the count.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (n <= 0) return false;
    wide.resize(size_t(n));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n) == n;
}

// An empty result stands for an empty name and for a failed conversion alike. With flags 0, an
// unpaired surrogate becomes U+FFFD, so such a name does not convert back to itself.
std::string Utf8Name(const std::wstring& wide) {
    if (wide.empty() || wide.size() > 0x7FFFFFFF) return {};
    int size = int(wide.size());
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string utf8(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::string SystemErrorText(unsigned long error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "Permission denied";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "File exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "No space left on device";
    case ERROR_WRITE_PROTECT: return "Read-only file system";
    case ERROR_DIRECTORY: return "Not a directory";
    case ERROR_FILENAME_EXCED_RANGE: return "File name too long";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return "Invalid argument";
    case ERROR_NO_UNICODE_TRANSLATION: return "Invalid or incomplete multibyte or wide character";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "Cannot allocate memory";
    case ERROR_CANT_RESOLVE_FILENAME: return "Too many levels of symbolic links";
    default: break;
    }
    char text[256];
    DWORD n =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(error),
                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
    // System messages end in a full stop and a line break: code 6 gives "Windows error 6: The
    // handle is invalid".
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.'))
        --n;
    std::string words = "Windows error " + std::to_string(error);
    return n > 0 ? words + ": " + std::string(text, n) : words;
}

} // namespace qel
