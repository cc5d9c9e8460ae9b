// SPDX-License-Identifier: MIT
// qel-dap: the Debug Adapter Protocol on stdin and stdout, for editors that debug through it. A reader
// thread takes the bytes in and hands whole messages over; the session runs on the main thread, which
// ticks it while the machine runs and answers the messages between ticks.
#include "hosts/dap/adapter.h"
#include "hosts/dap/wire.h"
#include "util/command_line.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* Usage =
    "usage: qel-dap\n"
    "       qel-dap --help | --version\n"
    "Speaks the Debug Adapter Protocol on stdin and stdout: an editor starts it and\n"
    "launches a program (an assembly source or an RKP file) through it.\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

// The messages the reader thread has taken in, for the main thread.
struct TInbox {
    std::mutex Lock;
    std::condition_variable Ready;
    std::deque<qel::dap::TWireMessage> Messages;
    bool Closed = false; // stdin ended
};

void ReadInput(std::shared_ptr<TInbox> shared) {
    TInbox& inbox = *shared;
    qel::dap::TWireReader reader;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard<std::mutex> hold(inbox.Lock);
        if (n <= 0) {
            inbox.Closed = true;
            inbox.Ready.notify_one();
            return;
        }
        reader.Feed(std::string_view(buffer, size_t(n)));
        while (std::optional<qel::dap::TWireMessage> m = reader.Next())
            inbox.Messages.push_back(std::move(*m));
        inbox.Ready.notify_one();
    }
}

void Write(const qel::dap::TJson& message) {
    std::string framed = qel::dap::Frame(qel::dap::WriteJson(message));
    std::fwrite(framed.data(), 1, framed.size(), stdout);
    std::fflush(stdout);
}

std::string ProgramDir() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    qel::TArgs parsed;
    std::string error;
    if (!qel::ParseArgs(args, {}, parsed, error) || !parsed.Operands.empty()) {
        std::fprintf(stderr, "qel-dap: %s\n%s", error.empty() ? "takes no operands" : error.c_str(), Usage);
        return qel::ExitUsage;
    }
    if (parsed.Help) {
        std::fputs(Usage, stdout);
        return qel::ExitDone;
    }
    if (parsed.Version) {
        std::printf("qel-dap %s\n", qel::QelVersion());
        return qel::ExitDone;
    }
    // The reader holds the inbox too: it may sit in read() when the editor disconnects, and the process
    // ends it there.
    auto shared = std::make_shared<TInbox>();
    TInbox& inbox = *shared;
    std::thread(ReadInput, shared).detach();
    qel::dap::TAdapter adapter(Write, ProgramDir());
    auto next = std::chrono::steady_clock::now();
    while (!adapter.Done()) {
        std::deque<qel::dap::TWireMessage> messages;
        bool closed = false;
        {
            std::unique_lock<std::mutex> hold(inbox.Lock);
            auto ready = [&] { return !inbox.Messages.empty() || inbox.Closed; };
            if (!adapter.Running())
                inbox.Ready.wait(hold, ready);
            else if (adapter.RealTime())
                inbox.Ready.wait_until(hold, next, ready);
            messages.swap(inbox.Messages);
            closed = inbox.Closed;
        }
        for (const qel::dap::TWireMessage& m : messages) {
            qel::dap::TJson message;
            std::string why;
            if (!m.Error.empty())
                adapter.Refuse(m.Error);
            else if (!qel::dap::ParseJson(m.Body, message, why))
                adapter.Refuse("bad JSON: " + why);
            else
                adapter.Handle(message);
        }
        if (closed && messages.empty()) break;
        auto now = std::chrono::steady_clock::now();
        if (adapter.Running() && (!adapter.RealTime() || now >= next)) {
            bool paced = adapter.RealTime();
            adapter.Tick();
            // Paced ticks keep to the wall clock (catching up at most 100 ms); others start it afresh.
            next = paced
                       ? std::max(next + std::chrono::milliseconds(20), now - std::chrono::milliseconds(100))
                       : now + std::chrono::milliseconds(20);
        } else if (!adapter.Running()) {
            next = now;
        }
    }
    return qel::ExitDone;
}
