/*
 * Checks how command-line arguments become a request: nothing to do, a list to open, or an
 * argument error. parseCommandLine() reads one text and relies on quotes, parseArguments() takes
 * the arguments separately and also accepts paths without quotes, and programAction() decides
 * whether to run at all or to print help or the version. The parsers are called with fixed strings
 * and touch none of the files named in them. One test starts the built program to see the printed
 * output and exit code.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <string>
#include <vector>

namespace kelvora {
namespace {

using Kind = CommandLineRequest::Kind;

// Has no separator at its end, so a bare name must get one: "game.lcl" becomes
// "/opt/kelvora/game.lcl".
constexpr char kFolder[] = "/opt/kelvora";

// The expected path is empty unless the kind is OpenList.
struct Case {
    const char* name;
    const char* argumentText;
    CommandLineRequest expected;
};

// The path is the text between the first quote after the keyword and the next one. In "\"x
// -LIST:game.lcl\"" just one quote follows the keyword, so there is no pair and the result is an
// error. A path without slash or backslash gets the program folder in front, even an empty one,
// while "lists/game.lcl" stays as it is. The non-ASCII name is split into two literals because the
// "c" after \xA9 would otherwise be read as another hex digit.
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
        // Kind and path are compared one by one, so that a failure shows which of them is wrong.
        EXPECT_EQ(request.kind, c.expected.kind);
        EXPECT_EQ(request.path, c.expected.path);
    }
}

// The arguments as a shell or a menu entry passes them: with quotes the text is read as above,
// without any quote the rest of the argument after -list: is the path, and without -list: the
// first argument that is not an option is a file to open as it is.
TEST(CommandLine, ParsesTheProgramsArguments) {
    // A quote in any argument brings back the quoted rules when there is a keyword:
    // "-LIST:game.lcl" followed by "\"x.lcl\"" gives x.lcl, the first quoted text after the
    // keyword. Without a keyword quotes are part of the name. A bare name after the keyword gets
    // the program folder, but a plain file argument does not, so "game.lcl" stays relative. "--"
    // ends the options, which lets "-a.lcl" count as a file.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        CommandLineRequest expected;
    } cases[] = {
        {"none", {}, {Kind::Nothing, ""}},
        {"only options", {"-x", "--verbose"}, {Kind::Nothing, ""}},
        {"quoted, as before", {"-LIST:\"game.lcl\""}, {Kind::OpenList, "/opt/kelvora/game.lcl"}},
        {"quoted in a later argument",
         {"-LIST:", "\"game.lcl\""},
         {Kind::OpenList, "/opt/kelvora/game.lcl"}},
        {"a quote elsewhere keeps the quoted rules",
         {"-LIST:game.lcl", "\"x.lcl\""},
         {Kind::OpenList, "/opt/kelvora/x.lcl"}},
        {"quotes removed by the shell",
         {"-LIST:game.lcl"},
         {Kind::OpenList, "/opt/kelvora/game.lcl"}},
        {"quotes removed, a path with spaces",
         {"-list:/home/me/my lists/game 2.lcl"},
         {Kind::OpenList, "/home/me/my lists/game 2.lcl"}},
        {"quotes removed, a relative path",
         {"-LIST:lists/game.lcl"},
         {Kind::OpenList, "lists/game.lcl"}},
        {"quotes removed, among options",
         {"-x", "-LIST:game.lcl", "-y"},
         {Kind::OpenList, "/opt/kelvora/game.lcl"}},
        {"keyword with nothing after it", {"-LIST:"}, {Kind::ArgumentError, ""}},
        {"keyword wins over a file",
         {"other.lcl", "-LIST:game.lcl"},
         {Kind::OpenList, "/opt/kelvora/game.lcl"}},
        {"a file", {"/home/me/game.lcl"}, {Kind::OpenList, "/home/me/game.lcl"}},
        {"a relative file stays relative", {"game.lcl"}, {Kind::OpenList, "game.lcl"}},
        {"a file with spaces and quotes in its name",
         {"/tmp/a \"b\" c.lcl"},
         {Kind::OpenList, "/tmp/a \"b\" c.lcl"}},
        {"the first file counts", {"a.lcl", "b.lcl"}, {Kind::OpenList, "a.lcl"}},
        {"options before a file", {"-x", "a.lcl"}, {Kind::OpenList, "a.lcl"}},
        {"after --, a name starting with -", {"--", "-a.lcl"}, {Kind::OpenList, "-a.lcl"}},
        {"an empty argument is no file", {"", "a.lcl"}, {Kind::OpenList, "a.lcl"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseArguments(c.arguments, kFolder), c.expected);
    }
}

// Of several such options the first one counts, so "--version --help" prints the version. The
// search goes past file names but stops at "--", and an option must be a whole argument:
// "-LIST:--help" still runs the program.
TEST(CommandLine, HelpAndVersionComeFirst) {
    const struct {
        std::vector<std::string> arguments;
        ProgramAction expected;
    } cases[] = {
        {{}, ProgramAction::Run},
        {{"game.lcl"}, ProgramAction::Run},
        {{"--help"}, ProgramAction::PrintHelp},
        {{"-h"}, ProgramAction::PrintHelp},
        {{"game.lcl", "--version"}, ProgramAction::PrintVersion},
        {{"--version", "--help"}, ProgramAction::PrintVersion},
        {{"--", "--help"}, ProgramAction::Run},
        {{"-LIST:--help"}, ProgramAction::Run},
    };
    for (const auto& c : cases) {
        // These rows have no names, so the joined arguments tell which one failed.
        EXPECT_EQ(programAction(c.arguments), c.expected) << joinArguments(c.arguments);
    }
}

// The program itself: --help and --version print and end without a display to open a window on.
TEST(CommandLine, TheProgramPrintsHelpAndVersionWithoutADisplay) {
    // Starts from the full environment and takes out just the two display variables, so that
    // whatever else the program needs to start is still there.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Only the start of the output is compared, so text may follow the first line.
    // KELVORA_VERSION_STRING must expand to a string literal, because it is joined to its
    // neighbours at compile time.
    const struct {
        QString argument;
        QString startOfOutput;
    } cases[] = {
        {QStringLiteral("--help"), QStringLiteral("usage: kelvora [FILE.lcl]\n")},
        {QStringLiteral("--version"), QStringLiteral("kelvora " KELVORA_VERSION_STRING "\n")},
    };
    for (const auto& c : cases) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(KELVORA_PROGRAM), {c.argument});
        // Returns false after ten seconds and also when the program could not be started, so the
        // exit status and code are read only for a run that has ended.
        ASSERT_TRUE(program.waitForFinished(10000)) << c.argument.toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(QString::fromUtf8(program.readAllStandardOutput()).startsWith(c.startOfOutput))
            << c.argument.toStdString();
        // Help and version must go to standard output alone; a complaint about the missing display
        // would show up here.
        EXPECT_EQ(program.readAllStandardError(), QByteArray());
    }
}

// The folder already ends in a separator here, so adding another would give "//game.lcl".
TEST(CommandLine, ProgramFolderAtTheRootGetsNoSecondSeparator) {
    EXPECT_EQ(parseCommandLine("-LIST:\"game.lcl\"", "/").path, "/game.lcl");
}

// Arguments are joined as they are, without added quotes. An empty one keeps the space on either
// side of it, which is why two spaces stand between "-x" and "-LIST:" in the last line.
TEST(CommandLine, JoinsArgumentsWithSingleSpaces) {
    EXPECT_EQ(joinArguments({}), "");
    EXPECT_EQ(joinArguments({"-LIST:\"a b.lcl\""}), "-LIST:\"a b.lcl\"");
    EXPECT_EQ(joinArguments({"-x", "", "-LIST:\"a.lcl\""}), "-x  -LIST:\"a.lcl\"");
}

}  // namespace
}  // namespace kelvora
