#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Kind = CommandLineRequest::Kind;

constexpr char kFolder[] = "/opt/kelvora";

struct Case {
    const char* name;
    const char* argumentText;
    CommandLineRequest expected;
};

const Case kCases[] = {
    {"no arguments", "", {Kind::Nothing, ""}},
    {"only spaces", "   ", {Kind::Nothing, ""}},
    {"no keyword", "-quiet \"game.lcl\"", {Kind::Nothing, ""}},
    {"keyword without its colon", "-list \"game.lcl\"", {Kind::Nothing, ""}},
    {"bare name from the program folder",
     "-LIST:\"game.lcl\"",
     {Kind::OpenList, "/opt/kelvora/game.lcl"}},
    {"keyword in lower case", "-list:\"game.lcl\"", {Kind::OpenList, "/opt/kelvora/game.lcl"}},
    {"keyword in mixed case", "-LiSt:\"game.lcl\"", {Kind::OpenList, "/opt/kelvora/game.lcl"}},
    {"relative path with a slash", "-LIST:\"lists/game.lcl\"", {Kind::OpenList, "lists/game.lcl"}},
    {"relative path with a backslash",
     "-LIST:\"lists\\game.lcl\"",
     {Kind::OpenList, "lists\\game.lcl"}},
    {"absolute path", "-LIST:\"/home/me/game.lcl\"", {Kind::OpenList, "/home/me/game.lcl"}},
    {"path with spaces",
     "-LIST:\"/home/me/my lists/game 2.lcl\"",
     {Kind::OpenList, "/home/me/my lists/game 2.lcl"}},
    {"empty quotes name the program folder", "-LIST:\"\"", {Kind::OpenList, "/opt/kelvora/"}},
    {"quotes missing", "-LIST:game.lcl", {Kind::ArgumentError, ""}},
    {"closing quote missing", "-LIST:\"game.lcl", {Kind::ArgumentError, ""}},
    {"quoted text before the keyword is ignored",
     "\"other.lcl\" -LIST:\"game.lcl\"",
     {Kind::OpenList, "/opt/kelvora/game.lcl"}},
    {"a quote before the keyword does not pair with one after it",
     "\"x -LIST:game.lcl\"",
     {Kind::ArgumentError, ""}},
    {"text between keyword and quote, and after the path, is ignored",
     "-LIST: junk \"game.lcl\" more \"x.lcl\"",
     {Kind::OpenList, "/opt/kelvora/game.lcl"}},
    {"other arguments around it",
     "-x -LIST:\"game.lcl\" -y",
     {Kind::OpenList, "/opt/kelvora/game.lcl"}},
    {"first keyword counts",
     "-LIST:\"a.lcl\" -LIST:\"b.lcl\"",
     {Kind::OpenList, "/opt/kelvora/a.lcl"}},
    {"non-ASCII name",
     "-list:\"sp\xC3\xA9"
     "cial.lcl\"",
     {Kind::OpenList,
      "/opt/kelvora/sp\xC3\xA9"
      "cial.lcl"}},
};

TEST(CommandLine, ParsesTheListArgument) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto request = parseCommandLine(c.argumentText, kFolder);
        EXPECT_EQ(request.kind, c.expected.kind);
        EXPECT_EQ(request.path, c.expected.path);
    }
}

TEST(CommandLine, ProgramFolderAtTheRootGetsNoSecondSeparator) {
    EXPECT_EQ(parseCommandLine("-LIST:\"game.lcl\"", "/").path, "/game.lcl");
}

TEST(CommandLine, JoinsArgumentsWithSingleSpaces) {
    EXPECT_EQ(joinArguments({}), "");
    EXPECT_EQ(joinArguments({"-LIST:\"a b.lcl\""}), "-LIST:\"a b.lcl\"");
    EXPECT_EQ(joinArguments({"-x", "", "-LIST:\"a.lcl\""}), "-x  -LIST:\"a.lcl\"");
}

}  // namespace
}  // namespace kelvora
