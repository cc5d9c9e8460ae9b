// SPDX-License-Identifier: MIT
// Writing the files a user names for saving: replaced whole or not at all, never through a FIFO.
#include "shell/atomic_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// Saves files through WriteFileAtomically in a temporary directory and then inspects what is left
// on disk. ReadAll checks the content, and Names lists the whole directory, so a forgotten
// temporary file shows up as an extra name. The cases cover a new file, a replaced one, a symbolic
// link, a write that fails midway and targets that are not regular files.
std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators keep whitespace bytes. A file that cannot be opened reads as empty.
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before any comparison.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, WritesANewFileAndReplacesAnOldOneKeepingItsMode) {
    TTempDir temp;
    const std::vector<uint8_t> first = {1, 2, 3}, second(100000, 0x5A);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically((temp / "f").string(), first, error)) << error;
    EXPECT_EQ(ReadAll(temp / "f"), first);
    // Sets mode 0640 by hand, so that a replacement created with default permissions would be
    // noticed.
    fs::permissions(temp / "f", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(WriteFileAtomically((temp / "f").string(), second, error)) << error;
    EXPECT_EQ(ReadAll(temp / "f"), second);
    EXPECT_EQ(fs::status(temp / "f").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"f"});
}

TEST(AtomicFile, ALinkStaysAndItsFileIsReplaced) {
    TTempDir temp;
    temp.Write("real", {1});
    // The target is relative and resolves from the directory of the link, not from the working
    // directory.
    fs::create_symlink("real", temp / "link");
    std::string error;
    ASSERT_TRUE(WriteFileAtomically((temp / "link").string(), std::vector<uint8_t>{7, 7}, error)) << error;
    EXPECT_TRUE(fs::is_symlink(temp / "link"));
    EXPECT_EQ(ReadAll(temp / "real"), (std::vector<uint8_t>{7, 7}));
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    TTempDir temp;
    const std::vector<uint8_t> old = {9, 8, 7};
    temp.Write("f", old);
    std::string error;
    {
        // 5000 bytes cannot fit under a limit of 1000, so the write fails. The block ends the
        // limit before the checks.
        TFileSizeLimit full(1000);
        EXPECT_FALSE(WriteFileAtomically((temp / "f").string(), std::vector<uint8_t>(5000, 1), error));
    }
    // The message must name the file the user asked for, not a temporary one.
    EXPECT_NE(error.find("/f: "), std::string::npos) << error;
    EXPECT_EQ(ReadAll(temp / "f"), old);
    EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"f"});
}

TEST(AtomicFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
    TTempDir temp;
    // Nobody reads this FIFO, so a plain open for writing would block and hang the test.
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    fs::create_directory(temp / "dir");
    struct TCase {
        fs::path Path;
        const char* Message;
    } cases[] = {
        {temp / "fifo", "not a regular file"},
        {temp / "dir", "not a regular file"},
        {temp / "missing" / "f", "No such file or directory"},
    };
    for (const TCase& c : cases) {
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(c.Path.string(), std::vector<uint8_t>{1}, error)) << c.Path;
        EXPECT_NE(error.find(c.Message), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_fifo(temp / "fifo"));
    // The missing directory must not have been created either.
    EXPECT_EQ(Names(temp.Path()), (std::vector<std::string>{"dir", "fifo"}));
}

} // namespace
} // namespace qel::test
