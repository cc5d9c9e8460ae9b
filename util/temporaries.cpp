// SPDX-License-Identifier: MIT
#include "util/temporaries.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <limits.h>
#include <unistd.h>

namespace qel {

namespace {

// A slot is claimed by its writer, then filled, then marked ready; the handler unlinks ready slots only.
struct TSlot {
    std::atomic<bool> Claimed{false};
    std::atomic<bool> Ready{false};
    char Path[PATH_MAX]{};
};

constexpr int SlotCount = 16;

TSlot* Slots() {
    static TSlot slots[SlotCount];
    return slots;
}

extern "C" void OnSignal(int signal) {
    TSlot* slots = Slots();
    for (int i = 0; i < SlotCount; ++i)
        if (slots[i].Ready.load(std::memory_order_acquire)) ::unlink(slots[i].Path);
    ::_exit(128 + signal);
}

} // namespace

void RemoveTemporariesOnSignals() {
    // Builds the static slots now, so that the handler never has to run their first-time
    // initialisation.
    Slots();
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Each of the three signals is blocked while the handler runs, so a second one cannot
    // interrupt the removal.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

int RegisterTemporary(const char* path) {
    if (std::strlen(path) >= PATH_MAX) return -1;
    TSlot* slots = Slots();
    for (int i = 0; i < SlotCount; ++i) {
        bool expected = false;
        // The exchange lets just one thread win a free slot; a loser tries the next.
        if (!slots[i].Claimed.compare_exchange_strong(expected, true)) continue;
        std::strcpy(slots[i].Path, path);
        // The release store pairs with the handler's acquire load: a slot seen as ready has its
        // whole path.
        slots[i].Ready.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void ReleaseTemporary(int slot) {
    if (slot < 0 || slot >= SlotCount) return;
    TSlot& s = Slots()[slot];
    // Ready falls before Claimed; the other way round, a new owner could fill the slot and then
    // have its Ready flag cleared here.
    s.Ready.store(false, std::memory_order_release);
    s.Claimed.store(false, std::memory_order_release);
}

} // namespace qel
