// SPDX-License-Identifier: MIT
// The assembler and the symbol files against the file system: directories, devices and FIFOs named as
// sources, INCLUDE files or symbol files give errors (never a hang or an abort), and qel-asm's exit
// status, its --size check and its --symbols file.
#include "disasm/symbols.h"
#include "tools/asm/assembler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace qel::assembler {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed after it.
class AsmFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qel_asm_files_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        ASSERT_EQ(mkfifo((Dir / "fifo").c_str(), 0600), 0);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }

    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(Dir / name, std::ios::binary) << text;
        return (Dir / name).string();
    }

    // Runs qel-asm in the folder: its exit status and what it wrote to stderr.
    std::pair<int, std::string> Tool(const std::string& args) {
        std::string command = "cd '" + Dir.string() + "' && '" QEL_ASM_PATH "' " + args + " 2>stderr.txt";
        int status = std::system(command.c_str());
        std::ifstream in(Dir / "stderr.txt");
        std::stringstream text;
        text << in.rdbuf();
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
    }

    fs::path Dir;
};

TEST_F(AsmFiles, WhatIsNotARegularFileIsAnErrorOnItsLine) {
    std::string main =
        Write("main.asm", " NOP\n INCLUDE .\n INCLUDE /dev/zero\n INCLUDE fifo\n INCLUDE none.inc\n");
    TAssembly a = AssembleFile(main);
    ASSERT_EQ(a.Errors.size(), 4u);
    const char* causes[] = {"is a directory", "is a character device", "is a FIFO",
                            "No such file or directory"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.Errors[size_t(i)].Line, i + 2);
        EXPECT_TRUE(a.Errors[size_t(i)].Cause.starts_with("cannot read include file"));
        EXPECT_TRUE(a.Errors[size_t(i)].Cause.ends_with(causes[i])) << a.Errors[size_t(i)].Cause;
    }

    // A file larger than the limit is refused before it is read.
    fs::resize_file(Write("huge.inc", ""), (16u << 20) + 1);
    TAssembly huge = Assemble(" INCLUDE huge.inc", main);
    ASSERT_EQ(huge.Errors.size(), 1u);
    EXPECT_EQ(huge.Errors[0].Cause, "the source with its INCLUDE files is too large (more than 16 MB)");

    for (const char* source : {".", "fifo", "/dev/zero"}) {
        TAssembly s = AssembleFile((Dir / source).string());
        ASSERT_EQ(s.Errors.size(), 1u);
        EXPECT_EQ(s.Errors[0].Line, 0);
        EXPECT_TRUE(s.Errors[0].Cause.starts_with("cannot read the source file: is")) << s.Errors[0].Cause;
    }
}

TEST_F(AsmFiles, IncludingAFileThroughAnotherNameIsStillRecursion) {
    fs::create_directory(Dir / "lib");
    std::string main = Write("main.asm", " INCLUDE lib/a.inc\n INCLUDE lib/link.asm\n");
    Write("lib/a.inc", "HERE: NOP\n INCLUDE ../lib/./a.inc\n");
    fs::create_symlink(Dir / "main.asm", Dir / "lib" / "link.asm");

    TAssembly a = AssembleFile(main);
    ASSERT_EQ(a.Errors.size(), 2u);
    EXPECT_EQ(a.Errors[0].File, (Dir / "lib/a.inc").string());
    EXPECT_EQ(a.Errors[0].Line, 2);
    EXPECT_EQ(a.Errors[1].File, main);
    EXPECT_EQ(a.Errors[1].Line, 2);
    for (const TAsmError& e : a.Errors)
        EXPECT_NE(e.Cause.find("includes itself"), std::string::npos) << e.Cause;
}

TEST_F(AsmFiles, SymbolFileLoadsFromARegularFileOnly) {
    std::string good = Write("game.sym", "; made by hand\nSTART 0100\n");
    TSymbolTable table = {{"OLD", 1}};
    std::string error;
    ASSERT_TRUE(LoadSymbolFile(good, table, error)) << error;
    EXPECT_EQ(table, (TSymbolTable{{"START", 0x100}}));

    struct TCase {
        std::string Path;
        const char* Error;
    };
    const TCase cases[] = {
        {Dir.string(), "is a directory"},
        {(Dir / "fifo").string(), "is a FIFO"},
        {"/dev/zero", "is a character device"},
        {(Dir / "none.sym").string(), "No such file or directory"},
        {Write("bad.sym", "START 0100\nSTART\n"), "bad.sym:2: expected NAME HEXADDR"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_FALSE(LoadSymbolFile(c.Path, table, error));
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
        EXPECT_EQ(table, (TSymbolTable{{"START", 0x100}}));
    }
}

TEST_F(AsmFiles, ToolWritesASymbolFileThatReadsBackAsTheAssemblersTable) {
    Write("lib.inc", "PRSTR EQU 0F818H\nNEG EQU -2\nputc: RET\n");
    std::string source =
        Write("game.asm", " ORG 0\n CALL PRSTR\n INCLUDE lib.inc\nloop: JMP loop\nLATE EQU 0C000H\n");
    auto [status, errors] = Tool("game.asm -o game.rkp --format rkp --symbols " + SymbolFileFor("game.rkp"));
    ASSERT_EQ(status, 0) << errors;

    TSymbolTable expected;
    for (const auto& [name, value] : AssembleFile(source).Symbols)
        if (value >= 0 && value <= 0xFFFF) expected.emplace(name, value);
    EXPECT_EQ(expected.size(), 4u);
    TSymbolTable read;
    std::string error;
    ASSERT_TRUE(LoadSymbolFile(SymbolFileFor((Dir / "game.rkp").string()), read, error)) << error;
    EXPECT_EQ(read, expected);
}

TEST_F(AsmFiles, ToolReportsEachFailureWithItsExitStatusAndWritesNothing) {
    Write("inc.asm", " NOP\n INCLUDE .\n");
    Write("high.asm", " ORG 0FF00H\n DB 1\n");
    Write("self.asm", " NOP\n INCLUDE self.asm\n");
    struct TCase {
        std::string Args;
        int Status;
        const char* Error;
    };
    const TCase cases[] = {
        {". -o out.bin", 1, "qel-asm: cannot open .: is a directory\n"},
        {"fifo -o out.bin", 1, "qel-asm: cannot open fifo: is a FIFO\n"},
        {"none.asm -o out.bin", 1, "qel-asm: cannot open none.asm: No such file or directory\n"},
        {"inc.asm -o out.bin", 1, "inc.asm:2:2: error: cannot read include file '.': is a directory"},
        {"self.asm -o out.bin", 1, "self.asm:2:2: error: 'self.asm' includes itself"},
        // The image from the lowest written address, or from --origin, must end by 0FFFFH.
        {"high.asm -o out.bin --size 1000H", 2, "the image of 4096 bytes from FF00H runs past 0FFFFH"},
        {"high.asm -o out.bin --size 1000H --origin 0FF00H", 2,
         "the image of 4096 bytes from FF00H runs past"},
        {"high.asm -o out.bin --symbols", 2, "--symbols: expected FILE after it"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args);
        auto [status, errors] = Tool(c.Args);
        EXPECT_EQ(status, c.Status);
        EXPECT_NE(errors.find(c.Error), std::string::npos) << errors;
        EXPECT_FALSE(fs::exists(Dir / "out.bin"));
    }
    auto [status, errors] = Tool("high.asm -o out.bin --size 100H");
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(fs::file_size(Dir / "out.bin"), 0x100u);
}

TEST_F(AsmFiles, ToolHelpDescribesTheSymbolFile) {
    auto [status, errors] = Tool("--help >help.txt");
    EXPECT_EQ(status, 0);
    std::ifstream in(Dir / "help.txt");
    std::stringstream help;
    help << in.rdbuf();
    EXPECT_NE(help.str().find("--symbols"), std::string::npos);
    EXPECT_NE(help.str().find("NAME HEXADDR"), std::string::npos);
}

} // namespace
} // namespace qel::assembler
