// Pronunciations for typed words the dictionary lacks.

#include <gtest/gtest.h>

#include <map>

#include "platform/pocketsphinx/Pronunciation.h"

namespace kelvora {
namespace {

TEST(Pronunciation, NumbersAreSpeltAsTheyAreSaid) {
    // A number is read as a quantity up to at least 99999, with no "and" (305 is "three hundred
    // five"). A leading zero or a length of seven digits turns it into single digits, so 007 keeps
    // both its zeros.
    const struct {
        const char* digits;
        const char* words;
    } cases[] = {
        {"0", "zero"},
        {"7", "seven"},
        {"13", "thirteen"},
        {"40", "forty"},
        {"47", "forty seven"},
        {"100", "one hundred"},
        {"305", "three hundred five"},
        {"1000", "one thousand"},
        {"2024", "two thousand twenty four"},
        {"99999", "ninety nine thousand nine hundred ninety nine"},
        {"007", "zero zero seven"},  // a code, not a quantity
        {"1234567", "one two three four five six seven"},
    };
    for (const auto& c : cases) {
        std::string joined;
        // The words come back one by one; joined with single blanks they compare with one literal.
        for (const std::string& word : spellNumber(c.digits)) {
            joined += (joined.empty() ? "" : " ") + word;
        }
        EXPECT_EQ(joined, c.words) << c.digits;
    }
}

TEST(Pronunciation, EspeakPhonemesMapToTheModelsPhones) {
    // Stress and length marks leave no trace in the result, a doubled blank adds no phone, and one
    // phoneme may give two phones: e@ becomes EH R.
    const struct {
        const char* espeak;
        const char* cmu;
    } cases[] = {
        {"Z '3: g", "ZH ER G"},
        {"k 'E l v o@ r @", "K EH L V AO R AH"},
        {"tS 'e@  dZ 'V dZ", "CH EH R JH AH JH"},
        {"l 'E t# 3", "L EH T ER"},                 // variant suffix: the flapped t is a T
        {"h 'aU s _: T 'I N", "HH AW S TH IH NG"},  // a pause is no phone
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(espeakToCmuPhones(c.espeak), c.cmu) << c.espeak;
    }
}

TEST(Pronunciation, MissingWordsAreBuiltFromKnownPartsOrLetterToSound) {
    const std::map<std::string, std::string> dictionary{{"f", "EH F"},
                                                        {"one", "W AH N"},
                                                        {"forty", "F AO R T IY"},
                                                        {"seven", "S EH V AH N"},
                                                        {"reload", "R IY L OW D"}};
    // An empty string tells the pronouncer that a word is not in the dictionary.
    Pronouncer pronouncer([&](const std::string& word) {
        auto it = dictionary.find(word);
        return it == dictionary.end() ? std::string{} : it->second;
    });
    EXPECT_EQ(pronouncer.phonesFor("reload"), "R IY L OW D");
    // Neither "f1" nor "47" has an entry. "f1" is split into "f" and "1", the digit looked up as
    // "one"; "47" is looked up as "forty" and "seven".
    EXPECT_EQ(pronouncer.phonesFor("f1"), "EH F W AH N");
    EXPECT_EQ(pronouncer.phonesFor("47"), "F AO R T IY S EH V AH N");
    // Not in the dictionary: espeak-ng's letter-to-sound rules.
    const std::string zerg = pronouncer.phonesFor("zerg");
    EXPECT_FALSE(zerg.empty());
    // Searching back from position 0 can only match at the start, so this checks the first phone
    // and leaves the rest to espeak-ng's rules.
    EXPECT_EQ(zerg.rfind("Z", 0), 0u) << zerg;
    EXPECT_EQ(pronouncer.phonesFor("!!"), "") << "nothing pronounceable";
}

}  // namespace
}  // namespace kelvora
