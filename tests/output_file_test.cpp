// SPDX-License-Identifier: MIT
// The one writer and the one reader of the files a user names: a regular file replaced whole or not at
// all, with the right mode; a link followed; a FIFO or a device written in place; a directory refused
// before anything is written; temporary files visible, and removed when the program is interrupted.
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"
#include "util/file_read.h"
#include "util/output_file.h"
#include "util/temporaries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// Reads to the end of the stream. A file that cannot be opened gives an empty vector, just as an
// empty one does, so the comparisons with non-empty bytes catch both. On a FIFO the open waits for
// a writer and the read lasts until the writing end is closed.
std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sorted because directory_iterator yields entries in no particular order, while the callers
// compare with literal lists. Links are listed under their own names, and a leftover temporary
// file would show up as an extra entry.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, WritesANewFileAndReplacesAnOldOneKeepingItsMode) {
    TTempDir temp;
    const std::vector<uint8_t> first = {1, 2, 3}, second(100000, 0x5A);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically((temp / "f").string(), first, error)) << error;
    EXPECT_EQ(ReadAll(temp / "f"), first);
    // Mode 0640 differs from the 0644 a new file gets under umask 022, so a kept mode cannot be
    // mistaken for a default one.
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
    // The link's text is relative, so it resolves against the link's own folder and not the
    // working directory.
    fs::create_symlink("real", temp / "link");
    std::string error;
    ASSERT_TRUE(WriteFileAtomically((temp / "link").string(), std::vector<uint8_t>{7, 7}, error)) << error;
    // is_symlink looks at the entry itself: a rename over the link would leave a regular file here
    // and fail, even with the right bytes.
    EXPECT_TRUE(fs::is_symlink(temp / "link"));
    EXPECT_EQ(ReadAll(temp / "real"), (std::vector<uint8_t>{7, 7}));
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    TTempDir temp;
    const std::vector<uint8_t> old = {9, 8, 7};
    temp.Write("f", old);
    std::string error;
    {
        // The limit object lives only in this block, so it is gone before the checks below. The
        // 5000 bytes written exceed its 1000.
        TFileSizeLimit full(1000);
        EXPECT_FALSE(WriteFileAtomically((temp / "f").string(), std::vector<uint8_t>(5000, 1), error));
    }
    EXPECT_NE(error.find("/f: "), std::string::npos) << error;
    EXPECT_EQ(ReadAll(temp / "f"), old);
    EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"f"});
}

TEST(AtomicFile, ANewFileGetsTheUmasksModeNotTheTemporaryFilesPrivateOne) {
    TTempDir temp;
    // The umask belongs to the whole process, so it is fixed for one call: 0666 without 022 gives
    // 0644. The result is held in a variable because a failing ASSERT returns at once and would
    // skip restoring the old mask.
    mode_t old = ::umask(022);
    std::string error;
    bool written = WriteFileAtomically((temp / "new").string(), std::vector<uint8_t>{1}, error);
    ::umask(old);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(fs::status(temp / "new").permissions(), fs::perms(0644));
}

// Each kind of target, as every output meets it: replaced, followed, written in place or refused.
TEST(AtomicFile, EachKindOfTargetIsReplacedFollowedStreamedOrRefused) {
    TTempDir temp;
    temp.Write("regular", {1, 2});
    temp.Write("real", {3});
    fs::create_symlink("real", temp / "link");
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    fs::create_directory(temp / "dir");
    // A null device of our own (a link to /dev/null where none can be made): a fault here must never
    // replace the system's /dev/null when the tests run as root.
    if (::mknod((temp / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        fs::create_symlink("/dev/null", temp / "null");
    // Written is the result expected of both CheckOutput and WriteFileAtomically. Message is
    // looked for only when Written is false, as a part of the error.
    struct TCase {
        std::string Name;
        bool Written;
        const char* Message; // of a refusal
    } cases[] = {
        {"regular", true, ""},
        {"link", true, ""},
        {"fifo", true, ""},
        {"null", true, ""},
        {"dir", false, "dir: is a directory"},
        {"missing/f", false, "missing/f: the folder"},
        {"", false, "\"\": an empty file name"},
    };
    const std::vector<uint8_t> bytes = {7, 7, 7};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The empty name is passed as it is, since joined to the folder it would no longer be
        // empty.
        std::string path = c.Name.starts_with("/") || c.Name.empty() ? c.Name : (temp / c.Name).string();
        // A FIFO is written in place, as a stream: its reader gets the bytes.
        std::vector<uint8_t> read;
        std::thread reader;
        // The reader needs a thread of its own, started before the write: opening one end of a
        // FIFO normally waits for the other, so a single thread would block.
        if (c.Name == "fifo") reader = std::thread([&] { read = ReadAll(path); });
        std::string error;
        TOutputTarget target;
        EXPECT_EQ(CheckOutput(path, target, error), c.Written) << error;
        EXPECT_EQ(WriteFileAtomically(path, bytes, error), c.Written) << error;
        // Joining comes before `read` is compared, as the thread fills it by reference. The checks
        // above are EXPECT, not ASSERT: an early return would destroy a joinable thread, which
        // terminates the program.
        if (reader.joinable()) reader.join();
        if (!c.Written) { EXPECT_NE(error.find(c.Message), std::string::npos) << error; }
        if (c.Name == "fifo") { EXPECT_EQ(read, bytes); }
    }
    EXPECT_EQ(ReadAll(temp / "regular"), bytes);
    EXPECT_TRUE(fs::is_symlink(temp / "link"));
    EXPECT_EQ(ReadAll(temp / "real"), bytes);
    EXPECT_TRUE(fs::is_fifo(temp / "fifo"));
    // is_character_file follows links, so this holds for a device node and for a link to /dev/null
    // alike.
    EXPECT_TRUE(fs::is_character_file(temp / "null"));
    // Neither "missing" nor a temporary file may appear: the refused cases create nothing.
    EXPECT_EQ(Names(temp.Path()),
              (std::vector<std::string>{"dir", "fifo", "link", "null", "real", "regular"}));
}

TEST(AtomicFile, TheTemporaryFileIsVisibleBesideItsTargetUntilTheRename) {
    TTempDir temp;
    TOutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open((temp / "out.png").string(), error)) << error;
    file.Write(std::string_view("picture"));
    ASSERT_TRUE(file.Complete(error)) << error;
    std::vector<std::string> names = Names(temp.Path());
    ASSERT_EQ(names.size(), 1u);
    // After Complete the content still sits under the temporary name; only Commit gives it the
    // final one.
    EXPECT_TRUE(names[0].starts_with("out.png.part-")) << names[0];
    ASSERT_TRUE(file.Commit(error)) << error;
    EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"out.png"});
}

// SIGINT, SIGTERM and SIGHUP: the temporary files go, and the status is 128 + the signal.
TEST(AtomicFile, AnInterruptedProgramRemovesItsTemporaryFiles) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        TTempDir temp;
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves only through _exit or the signal handling, so it never runs the
        // destructor of its copy of `temp` nor goes on with the parent's tests.
        if (child == 0) {
            RemoveTemporariesOnSignals();
            TOutputFile first, second;
            std::string error;
            // Statuses 99 (an open failed) and 98 (the program outlived the signal) differ from
            // the three expected ones, so a failure tells its cause.
            if (!first.Open((temp / "a.wav").string(), error) ||
                !second.Open((temp / "b.txt").string(), error))
                ::_exit(99);
            // One temporary file has been written to and the other has not; both must go.
            first.Write(std::string_view("RIFF"));
            ::raise(signal);
            ::_exit(98);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child killed by the signal itself fails here: it has to exit with a status, 130 for
        // SIGINT (2), 143 for SIGTERM (15) and 129 for SIGHUP (1).
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        // The streamed name is evaluated only when the check fails, so index 0 then exists.
        EXPECT_TRUE(Names(temp.Path()).empty()) << Names(temp.Path())[0];
    }
}

// A temporary file's name says whose it is; the next writer into its folder removes those whose writer
// has gone (killed outright), and never one of a running process or a file of another name.
TEST(AtomicFile, TheTemporariesOfDeadWritersAreRemovedByTheNextWrite) {
    TTempDir temp;
    pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    pid_t alive = ::fork();
    ASSERT_GE(alive, 0);
    if (alive == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string deadName = "trace.txt.part-" + std::to_string(dead) + "-0a1b2c";
    const std::vector<std::string> kept = {
        "game.rkp.part-" + std::to_string(alive) + "-00ff00", // its writer is running
        "old.png.part-0a1b2c",                                // no writer named
        "x.part-" + std::to_string(dead) + "-0A1B2C",         // not our spelling
        "x.part-" + std::to_string(dead) + "-0a1b2c.bak",     // another name
        "notes.txt",
    };
    temp.Write(deadName, {1});
    for (const std::string& name : kept) temp.Write(name, {2});
    fs::create_directory(temp / ("dir.part-" + std::to_string(dead) + "-000000")); // not a file
    std::string error;
    TOutputFile file;
    ASSERT_TRUE(file.Open((temp / "new.png").string(), error)) << error;
    std::vector<std::string> names = Names(temp.Path());
    std::string own = "new.png.part-" + std::to_string(::getpid()) + "-";
    EXPECT_EQ(
        std::count_if(names.begin(), names.end(), [&](const std::string& n) { return n.starts_with(own); }),
        1);
    EXPECT_FALSE(fs::exists(temp / deadName));
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(temp / name)) << name;
    EXPECT_TRUE(fs::is_directory(temp / ("dir.part-" + std::to_string(dead) + "-000000")));
    ASSERT_TRUE(file.Finish(error)) << error;
    ::kill(alive, SIGKILL);
    ::waitpid(alive, nullptr, 0);
}

// A read-only output is refused before anything is written, as cp refuses it, and stays as it was.
TEST(AtomicFile, AReadOnlyFileIsRefusedAndKept) {
    TTempDir temp;
    temp.Write("locked.png", {1, 2});
    fs::permissions(temp / "locked.png",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically((temp / "locked.png").string(), std::vector<uint8_t>{9}, error));
    EXPECT_NE(error.find("locked.png: Permission denied"), std::string::npos) << error;
    TOutputTarget target;
    EXPECT_FALSE(CheckOutput((temp / "locked.png").string(), target, error));
    EXPECT_EQ(ReadAll(temp / "locked.png"), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"locked.png"});
}

TEST(FileRead, ReadsARegularFileAndRefusesOthersNamingTheFileAndTheReason) {
    TTempDir temp;
    temp.Write("game.rkp", {1, 2, 3});
    // One byte over the limit of 100 used below.
    temp.Write("big", std::vector<uint8_t>(101, 0));
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
    // instead of refusing.
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    TFileData ok = ReadFileBounded((temp / "game.rkp").string(), 100);
    ASSERT_TRUE(ok.Ok()) << ok.Error;
    EXPECT_EQ(ok.Data, std::string("\x01\x02\x03", 3));
    struct TCase {
        std::string Path;
        std::string Error;
    } cases[] = {
        {temp.Path().string(), temp.Path().string() + ": is a directory"},
        {(temp / "fifo").string(), (temp / "fifo").string() + ": is a FIFO"},
        {"/dev/zero", "/dev/zero: is a character device"},
        {(temp / "big").string(), (temp / "big").string() + ": is larger than 100 bytes"},
        {(temp / "none").string(), (temp / "none").string() + ": No such file or directory"},
        {"", "\"\": no file name"},
    };
    for (const TCase& c : cases) {
        TFileData file = ReadFileBounded(c.Path, 100);
        EXPECT_FALSE(file.Ok());
        // The whole message is compared, so the path must come first, exactly as the caller gave
        // it.
        EXPECT_EQ(file.Error, c.Error);
    }
    // The same 101-byte file that ReadFileBounded refuses is cut here to its first 100 bytes.
    EXPECT_EQ(ReadFileStart((temp / "big").string(), 100).Data.size(), 100u);
}

} // namespace
} // namespace qel::test
