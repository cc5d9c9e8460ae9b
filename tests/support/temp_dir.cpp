// SPDX-License-Identifier: MIT
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace qel::test {

// Makes a uniquely named folder under the system's temporary directory, writes files into it, and
// deletes the whole tree on destruction.
TTempDir::TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qel-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    Dir = pattern;
}

TTempDir::~TTempDir() {
    std::error_code ignored;
    // Rights on the folder come back first, or removal could fail after a test took them away; a
    // destructor must not throw.
    std::filesystem::permissions(Dir, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(Dir, ignored);
}

std::filesystem::path TTempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::filesystem::path path = Dir / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

} // namespace qel::test
