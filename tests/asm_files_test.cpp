// SPDX-License-Identifier: MIT
// The assembler and the symbol files against the file system: directories, devices and FIFOs named as
// sources, INCLUDE files or symbol files give errors (never a hang or an abort), and qel-asm's exit
// status, its --size check and its --symbols file.
#include "disasm/symbols.h"
#include "tools/asm/assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>

namespace qel::assembler {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed after it.
class AsmFiles : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so each test may count on Dir being
    // an existing folder with a FIFO named fifo in it.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qel_asm_files_XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so pattern must be a writable buffer and
        // holds the real folder name only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would
        // wait for ever. A test that hangs here points to code that opens a path before it looks
        // at the file's type.
        ASSERT_EQ(mkfifo((Dir / "fifo").c_str(), 0600), 0);
    }
    void TearDown() override {
        // The overload with an error code does not throw for file system errors, so a failed
        // clean-up does not turn into a test failure.
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }

    // Returns the full path of the written file. The parent folder must exist already, as a stream
    // creates files but not folders. The temporary stream closes at the end of its statement, so
    // the text is on disk before the path is returned.
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(Dir / name, std::ios::binary) << text;
        return (Dir / name).string();
    }

    // Runs qel-asm (or another program) in the folder: its exit status and what it wrote to stderr.
    std::pair<int, std::string> Tool(const std::string& args, const char* program = QEL_ASM_PATH) {
        // The cd lets args use short relative names, and the messages the tests compare repeat
        // those names. The args go to the shell unquoted, so a caller can pass several words and
        // even a redirection of stdout.
        std::string command = "cd '" + Dir.string() + "' && '" + program + "' " + args + " 2>stderr.txt";
        int status = std::system(command.c_str());
        std::ifstream in(Dir / "stderr.txt");
        std::stringstream text;
        text << in.rdbuf();
        // std::system gives a wait status, not an exit code, so it has to be decoded. If the
        // command did not exit normally the result is -1, which equals none of the statuses the
        // tests expect (0, 1 or 2).
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
    }

    // Set by SetUp; every file a test makes lies under it, so removing this one tree cleans up.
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
    // The file is 16 * 1048576 + 1 = 16777217 bytes long, one byte over the limit. The source text
    // is given directly here; main serves as its name, which makes huge.inc be looked for in the
    // test's folder.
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
    // Exactly two errors also means that a.inc was not taken in a second time, as its label HERE
    // would then be a duplicate.
    ASSERT_EQ(a.Errors.size(), 2u);
    // The error names the file that holds the offending INCLUDE line, by the path it was first
    // reached through, not by the path that was refused.
    EXPECT_EQ(a.Errors[0].File, (Dir / "lib/a.inc").string());
    EXPECT_EQ(a.Errors[0].Line, 2);
    EXPECT_EQ(a.Errors[1].File, main);
    EXPECT_EQ(a.Errors[1].Line, 2);
    for (const TAsmError& e : a.Errors)
        EXPECT_NE(e.Cause.find("includes itself"), std::string::npos) << e.Cause;
}

TEST_F(AsmFiles, SymbolFileLoadsFromARegularFileOnly) {
    std::string good = Write("game.sym", "; made by hand\nSTART 0100\n");
    // The old entry must be gone after the load: a successful load replaces the table and does not
    // add to it.
    TSymbolTable table = {{"OLD", 1}};
    std::string error;
    ASSERT_TRUE(LoadSymbolFile(good, table, error)) << error;
    EXPECT_EQ(table, (TSymbolTable{{"START", 0x100}}));

    struct TCase {
        std::string Path;
        const char* Error;
    };
    // All cases share the table left by the good load above. Each failure has to leave that table
    // as it was, which is checked after each one.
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
    // Five names come out of this program, among them a negative constant, a label in lower case
    // from the included file and a constant defined after the code.
    Write("lib.inc", "PRSTR EQU 0F818H\nNEG EQU -2\nputc: RET\n");
    std::string source =
        Write("game.asm", " ORG 0\n CALL PRSTR\n INCLUDE lib.inc\nloop: JMP loop\nLATE EQU 0C000H\n");
    // The tool runs inside the folder and gets the relative name, while the test later reads the
    // same file by its full path. Both names come from SymbolFileFor, so they follow one rule.
    auto [status, errors] = Tool("game.asm -o game.rkp --format rkp --symbols " + SymbolFileFor("game.rkp"));
    ASSERT_EQ(status, 0) << errors;

    TSymbolTable expected;
    // A symbol file holds 16-bit addresses, so the expected table drops the values outside 0 to
    // FFFFH. NEG, which is -2, is the one left out here.
    for (const auto& [name, value] : AssembleFile(source).Symbols)
        if (value >= 0 && value <= 0xFFFF) expected.emplace(name, value);
    // Five names less NEG make four. The fixed count keeps the comparison below from passing with
    // two tables that both lack a name.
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
    // Status 1 goes with a source that cannot be read or assembled, and status 2 with options that
    // are malformed or do not fit the program.
    struct TCase {
        std::string Args;
        int Status;
        const char* Error;
    };
    // In the size cases, 1000H bytes from FF00H would end at 10EFFH, beyond the last address. In
    // the last case the shell takes the redirection that Tool appends, so --symbols really is the
    // final argument.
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
    // The cases share one folder, and out.bin must be missing after each, so an output left by one
    // case would also fail those after it.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args);
        auto [status, errors] = Tool(c.Args);
        EXPECT_EQ(status, c.Status);
        EXPECT_NE(errors.find(c.Error), std::string::npos) << errors;
        EXPECT_FALSE(fs::exists(Dir / "out.bin"));
    }
    // 100H bytes from FF00H end exactly at FFFFH, the largest size that fits. The program writes a
    // single byte, so the rest of the file is padding.
    auto [status, errors] = Tool("high.asm -o out.bin --size 100H");
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(fs::file_size(Dir / "out.bin"), 0x100u);
}

// The output's name gives its format; -o defaults to the source's name with .rkp; --format may only
// agree with a known extension.
TEST_F(AsmFiles, ToolWritesTheFormatTheOutputsNameGives) {
    Write("p.asm", " ORG 100H\n DB 1,2\n END 100H\n");
    // The length is given because the data holds zero bytes, at which a plain C string would end.
    // In order: first address 0100H and last address 0101H, high byte first, the data 01 02, two
    // zero bytes and the checksum 0103H.
    const std::string rkp("\x01\x00\x01\x01\x01\x02\x00\x00\x01\x03", 10);
    struct TCase {
        std::string Args;
        std::string File;
        std::string Bytes;
    };
    // An origin of 0FFH puts one filler byte FFH before the code at 100H. The unknown extension
    // .img gives a plain binary unless --format says otherwise. In the hex file each record's last
    // byte makes the sum of its bytes zero modulo 256: 02+01+00+00+01+02 = 06, so FA; 00+01+00+01
    // = 02, so FE.
    const TCase cases[] = {
        {"p.asm", "p.rkp", rkp},
        {"p.asm -o q.RKP", "q.RKP", rkp},
        {"p.asm -o p.com", "p.com", "\x01\x02"},
        {"p.asm -o p.bin --origin 0FFH", "p.bin", "\xFF\x01\x02"},
        {"p.asm -o p.img", "p.img", "\x01\x02"},
        {"p.asm -o p.img --format rkp", "p.img", rkp},
        {"p.asm -o p.hex", "p.hex", ":020100000102FA\n:00010001FE\n"}, // the END address in the last record
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args);
        auto [status, errors] = Tool(c.Args);
        ASSERT_EQ(status, 0) << errors;
        std::ifstream in(Dir / c.File, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), c.Bytes);
        // Two cases write p.img. Without the removal the second could find the first one's file
        // and hide that nothing was written.
        fs::remove(Dir / c.File);
    }
    // Usage errors are one line and a pointer to --help.
    const std::pair<const char*, const char*> refused[] = {
        {"p.asm -o p.rkp --format hex", "qel-asm: --format hex disagrees with the output's name p.rkp (rkp)"},
        {"p.asm -o p.hex --format bin", "qel-asm: --format bin disagrees with the output's name p.hex (hex)"},
        {"p.asm -o p.hex --origin 0", "qel-asm: --origin and --size apply to --format bin only\n"},
        {"p.asm --format elf", "qel-asm: --format: expected rkp, hex or bin, got 'elf'\n"},
    };
    // The two newlines counted below are the end of the message and the end of the pointer to
    // --help, so no further line may come between them.
    for (const auto& [args, message] : refused) {
        SCOPED_TRACE(args);
        auto [status, errors] = Tool(args);
        EXPECT_EQ(status, 2);
        EXPECT_TRUE(errors.starts_with(message)) << errors;
        EXPECT_TRUE(errors.ends_with("\nTry 'qel-asm --help' for more information.\n")) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
    }
}

// INCLUDE looks beside the including file, then in each -I folder in order, then in the built-in folder
// of machine.inc; messages carry the column; warnings are shown; the line map is written.
TEST_F(AsmFiles, ToolFindsIncludesThroughItsFoldersAndWritesTheMap) {
    fs::create_directories(Dir / "one");
    fs::create_directories(Dir / "two");
    Write("one/lib.inc", "ONE EQU 1\n");
    Write("two/lib.inc", "TWO EQU 2\n");
    Write("two/only.inc", " DB 22H\n");
    // lib.inc is in both folders, and DB ONE assembles only if the copy in the first -I folder is
    // taken. only.inc is in the second folder alone. The test writes no machine.inc, so MON_COLD
    // has to come from the built-in folder.
    Write("m.asm",
          " INCLUDE \"machine.inc\"\n INCLUDE lib.inc\n INCLUDE only.inc\n CSEG\n JMP MON_COLD\n DB ONE\n");
    auto [status, errors] = Tool("m.asm -I one -I two -o m.bin --map m.map");
    ASSERT_EQ(status, 0) << errors;
    EXPECT_EQ(errors, "m.asm:4:2: warning: CSEG is taken as ASEG: the code stays where ORG put it\n");
    std::ifstream in(Dir / "m.bin", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // 22H comes from only.inc, C3 00 F8 is the jump to MON_COLD at F800H with the low byte first,
    // and 01 is ONE.
    EXPECT_EQ(bytes, std::string("\x22\xC3\x00\xF8\x01", 5));
    std::ifstream map(Dir / "m.map");
    std::string text((std::istreambuf_iterator<char>(map)), {});
    EXPECT_EQ(text, "QEL line map 1\n0000 0000 1 two/only.inc\n0001 0003 5 m.asm\n0004 0004 6 m.asm\n");

    std::string many;
    for (int i = 0; i < 150; ++i) many += " FOO\n";
    Write("many.asm", many);
    auto [badStatus, badErrors] = Tool("many.asm -o many.bin");
    EXPECT_EQ(badStatus, 1);
    EXPECT_TRUE(badErrors.starts_with("many.asm:1:2: error: unknown mnemonic 'FOO'\n")) << badErrors;
    EXPECT_TRUE(badErrors.ends_with("many.asm:101: error: too many errors; stopping here\n"
                                    "qel-asm: too many errors; the assembly stopped\n"))
        << badErrors;
}

// qel-disasm takes GAME.sym beside GAME.rkp, and its source assembles back to the same file.
TEST_F(AsmFiles, DisassemblerWritesSourceThatAssemblesBack) {
    // Without -o the tool writes g.rkp, and g.sym is placed beside it. K is a constant that no
    // instruction uses, so the symbol file also holds a name that is not a label of the program.
    Write("g.asm", " ORG 200H\nGO: LXI H,MSG\n CALL SHOW\n JMP GO\nMSG: DB 'HI',0\nSHOW: RET\nK EQU 3\n");
    ASSERT_EQ(Tool("g.asm --symbols g.sym").first, 0);
    auto [status, errors] = Tool("g.rkp -o back.asm", QEL_DISASM_PATH);
    ASSERT_EQ(status, 0) << errors;
    std::ifstream in(Dir / "back.asm");
    std::string source((std::istreambuf_iterator<char>(in)), {});
    // The labels come from g.sym, with no option naming that file. The string returns as hex
    // bytes, so the source text differs from g.asm although the program is the same.
    EXPECT_NE(source.find("GO:     LXI H,MSG\n        CALL SHOW\n        JMP GO\nMSG:    DB 48H,49H,00H\n"),
              std::string::npos)
        << source;
    ASSERT_EQ(Tool("back.asm -o back.rkp").first, 0);
    // The sizes are compared first because a mismatch then shows both numbers; cmp -s below prints
    // nothing and tells equality by status 0 alone.
    EXPECT_EQ(fs::file_size(Dir / "back.rkp"), fs::file_size(Dir / "g.rkp"));
    EXPECT_EQ(
        std::system(
            ("cmp -s '" + (Dir / "back.rkp").string() + "' '" + (Dir / "g.rkp").string() + "'").c_str()),
        0);

    // No g.bin exists in the folder, so a complaint about --org in the last case shows that the
    // option is checked before the input is opened. Naming the input as the output is refused
    // because writing would destroy it.
    const std::tuple<const char*, int, const char*> refused[] = {
        {"g.rkp --org 100H", 2, "qel-disasm: --org: an RKP file names its own first address\n"},
        {"none.rkp", 1, "qel-disasm: cannot open none.rkp: No such file or directory\n"},
        {"g.rkp -o g.rkp", 2, "qel-disasm: -o: g.rkp: is an input\n"},
        {"g.bin --org 10000H", 2, "qel-disasm: --org: expected an address from 0 to 0FFFFH, got '10000H'\n"},
    };
    for (const auto& [args, code, message] : refused) {
        SCOPED_TRACE(args);
        auto [s2, e2] = Tool(args, QEL_DISASM_PATH);
        EXPECT_EQ(s2, code);
        EXPECT_TRUE(e2.starts_with(message)) << e2;
    }
}

TEST_F(AsmFiles, ToolHelpDescribesTheSymbolFile) {
    // Help goes to stdout, which Tool does not collect, so the arguments redirect it to a file in
    // the test's folder.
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
