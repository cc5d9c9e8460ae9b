// SPDX-License-Identifier: MIT
// A paste of 10 MB of text: queued for typing through the session, a few ticks played, then cancelled.
// Reports the time to queue it and to cancel it by the process's CPU time; both stay a small fraction
// of a second, as queueing is one pass over the text and no key is made before it falls due.
#include "shell/session.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace {

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

int main() {
    const std::string line = "10 PRINT \"HELLO, WORLD\"; A=B+C*(D-E)/F 0123456789\n";
    std::string text;
    text.reserve(10'000'000 + line.size());
    while (text.size() < 10'000'000) text += line;
    text.resize(10'000'000);

    auto session = std::make_unique<qel::TSession>();
    for (int64_t t = 1; t <= 50; ++t) session->Tick(t * qel::TickNs);
    double start = CpuSeconds();
    session->TypeText(text);
    double queued = CpuSeconds();
    for (int64_t t = 51; t <= 60; ++t) session->Tick(t * qel::TickNs);
    double ticked = CpuSeconds();
    session->CancelTyping();
    double cancelled = CpuSeconds();
    std::printf("ten ticks while typing: %.3f ms\n", (ticked - queued) * 1e3);
    std::printf("cancel: %.3f ms\n", (cancelled - ticked) * 1e3);
    std::printf("paste queue ms for 10 MB: %.1f\n", (queued - start) * 1e3);
    return session->Typing() ? 1 : 0;
}
