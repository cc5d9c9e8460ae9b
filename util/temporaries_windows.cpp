// SPDX-License-Identifier: MIT
// The temporary files' removal on Windows: the console's Ctrl+C and Ctrl+Break, and its closing (the
// window closed, log-off, shutdown), take the place of the signals. The handler runs on a thread of its
// own; it deletes each file still registered and ends the process with 128 + the matching signal's
// number, as the programs do elsewhere. A temporary file is opened allowing deletion, so it goes even
// while its writer holds it open.
#include "util/temporaries.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <windows.h>

namespace qel {

namespace {

// Paths up to the system's long-name limit; the temporaries of outputs are much shorter in practice.
constexpr int PathChars = 4096;

// A slot is claimed by its writer, then filled, then marked ready; the handler deletes ready slots only.
struct TSlot {
    std::atomic<bool> Claimed{false};
    std::atomic<bool> Ready{false};
    wchar_t Path[PathChars]{};
};

constexpr int SlotCount = 16;

TSlot* Slots() {
    static TSlot slots[SlotCount];
    return slots;
}

int SignalOf(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGBREAK;
    default: return SIGTERM;
    }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    TSlot* slots = Slots();
    for (int i = 0; i < SlotCount; ++i)
        if (slots[i].Ready.load(std::memory_order_acquire)) DeleteFileW(slots[i].Path);
    // As _exit: no clean-up runs on the other threads, which may be in the middle of anything.
    TerminateProcess(GetCurrentProcess(), UINT(128 + SignalOf(event)));
    return TRUE;
}

} // namespace

void RemoveTemporariesOnSignals() {
    Slots();
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int RegisterTemporary(const char* path) {
    int bytes = int(strnlen(path, PathChars));
    if (bytes >= PathChars) return -1;
    TSlot* slots = Slots();
    for (int i = 0; i < SlotCount; ++i) {
        bool expected = false;
        if (!slots[i].Claimed.compare_exchange_strong(expected, true)) continue;
        int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, bytes, slots[i].Path, PathChars - 1);
        if (n <= 0 && bytes > 0) {
            slots[i].Claimed.store(false, std::memory_order_release);
            return -1;
        }
        slots[i].Path[n] = L'\0';
        slots[i].Ready.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void ReleaseTemporary(int slot) {
    if (slot < 0 || slot >= SlotCount) return;
    TSlot& s = Slots()[slot];
    s.Ready.store(false, std::memory_order_release);
    s.Claimed.store(false, std::memory_order_release);
}

} // namespace qel
