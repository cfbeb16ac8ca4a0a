// Reading .lcl text: line ends, keywords, assignments, how keystrokes find their command, and
// the cases the writer never produces but hand-edited files contain.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "model/cls_command.h"
#include "test_model_support.h"

namespace kelvora {
namespace {

using test::describe;
using test::lclText;
using test::readList;

struct ReadCase {
    const char* name;
    std::string input;
    std::string expected;
};

// Each case is read into a model of its own, so nothing carries over from the one before. EXPECT
// rather than ASSERT lets the rest of a table run after a failure. The second check requires the
// working state to be clear even when no further line closed the last keystroke.
void expectReads(const ReadCase& c) {
    const cls_command model = readList(c.input);
    EXPECT_EQ(describe(model), c.expected) << c.name;
    EXPECT_TRUE(model.readingStateClear()) << c.name;
}

// The confidence switch is on because reading starts from on and needs a CONFIDENCETHRESHOLD line
// to turn it off; a cls_command that has read nothing has it off. The refused files below must end
// in this state too.
constexpr const char* kEmptyList = "type=0 input=none conf=1 | groups";

TEST(LclReader, ReadsTheExampleList) {
    expectReads({"example", test::kExampleList, test::kExampleDescription});
}

TEST(LclReader, TiesKeystrokesToCommandsByPosition) {
    // A keystroke stays open until a later KEY, COMMAND or GROUP line or the end of the text files
    // it, because assignment lines may still follow. In the fourth case x is therefore still open
    // when HOLD=3 arrives, although a confidence line and an unknown line lie between. A list goes
    // to the command above it. A GROUP line ends that command's claim, so y after GROUP g is given
    // to no command and b starts empty.
    const ReadCase cases[] = {
        {"a command without key lines gets an empty list, also the last one",
         lclText({"COMMAND a", "COMMAND b", "KEY x", "COMMAND c"}),
         "type=0 input=none conf=1 | groups | 'a'/0 [] | 'b'/0 ['x'] | 'c'/0 []"},
        {"key lines in a row build one list, closed by a group line",
         lclText({"COMMAND a", "KEY x", "KEY y", "GROUP g", "COMMAND b", "KEY z"}),
         "type=0 input=none conf=1 | groups 'g' | 'a'/0 ['x', 'y'] | 'b'/1 ['z']"},
        {"blank and space-only lines never file a record",
         "COMMAND a\r\nKEY x\r\n\r\n   \r\nKEY y\r\n  \r\nGROUP g\r\n",
         "type=0 input=none conf=1 | groups 'g' | 'a'/0 ['x', 'y']"},
        {"confidence, unknown and assignment lines never file a record",
         lclText({"COMMAND a", "KEY x", "CONFIDENCETHRESHOLD 0", "NOTE y", "HOLD=3", "KEY y"}),
         "type=0 input=none conf=0 | groups | 'a'/0 ['x' hold=3, 'y']"},
        {"key lines before the first command belong to no command",
         lclText({"KEY x", "KEY y", "COMMAND a", "KEY z"}),
         "type=0 input=none conf=1 | groups | 'a'/0 ['z']"},
        {"key lines between a group line and its first command belong to no command",
         lclText({"COMMAND a", "KEY x", "GROUP g", "KEY y", "COMMAND b"}),
         "type=0 input=none conf=1 | groups 'g' | 'a'/0 ['x'] | 'b'/1 []"},
        {"a key line indented without an inner space closes its list early",
         lclText({"COMMAND a", "KEY x", "  KEY", "COMMAND b"}),
         "type=0 input=none conf=1 | groups | 'a'/0 ['x'] | 'b'/0 []"},
        {"groups number the commands after them",
         lclText({"COMMAND a", "GROUP g1", "GROUP g2", "COMMAND b", "GROUP g3", "COMMAND c"}),
         "type=0 input=none conf=1 | groups 'g1' 'g2' 'g3' | 'a'/0 [] | 'b'/2 [] | 'c'/3 []"},
    };
    for (const ReadCase& c : cases) {
        expectReads(c);
    }
}

// An ACTIVATION line sets the type (AA 0, PTA 1, PTD 2, PTT 3) and marks the next record to be
// filed as the input. A keystroke still open at that moment is the next one filed: with COMMAND a,
// KEY x, ACTIVATION PTA, KEY y, the last line files x, which becomes the input, and y is left for
// a. The token must match exactly, but the mark does not depend on it: PTT with a trailing space
// keeps type 0 and still takes q.
TEST(LclReader, ActivationLines) {
    const ReadCase cases[] = {
        {"AA followed by a command leaves no input",
         lclText({"ACTIVATION AA", "CONFIDENCETHRESHOLD 1", "COMMAND a"}),
         "type=0 input=none conf=1 | groups | 'a'/0 []"},
        {"PTT with its input and no command sets the input at the end",
         lclText({"ACTIVATION PTT", "KEY {F12}", "SHIFT=", "CTRL=1", "ALT="}),
         "type=3 input='{F12}' ctrl=1 conf=1 | groups"},
        {"a key line after AA is still taken as the input",
         lclText({"ACTIVATION AA", "KEY q", "COMMAND a"}),
         "type=0 input='q' conf=1 | groups | 'a'/0 []"},
        {"a trailing space after the token leaves the type unchanged",
         lclText({"ACTIVATION PTT ", "KEY q", "COMMAND a"}),
         "type=0 input='q' conf=1 | groups | 'a'/0 []"},
        {"hold, delay and repeat lines are read for the input",
         lclText({"ACTIVATION PTA", "KEY q", "HOLD=5", "REPEAT=2", "CONFIDENCETHRESHOLD 1"}),
         "type=1 input='q' hold=5 repeat=2 conf=1 | groups"},
        {"an activation line after key lines claims the next record filed",
         lclText({"COMMAND a", "KEY x", "ACTIVATION PTA", "KEY y", "COMMAND b"}),
         "type=1 input='x' conf=1 | groups | 'a'/0 ['y'] | 'b'/0 []"},
        {"a claimed last record still lets its command keep the rest of its list",
         lclText({"COMMAND a", "KEY x", "KEY y", "ACTIVATION PTD", "COMMAND b", "KEY z"}),
         "type=2 input='y' conf=1 | groups | 'a'/0 ['x'] | 'b'/0 ['z']"},
        {"a claimed only record leaves its command without keystrokes",
         lclText({"COMMAND a", "ACTIVATION PTT", "KEY x", "GROUP g", "COMMAND b"}),
         "type=3 input='x' conf=1 | groups 'g' | 'a'/0 [] | 'b'/1 []"},
        {"an unknown token leaves the type as it was",
         lclText({"ACTIVATION PTD", "ACTIVATION ptt"}), "type=2 input=none conf=1 | groups"},
    };
    for (const ReadCase& c : cases) {
        expectReads(c);
    }
}

// Only the exact value 1 switches the threshold on. Other text, a trailing space or no value
// switches it off, while leaving the line out keeps it on, so an empty value and a missing line
// differ. A later line overwrites an earlier one: 0 then 1 ends as 1.
TEST(LclReader, ConfidenceLine) {
    const ReadCase cases[] = {
        {"missing", lclText({"COMMAND a"}), "type=0 input=none conf=1 | groups | 'a'/0 []"},
        {"0", lclText({"CONFIDENCETHRESHOLD 0"}), "type=0 input=none conf=0 | groups"},
        {"other text", lclText({"CONFIDENCETHRESHOLD yes"}), "type=0 input=none conf=0 | groups"},
        {"trailing space", lclText({"CONFIDENCETHRESHOLD 1 "}),
         "type=0 input=none conf=0 | groups"},
        {"no value", lclText({"CONFIDENCETHRESHOLD"}), "type=0 input=none conf=0 | groups"},
        {"last one wins", lclText({"CONFIDENCETHRESHOLD 0", "CONFIDENCETHRESHOLD 1"}),
         "type=0 input=none conf=1 | groups"},
    };
    for (const ReadCase& c : cases) {
        expectReads(c);
    }
}

// Assignment lines change the keystroke that is open at that point; with none open they are
// dropped, so SHIFT=1 between COMMAND a and KEY x does not reach x. The value ends at a second
// equals sign: REPEAT=-3=4 gives -3. A name without a value clears the field, which is not the
// same as 0, since describe() prints a 0 and omits an empty field.
TEST(LclReader, AssignmentLines) {
    const ReadCase cases[] = {
        {"spaces around the equals sign and before the name",
         lclText({"COMMAND a", "KEY x", "HOLD = 200", "  DELAY=7"}),
         "type=0 input=none conf=1 | groups | 'a'/0 ['x' hold=200 delay=7]"},
        {"before any key line they do nothing",
         lclText({"HOLD=5", "COMMAND a", "SHIFT=1", "KEY x"}),
         "type=0 input=none conf=1 | groups | 'a'/0 ['x']"},
        {"a name without an equals sign empties the field",
         lclText({"COMMAND a", "KEY x", "HOLD=5", "HOLD"}),
         "type=0 input=none conf=1 | groups | 'a'/0 ['x']"},
        {"any order, the last line for a field wins",
         lclText({"COMMAND a", "KEY x", "ALT=1", "DELAY=5", "SHIFT=1", "DELAY=9", "SHIFT="}),
         "type=0 input=none conf=1 | groups | 'a'/0 ['x' delay=9 alt=1]"},
        {"flags keep the value given; only 1 counts as set",
         lclText({"COMMAND a", "KEY x", "SHIFT=1", "CTRL=2", "ALT=0"}),
         "type=0 input=none conf=1 | groups | 'a'/0 ['x' shift=1 ctrl=2 alt=0]"},
        {"numbers: non-numeric is empty, the 32-bit range is kept, text after a second = is not",
         lclText({"COMMAND a", "KEY x", "HOLD=abc", "DELAY=2147483647", "REPEAT=-3=4"}),
         "type=0 input=none conf=1 | groups | 'a'/0 ['x' delay=2147483647 repeat=-3]"},
        {"names are case-sensitive", lclText({"COMMAND a", "KEY x", "hold=5", "Shift=1"}),
         "type=0 input=none conf=1 | groups | 'a'/0 ['x']"},
    };
    for (const ReadCase& c : cases) {
        expectReads(c);
    }
}

// An indented KEY with nothing behind it still counts as a key line with an empty key, while an
// indented KEY x matches no keyword. Texts start right after the single space behind the keyword,
// so further spaces belong to the text. Bytes are converted from Windows-1252 to UTF-8 while
// reading: E9 becomes C3 A9, and 80, the euro sign, becomes E2 82 AC.
TEST(LclReader, KeywordsAndTexts) {
    const ReadCase cases[] = {
        {"GROUP and COMMAND alone give empty texts", lclText({"GROUP", "COMMAND"}),
         "type=0 input=none conf=1 | groups '' | ''/1 []"},
        {"equals signs in a command and the equals key",
         lclText({"COMMAND a=b", "KEY =", "HOLD=5=6"}),
         "type=0 input=none conf=1 | groups | 'a=b'/0 ['=' hold=5]"},
        {"keywords in other case are not keywords",
         lclText({"command a", "Command b", "COMMAND c"}),
         "type=0 input=none conf=1 | groups | 'c'/0 []"},
        {"an indented line with an inner space matches no keyword",
         lclText({"  COMMAND a", "COMMAND b", "  KEY x", "KEY y"}),
         "type=0 input=none conf=1 | groups | 'b'/0 ['y']"},
        {"an indented key line without an inner space has an empty key",
         lclText({"COMMAND a", " KEY", "HOLD=1"}),
         "type=0 input=none conf=1 | groups | 'a'/0 ['' hold=1]"},
        {"key strings keep their spaces; KEY alone is empty",
         lclText({"COMMAND a", "KEY   x ", "KEY", "KEY "}),
         "type=0 input=none conf=1 | groups | 'a'/0 ['  x ', '', '']"},
        {"texts keep their spaces", lclText({"GROUP  g ", "COMMAND   c  "}),
         "type=0 input=none conf=1 | groups ' g ' | '  c  '/1 []"},
        {"Windows-1252 texts become UTF-8", "COMMAND caf\xE9 \x80\r\nKEY \xE4\r\n",
         "type=0 input=none conf=1 | groups | 'caf\xC3\xA9 \xE2\x82\xAC'/0 ['\xC3\xA4']"},
        {"empty text", "", kEmptyList},
    };
    for (const ReadCase& c : cases) {
        expectReads(c);
    }
}

// One CR anywhere decides that the whole text ends its lines at CR. The character behind a CR is
// then skipped whatever it is, so CR LF works, the X of a CR X pair is lost, and an LF without a
// CR stays part of its line. Only a text with no CR at all is split at LF, and there nothing is
// skipped: XCOMMAND b keeps its X and matches no keyword.
TEST(LclReader, LineEnds) {
    const ReadCase cases[] = {
        {"the character after a CR is dropped, even a CR", "COMMAND a\r\rCOMMAND b\r\n",
         "type=0 input=none conf=1 | groups | 'a'/0 [] | 'b'/0 []"},
        {"the character after a CR is dropped, even a letter", "COMMAND a\rXCOMMAND b\r\n",
         "type=0 input=none conf=1 | groups | 'a'/0 [] | 'b'/0 []"},
        {"a CR last in the file drops nothing", "COMMAND a\r",
         "type=0 input=none conf=1 | groups | 'a'/0 []"},
        {"no line end after the last line", "COMMAND a\r\nKEY x",
         "type=0 input=none conf=1 | groups | 'a'/0 ['x']"},
        {"an empty first line", "\r\nCOMMAND a\r\n",
         "type=0 input=none conf=1 | groups | 'a'/0 []"},
        {"in a file with a CR, an LF alone belongs to the line", "COMMAND a\nKEY x\r\n",
         "type=0 input=none conf=1 | groups | 'a\nKEY x'/0 []"},
        {"one CR anywhere, even last, keeps LF inside the lines", "COMMAND a\nCOMMAND b\nKEY x\r",
         "type=0 input=none conf=1 | groups | "
         "'a\nCOMMAND b\nKEY x'/0 []"},
        {"a file without any CR ends its lines at LF",
         "ACTIVATION PTT\nKEY {F12}\nCTRL=1\nCONFIDENCETHRESHOLD 0\nCOMMAND fire\nKEY x\n",
         "type=3 input='{F12}' ctrl=1 conf=0 | groups | 'fire'/0 ['x']"},
        {"LF files drop nothing after the LF", "COMMAND a\nXCOMMAND b\nCOMMAND c",
         "type=0 input=none conf=1 | groups | 'a'/0 [] | 'c'/0 []"},
        {"LF files: empty lines and a missing last line end", "\n\nCOMMAND a\n\n\nKEY x",
         "type=0 input=none conf=1 | groups | 'a'/0 ['x']"},
        {"LF files: a single LF is an empty list", "\n", kEmptyList},
    };
    for (const ReadCase& c : cases) {
        expectReads(c);
    }
}

TEST(LclReader, ListNumbers) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // Both ends of the signed 32-bit range are accepted and the next number beyond each is
    // refused, neither wrapped nor clamped: 2147483647 is read, 2147483648 gives no value. The
    // whole text must be a number, so 12abc is not read as 12. No value is kept apart from the
    // value 0.
    const Case cases[] = {
        {"", std::nullopt},
        {"0", 0},
        {"200", 200},
        {"007", 7},
        {"-5", -5},
        {"+5", 5},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", -2147483648LL},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999999999999", std::nullopt},
        {"12abc", std::nullopt},
        {"1.5", std::nullopt},
        {"-", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseListNumber(c.text), c.expected) << "text: '" << c.text << "'";
    }
}

// Gives each test a real folder, made before it and removed after it. The process id in the name
// keeps test programs that run at the same time out of each other's files.
class LclFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::path(::testing::TempDir()) /
                  ("lcl_reader_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
};

TEST_F(LclFileTest, LoadsAFile) {
    const auto path = folder_ / "example.lcl";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // LoadCommands opens the file.
    std::ofstream(path, std::ios::binary) << test::kExampleList;
    cls_command model;
    std::string error;
    ASSERT_TRUE(model.LoadCommands(path.string(), error)) << error;
    EXPECT_EQ(describe(model), test::kExampleDescription);
}

TEST_F(LclFileTest, LoadsAFileWithLfLineEnds) {
    const auto path = folder_ / "example.lcl";
    std::string text = test::kExampleList;
    // All CRs have to go: a single one left over would make the reader keep the LFs inside the
    // lines.
    std::erase(text, '\r');
    std::ofstream(path, std::ios::binary) << text;
    cls_command model;
    std::string error;
    ASSERT_TRUE(model.LoadCommands(path.string(), error)) << error;
    EXPECT_EQ(describe(model), test::kExampleDescription);
}

// Everything that is not a whole regular list file is refused at once, with the reason, and
// nothing is read: no file, a folder, a named pipe without a writer (which would otherwise
// block), a device without end, a file with no read permission, and a file far larger than
// any list.
TEST_F(LclFileTest, WhatCannotBeReadWholeIsRefusedWithTheReason) {
    const auto fifo = folder_ / "pipe.lcl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto locked = folder_ / "locked.lcl";
    std::ofstream(locked, std::ios::binary) << test::kExampleList;
    ::chmod(locked.c_str(), 0);
    const bool permissionsApply = ::access(locked.c_str(), R_OK) != 0;  // not so for root
    const auto huge = folder_ / "huge.lcl";
    std::ofstream(huge, std::ios::binary) << test::kExampleList;
    // One byte over the limit is the smallest size that must be refused. The file begins with a
    // valid list, so its size is what the refusal has to be about.
    std::filesystem::resize_file(huge, kMaxCommandListFileBytes + 1);  // sparse

    struct Case {
        std::filesystem::path path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {folder_ / "missing.lcl", "No such file or directory"},
        {folder_, "Is a directory"},
        {folder_ / "missing" / "list.lcl", "No such file or directory"},
        {fifo, "not a regular file but a named pipe (FIFO)"},
        {"/dev/zero", "not a regular file but a device"},
        {huge, "larger than 64 MB, far more than any command list"},
    };
    // Where mode 0 does not keep the user out, the file would load, so its case is left out
    // instead of failing.
    if (permissionsApply) {
        cases.push_back({locked, "Permission denied"});
    }
    for (const Case& c : cases) {
        cls_command model;
        std::string error;
        EXPECT_FALSE(model.LoadCommands(c.path.string(), error)) << c.path;
        EXPECT_EQ(error, c.path.string() + ": " + c.reason);
        // The model ends as after reading an empty text, with the confidence switch on, and not as
        // the fresh object it was, where the switch is off. A caller cannot count on a refused
        // load leaving the model untouched.
        EXPECT_EQ(describe(model), kEmptyList) << c.path;
        EXPECT_TRUE(model.readingStateClear());
    }
}

TEST_F(LclFileTest, AFileOfExactlyTheLimitIsRead) {
    const auto path = folder_ / "big.lcl";
    std::ofstream(path, std::ios::binary) << "COMMAND a\r\n";
    std::filesystem::resize_file(path, kMaxCommandListFileBytes);  // sparse
    std::string bytes;
    std::string error;
    // Calling readCommandListFile directly gives the raw bytes, so the size can be checked without
    // parsing the zero bytes that pad the file.
    ASSERT_TRUE(readCommandListFile(path.string(), bytes, error)) << error;
    EXPECT_EQ(bytes.size(), kMaxCommandListFileBytes);
}

}  // namespace
}  // namespace kelvora
