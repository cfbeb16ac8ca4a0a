// The pronouncing dictionary read once and shared by the decoders.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/pocketsphinx/PronouncingDictionary.h"

namespace kelvora {
namespace {

TEST(PronouncingDictionary, FindsEachWordAsTheDecodersReaderWould) {
    // Out of order, as hand-edited dictionaries are; alternates, a word listed twice, Windows
    // line ends, tabs, comments, a word without phones and no final line end.
    const auto dictionary = PronouncingDictionary::fromText(
        "zulu Z UW L UW\n"
        "read R IY D\n"
        ";; a comment\n"
        "## another\n"
        "read(2) R EH D\n"
        "\n"
        "alpha\tAE L\t F AH\r\n"
        "alpha AA L F AA\n"
        "orphan\n"
        "  bravo   B R AA V OW  \n"
        "charlie CH AA R L IY");
    const struct {
        const char* word;
        const char* phones;
    } cases[] = {
        {"zulu", "Z UW L UW"},
        {"read", "R IY D"},
        {"read(2)", "R EH D"},
        {"read(3)", ""},
        {"alpha", "AE L F AH"},
        {"bravo", "B R AA V OW"},
        {"charlie", "CH AA R L IY"},
        {"orphan", ""},
        {"Alpha", ""},
        {";;", ""},
        {"", ""},
        {"zzz", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dictionary->phones(c.word), c.phones) << c.word;
    }
    EXPECT_EQ(dictionary->size(), 7U);
}

TEST(PronouncingDictionary, AFileThatCannotBeReadIsSaidSo) {
    std::string error;
    EXPECT_EQ(PronouncingDictionary::load("/nonexistent/words.dict", error), nullptr);
    EXPECT_EQ(error, "the dictionary cannot be loaded: /nonexistent/words.dict cannot be read");

    const std::string path = ::testing::TempDir() + "pronouncing.dict";
    std::ofstream(path) << "echo EH K OW\n";
    const auto dictionary = PronouncingDictionary::load(path, error);
    ASSERT_NE(dictionary, nullptr) << error;
    EXPECT_EQ(dictionary->path(), path);
    EXPECT_EQ(dictionary->phones("echo"), "EH K OW");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace kelvora
