// SPDX-License-Identifier: MIT
// Runs a fuzz target's entry point over files, without libFuzzer: the ordinary tests replay each
// target's corpus and its regression cases this way, with the compiler and sanitizers of that build.
// Usage: replay-TARGET FILE_OR_FOLDER...   (exit status 0 when every input ran)
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int RunFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // Never a null pointer, as libFuzzer never passes one.
    static const uint8_t empty = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &empty : bytes.data(), bytes.size());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    int inputs = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path path = argv[i];
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) inputs += RunFile(entry.path());
        } else if (std::filesystem::exists(path)) {
            inputs += RunFile(path);
        }
    }
    std::printf("%d inputs ran\n", inputs);
    return 0;
}
