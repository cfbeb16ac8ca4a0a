// kelvora-cli check / dump / write, run as a user runs them: output, error text, exit code.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "CliProcess.h"

namespace {

namespace fs = std::filesystem;

using kelvora::testing::CliResult;
using kelvora::testing::fileContents;
using kelvora::testing::runCli;

std::string lines(std::initializer_list<const char*> textLines) {
    return kelvora::testing::crlfLines(textLines);
}

// The first KEY belongs to the activation, the second to the command "fire", each with its own
// SHIFT, CTRL and ALT lines. "fire" follows the first GROUP line and so lands in group 1, while
// "menus" stays without commands. The dump test spells out the model of this list; other tests
// only need it to be readable.
const std::string kExample = lines({
    "ACTIVATION PTT",
    "KEY {F12}",
    "SHIFT=",
    "CTRL=1",
    "ALT=",
    "CONFIDENCETHRESHOLD 1",
    "GROUP weapons",
    "COMMAND fire",
    "KEY MOUSE LEFT",
    "HOLD=200",
    "SHIFT=",
    "CTRL=",
    "ALT=",
    "GROUP menus",
});

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side out of each other's folder.
        // Clearing it first removes what an aborted run with the same id may have left.
        folder_ = fs::path(::testing::TempDir()) / ("cli_lists_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path fixture(const std::string& name, const std::string& text) {
        const fs::path path = folder_ / name;
        // Binary mode writes the CR LF bytes just as given. The temporary stream closes at the end
        // of this statement, so the file is complete before the program reads it. Reusing a name
        // replaces the earlier content.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The program's "out" and "err" files land beside the fixtures, so no fixture may take those
    // names.
    CliResult run(const std::vector<std::string>& args) { return runCli(folder_, args); }

    fs::path folder_;
};

// Command "c" has no keys yet still counts, and keystrokes are summed over the commands: two for
// "a", one for "b", none for "c".
TEST_F(CliTest, CheckCountsGroupsCommandsAndKeystrokes) {
    const fs::path list = fixture("list.lcl", lines({"COMMAND a", "KEY x", "KEY y", "GROUP g",
                                                     "COMMAND b", "KEY z", "COMMAND c"}));
    const CliResult result = run({"check", list.string()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "1 groups, 3 commands, 3 keystrokes\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(CliTest, DumpShowsTheModelAsJson) {
    struct Case {
        const char* name;
        std::string list;
        // Pieced together from raw literals, with the UTF-8 bytes in an ordinary one because raw
        // literals do not process escapes.
        std::string json;
    };
    // The second case fixes how odd values count: an empty DELAY and an absent HOLD give 0,
    // SHIFT=2 is false while ALT=1 is true, and a command before any GROUP has group number 0. The
    // byte E9 becomes C3 A9 and the byte 80 becomes E2 82 AC, the euro sign.
    const Case cases[] = {
        {"with an activation input", kExample,
         R"({"activationType":3,"activationKey":{"keyString":"{F12}","keyShift":false,)"
         R"("keyCtrl":true,"keyAlt":false},"confidenceThreshold":true,"groups":["weapons",)"
         R"("menus"],"commands":[{"commandString":"fire","groupNumber":1,"keys":[{"keyString":)"
         R"("MOUSE LEFT","keyHold":200,"keyDelay":0,"keyRepeat":0,"keyShift":false,)"
         R"("keyCtrl":false,"keyAlt":false}]}]})"},
        {"without an input, values as they count, Windows-1252 text as UTF-8",
         lines({"ACTIVATION AA", "CONFIDENCETHRESHOLD 0", "COMMAND caf\xE9 \x80", "KEY \"",
                "DELAY=", "REPEAT=3", "SHIFT=2", "ALT=1", "COMMAND empty"}),
         R"({"activationType":0,"activationKey":null,"confidenceThreshold":false,"groups":[],)"
         R"("commands":[{"commandString":"caf)"
         "\xC3\xA9 \xE2\x82\xAC"
         R"(","groupNumber":0,"keys":[{"keyString":"\"","keyHold":0,"keyDelay":0,)"
         R"("keyRepeat":3,"keyShift":false,"keyCtrl":false,"keyAlt":true}]},)"
         R"({"commandString":"empty","groupNumber":0,"keys":[]}]})"},
    };
    for (const Case& c : cases) {
        const fs::path list = fixture("list.lcl", c.list);
        const CliResult result = run({"dump", list.string()});
        EXPECT_EQ(result.exitCode, 0) << c.name;
        EXPECT_EQ(result.out, c.json + "\n") << c.name;
        EXPECT_EQ(result.err, "") << c.name;
    }
}

TEST_F(CliTest, WriteProducesTheCanonicalForm) {
    // The input is untidy on purpose. HOLD stands before any KEY of its command and is dropped,
    // the spaces around REPEAT go, but the second space in "KEY  x" stays. The activation moves
    // from the end to the front, and CONFIDENCETHRESHOLD 1 is written although the input does not
    // name it. HOLD and DELAY are left out for key x, while empty SHIFT, CTRL and ALT lines are
    // written.
    const fs::path in = fixture("in.lcl",
                                "\r\nCOMMAND b\r\nHOLD = 5\r\nKEY  x\r\n REPEAT = 2 \r\nGROUP g\r\n"
                                "ACTIVATION PTA\r\nKEY Q\r\nSHIFT=1\r\n");
    const fs::path out = folder_ / "out.lcl";
    const CliResult result = run({"write", in.string(), out.string()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(fileContents(out),
              lines({"ACTIVATION PTA", "KEY Q", "SHIFT=1", "CTRL=", "ALT=", "CONFIDENCETHRESHOLD 1",
                     "COMMAND b", "KEY  x", "REPEAT=2", "SHIFT=", "CTRL=", "ALT=", "GROUP g"}));
}

TEST_F(CliTest, TheDemoListIsInCanonicalForm) {
    const fs::path demo = fs::path(KELVORA_SOURCE_DIR) / "examples" / "demo.lcl";
    const fs::path out = folder_ / "demo.lcl";
    const CliResult result = run({"write", demo.string(), out.string()});
    // Stopping here shows the program's own error instead of a confusing difference between two
    // files.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(fileContents(out), fileContents(demo));
}

TEST_F(CliTest, FailuresGoToStandardErrorWithExitCode1) {
    const std::string missing = (folder_ / "missing.lcl").string();
    const std::string list = fixture("list.lcl", kExample).string();
    const std::string folder = folder_.string();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"check", missing},
         "kelvora-cli: cannot read " + missing + ": No such file or directory\n"},
        {{"dump", missing},
         "kelvora-cli: cannot read " + missing + ": No such file or directory\n"},
        {{"dump", folder}, "kelvora-cli: cannot read " + folder + ": Is a directory\n"},
        {{"write", missing, folder_ / "out.lcl"},
         "kelvora-cli: cannot read " + missing + ": No such file or directory\n"},
        {{"write", list, folder}, "kelvora-cli: cannot write " + folder + ": Is a directory\n"},
    };
    for (const Case& c : cases) {
        const CliResult result = run(c.args);
        EXPECT_EQ(result.exitCode, 1) << c.args[0];
        EXPECT_EQ(result.out, "") << c.args[0];
        EXPECT_EQ(result.err, c.err) << c.args[0];
    }
    // Only the write case with the missing input names out.lcl, so this proves that a failed read
    // creates no output file.
    EXPECT_FALSE(fs::exists(folder_ / "out.lcl"));
}

// Nothing that is not a whole regular list file is read: a named pipe without a writer and a
// device without end are refused at once instead of blocking or reading until killed.
TEST_F(CliTest, WhatIsNoListFileIsRefusedAtOnce) {
    const std::string pipe = (folder_ / "pipe.lcl").string();
    // Opening a pipe for reading normally blocks until a writer comes. A program that did so would
    // hang this test in its wait, since runCli has no timeout.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string huge = fixture("huge.lcl", kExample).string();
    // Growing the file to 67108865 bytes puts it one byte over the limit without writing that much
    // data from the test.
    fs::resize_file(huge, 64 * 1024 * 1024 + 1);
    const std::string missing = (folder_ / "missing.lcl").string();
    const std::string folder = folder_.string();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The play case expects the same refusal as check, so playing a list must test the file in the
    // same way.
    const Case cases[] = {
        {{"check", pipe},
         "kelvora-cli: cannot read " + pipe + ": not a regular file but a named pipe (FIFO)\n"},
        {{"check", "/dev/zero"},
         "kelvora-cli: cannot read /dev/zero: not a regular file but a device\n"},
        {{"dump", "/dev/zero"},
         "kelvora-cli: cannot read /dev/zero: not a regular file but a device\n"},
        {{"check", huge},
         "kelvora-cli: cannot read " + huge +
             ": larger than 64 MB, far more than any command "
             "list\n"},
        {{"check", folder}, "kelvora-cli: cannot read " + folder + ": Is a directory\n"},
        {{"check", missing},
         "kelvora-cli: cannot read " + missing + ": No such file or directory\n"},
        {{"play", pipe, "1", "--dry-run"},
         "kelvora-cli: cannot read " + pipe + ": not a regular file but a named pipe (FIFO)\n"},
    };
    for (const Case& c : cases) {
        // Names the path, because several cases share the same command word.
        SCOPED_TRACE(c.args[1]);
        const CliResult result = run(c.args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

TEST_F(CliTest, AListWithLfLineEndsIsRead) {
    std::string text = kExample;
    std::erase(text, '\r');
    const CliResult result = run({"check", fixture("lf.lcl", text).string()});
    // Must hold before the outputs are compared: two failed runs would both print nothing and so
    // seem equal.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const CliResult crlf = run({"check", fixture("crlf.lcl", kExample).string()});
    EXPECT_EQ(result.out, crlf.out);
}

TEST_F(CliTest, WrongNumberOfArgumentsShowsTheUsage) {
    // Each command is tried with too few and too many arguments. The count has to be checked
    // before a file is opened, or a name like "a" would give a read error with exit code 1 instead
    // of the usage with 2.
    const std::vector<std::vector<std::string>> cases = {
        {"check"},          {"check", "a", "b"}, {"dump"},
        {"dump", "a", "b"}, {"write", "a"},      {"write", "a", "b", "c"},
    };
    for (const auto& args : cases) {
        const CliResult result = run(args);
        EXPECT_EQ(result.exitCode, 2) << args.size();
        EXPECT_EQ(result.out, "");
        // rfind with position 0 can match only at the very start, so this is a prefix test: for
        // write the text must begin "usage: kelvora-cli write", and the rest is left open.
        EXPECT_EQ(result.err.rfind("usage: kelvora-cli " + args[0], 0), 0u) << result.err;
    }
}

}  // namespace
