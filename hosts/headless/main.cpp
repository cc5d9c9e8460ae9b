// SPDX-License-Identifier: MIT
// qel-headless: runs the machine without a window, for tests, benchmarks and scripts.
#include "hosts/headless/headless.h"
#include "shell/headless_options.h"
#include "util/command_line.h"
#include "util/temporaries.h"

#include <cstdio>

// Takes the command line through parsing, the help and version exits, a file check and the run
// itself, and each stage can end the program with its own status. Reports and the screen text go
// to stdout and messages to stderr, so a script can read one without the other.
int main(int argc, char** argv) {
    qel::RemoveTemporariesOnSignals();
    std::vector<std::string> args(argv + 1, argv + argc);
    qel::THeadlessOptions options;
    std::string error;
    if (!qel::ParseHeadlessArgs(args, options, error)) {
        std::fprintf(stderr, "qel-headless: %s\n%s", error.c_str(), qel::HeadlessUsage);
        return qel::ExitUsage;
    }
    if (options.Help) {
        std::fputs(qel::HeadlessUsage, stdout);
        return qel::ExitDone;
    }
    if (options.Version) {
        std::printf("qel-headless %s\n", qel::QelVersion());
        return qel::ExitDone;
    }
    if (!qel::CheckHeadlessFiles(options, error)) {
        std::fprintf(stderr, "qel-headless: %s\n", error.c_str());
        return qel::ExitUsage;
    }
    // The run collects its text in the result, so nothing below is printed until it has ended.
    qel::THeadlessResult result = qel::RunHeadless(options);
    std::fputs(result.BreakReport.c_str(), stdout);
    std::fputs(result.Report.c_str(), stdout);
    // Errors do not imply a failing status: a recording that reaches its limit adds a message and
    // leaves the status alone.
    for (const std::string& e : result.Errors) std::fprintf(stderr, "qel-headless: %s\n", e.c_str());
    if (options.Text) {
        std::fputs(result.Screen.c_str(), stdout);
        std::printf("beeps: %llu\n", (unsigned long long)result.Beeps);
    }
    if (options.Until && result.ExitStatus == qel::ExitFailed)
        std::fprintf(stderr, "qel-headless: the screen never showed \"%s\"\n", options.Until->c_str());
    return result.ExitStatus;
}
