// SPDX-License-Identifier: MIT
// The Windows forms of the file reader, the output writer and the temporaries' removal, run under wine
// (or on Windows) in a fresh folder: system_files_check FOLDER. Each failed check prints a line; the
// exit status is the number of failures. "system_files_check --hold FILE" is the child of the Ctrl+C
// check: it opens FILE for output, writes a little and interrupts itself.
#include "util/file_read.h"
#include "util/output_file.h"
#include "util/temporaries.h"

#include <cstdio>
#include <string>
#include <vector>
#include <windows.h>

namespace qel {
namespace {

int Failures = 0;

void Check(bool ok, const std::string& what) {
    if (ok) return;
    std::printf("FAIL: %s\n", what.c_str());
    ++Failures;
}

std::wstring Wide(const std::string& utf8) {
    std::wstring wide(utf8.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), int(wide.size()));
    wide.resize(n > 0 ? size_t(n - 1) : 0);
    return wide;
}

// The names in folder matching pattern (e.g. "*.part-*").
std::vector<std::wstring> Find(const std::string& folder, const std::string& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(Wide(folder + "\\" + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

bool Write(const std::string& path, const std::string& text) {
    std::string error;
    return WriteFileAtomically(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, error);
}

std::string Read(const std::string& path) { return ReadFileBounded(path, 1 << 20).Data; }

void CheckReads(const std::string& dir) {
    std::string file = dir + "\\hundred.bin";
    Check(Write(file, std::string(100, 'x')), "a new file is written");
    Check(ReadFileBounded(file, 100).Data == std::string(100, 'x'),
          "a file of the limit's size is read whole");
    TFileData large = ReadFileBounded(file, 99);
    Check(large.TooLarge && large.Data.empty() && large.Error == file + ": is larger than 99 bytes",
          "a file past the limit is refused: " + large.Error);
    Check(ReadFileStart(file, 10).Data == std::string(10, 'x'),
          "the start of a file is read up to the limit");
    TFileData folder = ReadFileBounded(dir, 100);
    Check(folder.Reason == "is a directory", "a folder is refused: " + folder.Error);
    TFileData device = ReadFileBounded("NUL", 100);
    Check(device.Reason == "is a character device", "a device is refused: " + device.Error);
    TFileData missing = ReadFileBounded(dir + "\\missing.bin", 100);
    Check(missing.Reason == "No such file or directory", "a missing file is named so: " + missing.Error);
    // A name beyond the system's code page, in UTF-8 as the programs hold it.
    std::string russian = dir + "\\\xd0\xb8\xd0\xb3\xd1\x80\xd0\xb0.rkp";
    Check(Write(russian, "game") && Read(russian) == "game", "a UTF-8 name is written and read");
    Check(Find(dir, "\xd0\xb8*").size() == 1 ? Find(dir, "*.rkp").size() == 1 : false,
          "the UTF-8 name is the file's name on the disk");
}

void CheckWrites(const std::string& dir) {
    std::string file = dir + "\\out.txt";
    Check(Write(file, "old") && Write(file, "new") && Read(file) == "new", "a file is replaced");
    std::string error;
    Check(!WriteFileAtomically(dir + "\\nodir\\x.txt", {}, error) &&
              error == dir + "\\nodir\\x.txt: the folder " + dir + "\\nodir does not exist",
          "a missing folder is named: " + error);
    Check(!WriteFileAtomically(dir, {}, error) && error == dir + ": is a directory",
          "a folder is refused: " + error);
    Check(Write("NUL", "into the device"), "a device is written in place");
    std::string locked = dir + "\\read-only.txt";
    Check(Write(locked, "kept") && SetFileAttributesW(Wide(locked).c_str(), FILE_ATTRIBUTE_READONLY),
          "a file is made read-only");
    Check(!WriteFileAtomically(locked, {}, error) &&
              error == locked + ": Permission denied (the file is read-only)" && Read(locked) == "kept",
          "a read-only file is refused before any work: " + error);
    SetFileAttributesW(Wide(locked).c_str(), FILE_ATTRIBUTE_NORMAL);
    {
        TOutputFile out;
        Check(out.Open(file, error), "a file opens for output: " + error);
        out.Write(std::string_view("HEADbody"));
        const uint8_t head[] = {'h', 'e', 'a', 'd'};
        out.WriteAt(0, head);
        out.Write(std::string_view("+tail"));
        Check(Find(dir, "out.txt.part-*").size() == 1, "the bytes go to a temporary file beside the output");
        Check(Read(file) == "new", "the old file stays until the output is finished");
        Check(out.Finish(error) && Read(file) == "headbody+tail",
              "a header rewritten in place: " + Read(file));
    }
    {
        TOutputFile dropped;
        Check(dropped.Open(file, error), "a file opens again: " + error);
        dropped.Write(std::string_view("never finished"));
    }
    Check(Read(file) == "headbody+tail", "an output dropped unfinished leaves the old file");
    Check(Find(dir, "*.part-*").empty(), "no temporary file is left behind");
}

// Starts this program with the words after its name; the child's process, or nullptr.
HANDLE Start(const std::string& self, const std::wstring& words, DWORD flags, DWORD& pid) {
    std::wstring command = L"\"" + Wide(self) + L"\" " + words;
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &start,
                        &child))
        return nullptr;
    CloseHandle(child.hThread);
    pid = child.dwProcessId;
    return child.hProcess;
}

// A child writing an output is interrupted by Ctrl+C: its temporary file goes, its output never appears,
// and it ends with 128 + SIGINT. The child has a console of its own and presses Ctrl+C on it once its
// temporary file is on the disk (wine delivers a console's Ctrl+C to the processes of that console).
void CheckInterrupt(const std::string& dir, const std::string& self) {
    std::string file = dir + "\\interrupted.bin";
    DWORD pid = 0;
    HANDLE child = Start(self, L"--hold \"" + Wide(file) + L"\"", CREATE_NEW_CONSOLE, pid);
    if (!child) {
        Check(false, "the child starts");
        return;
    }
    DWORD status = 0;
    bool ended = WaitForSingleObject(child, 20000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(child, 1);
    GetExitCodeProcess(child, &status);
    Check(ended && status == 130, "the child ends with 130 on Ctrl+C: " + std::to_string(status));
    CloseHandle(child);
    Check(Find(dir, "interrupted.bin*").empty(), "nothing of the interrupted output is left");
}

// A writer's temporary files left by a process that has ended go when the next output is written into
// their folder; those of a running process and other names stay.
void CheckDeadTemporaries(const std::string& dir, const std::string& self) {
    DWORD dead = 0, live = 0;
    HANDLE ended = Start(self, L"--exit", 0, dead);
    HANDLE running = Start(self, L"--sleep", 0, live);
    if (!ended || !running) {
        Check(false, "the children start");
        return;
    }
    WaitForSingleObject(ended, 20000);
    CloseHandle(ended);
    const std::string deadName = "dead.bin.part-" + std::to_string(dead) + "-0a1b2c";
    const std::string liveName = "live.bin.part-" + std::to_string(live) + "-0a1b2c";
    for (const std::string& name : {deadName, liveName, std::string("other.bin.part-x")})
        Check(Write(dir + "\\" + name, "left"), "a left file is made: " + name);
    Check(Write(dir + "\\next.bin", "next"), "the next output is written");
    Check(Find(dir, deadName).empty(), "the ended writer's temporary file is removed");
    Check(Find(dir, liveName).size() == 1, "the running writer's temporary file stays");
    Check(Find(dir, "other.bin.part-x").size() == 1, "a file of another name stays");
    TerminateProcess(running, 0);
    CloseHandle(running);
}

int Hold(const std::string& file) {
    RemoveTemporariesOnSignals();
    TOutputFile out;
    std::string error;
    if (!out.Open(file, error)) return 3;
    out.Write(std::string(100000, 'x')); // past the buffer: bytes on the disk
    std::string folder = file.substr(0, file.find_last_of('\\'));
    if (Find(folder, "interrupted.bin.part-*").size() != 1) return 4;
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    Sleep(20000);
    return 5;
}

} // namespace
} // namespace qel

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--hold") return qel::Hold(argv[2]);
    if (argc == 2 && std::string(argv[1]) == "--exit") return 0;
    if (argc == 2 && std::string(argv[1]) == "--sleep") {
        Sleep(60000);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: system_files_check FOLDER\n");
        return 100;
    }
    std::string dir = argv[1];
    qel::CheckReads(dir);
    qel::CheckWrites(dir);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    qel::CheckInterrupt(dir, self);
    qel::CheckDeadTemporaries(dir, self);
    std::printf("%d failures\n", qel::Failures);
    return qel::Failures;
}
