// SPDX-License-Identifier: MIT
// qel-headless: runs the machine without a window, for tests, benchmarks and scripts.
#include "hosts/headless/headless.h"

#include <cstdio>

// Results go to stdout and messages to stderr, so a script can capture the two apart.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help is recognised here only as the first argument; anywhere else the word goes to the
    // parser.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(qel::HeadlessUsage, stdout);
        return 0;
    }
    qel::THeadlessOptions options;
    std::string error;
    if (!qel::ParseHeadlessArgs(args, options, error)) {
        std::fprintf(stderr, "qel-headless: %s\n%s", error.c_str(), qel::HeadlessUsage);
        return 2;
    }
    qel::THeadlessResult result = qel::RunHeadless(options);
    // An empty report prints nothing, so the exit status needs no test here.
    std::fputs(result.BreakReport.c_str(), stdout);
    for (const std::string& e : result.Errors) std::fprintf(stderr, "qel-headless: %s\n", e.c_str());
    if (options.Text) {
        std::fputs(result.Screen.c_str(), stdout);
        std::printf("beeps: %llu\n", (unsigned long long)result.Beeps);
    }
    // Until is tested before the message dereferences it.
    if (options.Until && result.ExitStatus == 1)
        std::fprintf(stderr, "qel-headless: the screen never showed \"%s\"\n", options.Until->c_str());
    // Printing errors above does not change the status the run chose.
    return result.ExitStatus;
}
