// SPDX-License-Identifier: MIT
#include "hosts/dap/program.h"

#include "util/file_read.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Turns an assembly source into a program image by running an external assembler as a child
// process, and picks that assembler and the folder for its output. AssembleSource drives the work:
// RunProgram starts the child with its output going to a log, ReadLog takes the log back as text,
// and the exit status decides whether that text becomes the error or a warning. The image is read
// into memory, but the symbols and the map are handed on as paths, so the work folder has to last
// as long as those are used.
extern char** environ;

namespace qel::dap {

namespace {

// Runs the program with these arguments (no shell between), its output into logPath; its exit status,
// or -1 when it could not be started.
int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& logPath) {
    std::vector<char*> argv;
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers lead into the strings of words, so words must be complete before this loop;
    // growing it later could move the strings.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The adapter's own stdin and stdout carry the protocol, so the child must have neither.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order added: stderr is copied from stdout after that has become the
    // log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    bool onPath = program.find('/') == std::string::npos;
    int failed = onPath ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                        : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A child ended by a signal also gives -1, which AssembleSource reports as an assembler that
    // cannot be run.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadLog(const std::string& path) {
    TFileData log = ReadFileBounded(path, 1u << 20);
    // A log that cannot be read counts as an empty one.
    std::string text = log.Ok() ? log.Data : std::string();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

} // namespace

bool IsAssemblySource(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // The extension keeps its dot, so "game.ASM" is compared as ".asm".
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".asm" || ext == ".a80" || ext == ".s";
}

bool AssembleSource(const std::string& assembler, const std::string& source, const std::string& workDir,
                    TProgramFiles& files, std::string& error) {
    std::string rkp = workDir + "/prog.rkp", sym = workDir + "/prog.sym", map = workDir + "/prog.map";
    std::string log = workDir + "/asm.log";
    std::error_code ec;
    std::string full = std::filesystem::absolute(source, ec).string(); // the map then names it in full
    if (ec) full = source;
    std::vector<std::string> args{full, "-o", rkp, "--format", "rkp", "--symbols", sym, "--map", map};
    int status = RunProgram(assembler, args, log);
    std::string said = ReadLog(log);
    if (status == 2 && said.find("--map") != std::string::npos) {
        // An assembler without line maps: the program still runs, without breakpoints by line.
        args.resize(args.size() - 2);
        // The second run truncates the log, so the complaint about --map does not reach the later
        // error or warning.
        status = RunProgram(assembler, args, log);
        said = ReadLog(log);
        files.Warnings.push_back(assembler +
                                 " writes no line map (--map): breakpoints by line are not available");
        // An empty path tells the caller that there is no map.
        map.clear();
    }
    if (status < 0) {
        error = "cannot run the assembler " + assembler;
        return false;
    }
    if (status != 0) {
        error = said.empty() ? "the assembler failed" : said;
        return false;
    }
    if (!said.empty()) files.Warnings.push_back(said);
    TFileData image = ReadFileBounded(rkp, 1u << 20);
    if (!image.Ok()) {
        error = image.Error;
        return false;
    }
    files.Rkp.assign(image.Data.begin(), image.Data.end());
    files.Name = std::filesystem::path(source).filename().string();
    files.Symbols = sym;
    files.Map = map;
    return true;
}

std::string FindAssembler(const std::string& given, const std::string& programDir) {
    if (!given.empty()) return given;
    std::string beside = programDir + "/qel-asm";
    if (!programDir.empty() && access(beside.c_str(), X_OK) == 0) return beside;
    return "qel-asm";
}

std::string MakeWorkDir() {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp wants the six X at the end and writes the name over them, hence the writable,
    // terminated copy below. An empty TMPDIR counts as unset.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qel-dap.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

} // namespace qel::dap
