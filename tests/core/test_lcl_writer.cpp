// Writing .lcl files: the canonical form, what survives a round trip, and saving so that a
// failure never costs the user the list already on disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "model/LclWriter.h"
#include "model/cls_command.h"
#include "test_model_support.h"

namespace kelvora {
namespace {

using test::describe;
using test::lclText;
using test::readList;

TEST(LclWriter, WritesTheExampleBackByteForByte) {
    EXPECT_EQ(writeCommandListBytes(readList(test::kExampleList)), test::kExampleList);
}

// Sets the key text alone and leaves the other fields empty. addKey() would not give such a
// record, as it stores the numbers it is passed, zeros included.
KeyRecord key(const char* keyString) {
    KeyRecord record;
    record.keyString = keyString;
    return record;
}

TEST(LclWriter, CanonicalForm) {
    struct Case {
        const char* name;
        std::function<void(cls_command&)> build;
        std::string expected;
    };
    const Case cases[] = {
        {"a fresh list", [](cls_command&) {}, lclText({"ACTIVATION AA", "CONFIDENCETHRESHOLD 0"})},
        {"AA drops the activation input",
         [](cls_command& m) {
             // The input is set and still not written, because type AA has no KEY line. Saving
             // such a list and reading it back loses the input.
             m.vConfidenceThreshold = true;
             m.assignActivationKey("Ctrl + q");
         },
         lclText({"ACTIVATION AA", "CONFIDENCETHRESHOLD 1"})},
        {"an absent input is written empty",
         [](cls_command& m) { m.vActivationType = kActivationPushToDeactivate; },
         lclText({"ACTIVATION PTD", "KEY ", "SHIFT=", "CTRL=", "ALT=", "CONFIDENCETHRESHOLD 0"})},
        {"the input never has hold, delay or repeat lines",
         [](cls_command& m) {
             m.vActivationType = kActivationPushToActivate;
             m.vActivationKey = key("MOUSE4");
             m.vActivationKey->keyHold = 100;
             m.vActivationKey->keyAlt = 1;
         },
         lclText({"ACTIVATION PTA", "KEY MOUSE4", "SHIFT=", "CTRL=", "ALT=1",
                  "CONFIDENCETHRESHOLD 0"})},
        {"an unknown type writes no token", [](cls_command& m) { m.vActivationType = 7; },
         lclText({"ACTIVATION ", "KEY ", "SHIFT=", "CTRL=", "ALT=", "CONFIDENCETHRESHOLD 0"})},
        {"values of 0 or less and flags other than 1 are left out",
         [](cls_command& m) {
             m.addCommand("c", 0);
             KeyRecord record = key("x");
             record.keyHold = 0;
             record.keyDelay = -5;
             record.keyRepeat = 0;
             record.keyShift = 2;
             record.keyCtrl = 0;
             // Pushing the record straight into cKeys brings in flags of 2 and 0, which parsing a
             // key string does not yield. In the output the HOLD, DELAY and REPEAT lines vanish,
             // while the flag lines stay and are empty.
             m.cKeys[0].push_back(record);
         },
         lclText({"ACTIVATION AA", "CONFIDENCETHRESHOLD 0", "COMMAND c", "KEY x",
                  "SHIFT=", "CTRL=", "ALT="})},
        {"commands without a group first, then each group with its commands",
         [](cls_command& m) {
             m.addGroup("g1");
             m.addGroup("g2");
             m.addGroup("empty");
             // A in group 2, B in none and C in group 1 come out as B, C, A. The reader puts a
             // command into the group whose line stands above it, so one without a group has to
             // come before the first GROUP line.
             m.addCommand("A", 2);
             m.addCommand("B", 0);
             m.addCommand("C", 1);
             // The last two arguments are the command number and then the repeat count, so this
             // goes to command 1, A, with REPEAT=2.
             m.addKey("Shift + Alt + a", 30, 40, 1, 2);
         },
         lclText({"ACTIVATION AA", "CONFIDENCETHRESHOLD 0", "COMMAND B", "GROUP g1", "COMMAND C",
                  "GROUP g2", "COMMAND A", "KEY a", "HOLD=30", "DELAY=40", "REPEAT=2", "SHIFT=1",
                  "CTRL=", "ALT=1", "GROUP empty"})},
        {"characters Windows-1252 lacks become ?",
         [](cls_command& m) {
             // Two CJK characters of three bytes each give one question mark per character, not
             // per byte. The accented letter and the euro sign become the single bytes E9 and 80.
             m.addCommand("\xE6\x97\xA5\xE6\x9C\xAC caf\xC3\xA9 \xE2\x82\xAC", 0);
         },
         lclText({"ACTIVATION AA", "CONFIDENCETHRESHOLD 0", "COMMAND ?? caf\xE9 \x80"})},
    };
    for (const Case& c : cases) {
        cls_command model;
        c.build(model);
        EXPECT_EQ(writeCommandListBytes(model), c.expected) << c.name;
    }
}

// Command numbers can change across a save: B is command 2 in the model, but has no group, is
// written first and comes back as command 1. The hold, delay and repeat of 0 come back empty,
// since the writer leaves zeros out, so the expected text shows b without them.
TEST(LclWriter, ReadingBackPutsCommandsWithoutAGroupFirst) {
    cls_command model;
    model.addGroup("g");
    model.addCommand("A", 1);
    model.addCommand("B", 0);
    model.addKey("b", 0, 0, 2, 0);
    EXPECT_EQ(describe(readList(writeCommandListBytes(model))),
              "type=0 input=none conf=0 | groups 'g' | 'B'/0 ['b'] | 'A'/1 []");
}

TEST(LclWriter, EveryByteOfATextRoundTrips) {
    // Every byte but CR, which always ends a line; this includes the five bytes Windows-1252
    // leaves undefined, LF and NUL.
    std::string text;
    for (int byte = 1; byte < 256; ++byte) {
        if (byte != '\r') {
            text += static_cast<char>(byte);
        }
    }
    text += '\0';
    // The text is laid out in the writer's own form so that input and output can be compared
    // directly. The type is PTD because AA would drop the input and with it the first copy of the
    // text. The LF inside the text survives because a file that contains a CR does not end its
    // lines at LF.
    const std::string file = lclText(
        {"ACTIVATION PTD", "KEY " + text, "SHIFT=", "CTRL=", "ALT=", "CONFIDENCETHRESHOLD 1",
         "COMMAND " + text, "KEY " + text, "SHIFT=", "CTRL=", "ALT=", "GROUP " + text});
    EXPECT_EQ(writeCommandListBytes(readList(file)), file);
}

class LclSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::path(::testing::TempDir()) /
                  ("lcl_save_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        model_ = readList(test::kExampleList);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // A file that cannot be opened gives an empty string, so a missing file shows up as a failed
    // comparison in the test.
    static std::string contents(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Hidden names are listed too, which is how a temporary file left by a save is noticed.
    // directory_iterator promises no order, hence the sorting before a comparison with a fixed
    // list.
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path folder_;
    cls_command model_;
};

TEST_F(LclSaveTest, CreatesANewFileAsTheUmaskAllows) {
    // The umask belongs to the whole process. It is restored before the ASSERT below, which on
    // failure would leave the function with the changed value still in force for later tests.
    const mode_t previous = ::umask(022);
    const auto path = folder_ / "new.lcl";
    std::string error;
    const bool saved = saveCommandListFile(model_, path.string(), error);
    ::umask(previous);
    ASSERT_TRUE(saved) << error;
    EXPECT_EQ(contents(path), test::kExampleList);
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0644));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"new.lcl"});
}

TEST_F(LclSaveTest, ReplacingKeepsTheOldFilesPermissions) {
    const auto path = folder_ / "list.lcl";
    write(path, "old text");
    ::chmod(path.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(saveCommandListFile(model_, path.string(), error)) << error;
    EXPECT_EQ(contents(path), test::kExampleList);
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"list.lcl"});
}

TEST_F(LclSaveTest, SavesThroughASymbolicLink) {
    const auto target = folder_ / "real.lcl";
    const auto link = folder_ / "link.lcl";
    write(target, "old text");
    std::filesystem::create_symlink(target, link);
    std::string error;
    ASSERT_TRUE(saveCommandListFile(model_, link.string(), error)) << error;
    // A save that renamed a new file onto the link's own path would turn the link into a plain
    // file and leave the target with its old text.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(contents(target), test::kExampleList);
}

TEST_F(LclSaveTest, AFailedSaveLeavesEverythingAsItWasAndSaysWhy) {
    const auto existing = folder_ / "keep.lcl";
    write(existing, "old text");
    std::filesystem::create_directory(folder_ / "folder.lcl");
    ASSERT_EQ(::mkfifo((folder_ / "pipe.lcl").c_str(), 0600), 0);
    struct Case {
        std::filesystem::path path;
        const char* reason;
    };
    // The last two cases fail on the folder: in one it does not exist, in the other the regular
    // file keep.lcl stands where a folder is needed.
    const Case cases[] = {
        {folder_ / "folder.lcl", "Is a directory"},
        {folder_ / "pipe.lcl", "not a regular file, so it is not replaced"},
        {folder_ / "missing" / "list.lcl", "No such file or directory"},
        {existing / "list.lcl", "Not a directory"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(saveCommandListFile(model_, c.path.string(), error)) << c.path;
        EXPECT_EQ(error, c.path.string() + ": " + c.reason);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "folder.lcl"));
    EXPECT_TRUE(std::filesystem::is_fifo(folder_ / "pipe.lcl"));
    EXPECT_EQ(contents(existing), "old text");
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"folder.lcl", "keep.lcl", "pipe.lcl"}));
}

TEST_F(LclSaveTest, AWriteThatFailsHalfwayKeepsTheOldFile) {
    // A file size limit makes the write fail part way, as a full disk would. The limit and the
    // signal it raises are set in a child process so that this process keeps its own.
    const auto path = folder_ / "list.lcl";
    const std::string old = lclText({"ACTIVATION AA", "CONFIDENCETHRESHOLD 1", "COMMAND keep me"});
    write(path, old);
    // Each command adds a line of at least 24 characters, so the 200 together are far over the
    // 1024 bytes allowed below and the write cannot complete.
    for (int i = 0; i < 200; ++i) {
        model_.addCommand("command number " + std::to_string(i), 0);
    }
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit(). Returning from here would let a second copy of the
    // test program run on, and its TearDown would delete the folder the parent still needs.
    if (child == 0) {
        ::close(pipeEnds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // The soft and the hard limit are both 1024 bytes. With SIGXFSZ ignored, a write beyond
        // them fails with an error the save can report; otherwise the signal would end the child.
        const rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        const bool saved = saveCommandListFile(model_, path.string(), error);
        const std::string report = (saved ? "saved" : error);
        const ssize_t ignored = ::write(pipeEnds[1], report.data(), report.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string report;
    char buffer[256];
    ssize_t count;
    // read() returns 0 only once no write end is open, which is why the parent has closed its own
    // above. The child's copy goes when it exits.
    while ((count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        report.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    EXPECT_EQ(report, path.string() + ": File too large");
    EXPECT_EQ(contents(path), old);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"list.lcl"});
}

TEST_F(LclSaveTest, ASaveRemovesWhatKilledSavesOfTheSameListLeftBehind) {
    const auto path = folder_ / "list.lcl";
    write(path, "old text");
    // Names as a killed save leaves them: of a process that has ended (no pid is this high)
    // and of this process. A running program's file, other lists' and the user's own files
    // with similar names stay.
    const std::string others = "." + std::to_string(::getppid());
    // A file with this process's own id is removed as well, although the process is alive.
    const std::vector<std::string> leftovers = {
        ".list.lcl.kelvora-save.99999999.123.tmp",
        ".list.lcl.kelvora-save." + std::to_string(::getpid()) + ".7.tmp",
    };
    // Each name misses one condition, in this order: the process is still running, the list is
    // another one, the ending is not tmp, the process id is not a number, the leading dot is
    // missing.
    const std::vector<std::string> kept = {
        ".list.lcl.kelvora-save" + others + ".5.tmp", ".other.lcl.kelvora-save.99999999.1.tmp",
        ".list.lcl.kelvora-save.99999999.1.txt",      ".list.lcl.kelvora-save.x.1.tmp",
        "list.lcl.kelvora-save.99999999.1.tmp",
    };
    for (const auto& name : leftovers) {
        write(folder_ / name, "half a list");
    }
    for (const auto& name : kept) {
        write(folder_ / name, "not ours");
    }
    std::string error;
    ASSERT_TRUE(saveCommandListFile(model_, path.string(), error)) << error;
    EXPECT_EQ(contents(path), test::kExampleList);
    std::vector<std::string> expected = kept;
    expected.push_back("list.lcl");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderEntries(), expected);
}

TEST_F(LclSaveTest, SavesKilledAtRandomPointsLeaveAWholeFileAndNothingElse) {
    // A child saves two lists in turn until it is killed; after each kill the file is one of
    // them whole, and after the next save nothing but the list is left in the folder.
    const auto path = folder_ / "list.lcl";
    cls_command other = model_;
    for (int i = 0; i < 2000; ++i) {
        other.addCommand("command number " + std::to_string(i), 0);
    }
    const std::string texts[] = {writeCommandListBytes(model_), writeCommandListBytes(other)};
    std::string error;
    // Saving once up front means that a child killed before its first save still leaves a whole
    // file to find.
    ASSERT_TRUE(saveCommandListFile(model_, path.string(), error)) << error;
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> delayUs(0, 20000);
    for (int kill = 0; kill < 30; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never leaves its loop by itself. SIGKILL cannot be caught, so no cleanup of
        // its own runs when it ends.
        if (child == 0) {
            std::string childError;
            for (int i = 0;; ++i) {
                (void)saveCommandListFile(i % 2 == 0 ? other : model_, path.string(), childError);
            }
        }
        ::usleep(static_cast<useconds_t>(delayUs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string now = contents(path);
        EXPECT_TRUE(now == texts[0] || now == texts[1]) << "after kill " << kill;
    }
    // The killed children have ended by now, so this save has to clear away whatever temporary
    // files they left.
    ASSERT_TRUE(saveCommandListFile(model_, path.string(), error)) << error;
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"list.lcl"});
}

}  // namespace
}  // namespace kelvora
