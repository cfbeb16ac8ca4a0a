/*
 * Builds CMU phones for a word, trying the dictionary first and making up only what it lacks.
 * Pronouncer::phonesFor() cuts an unknown word into digit and non-digit runs; digits pass through
 * spellNumber() and are looked up as number words, while other runs are looked up again and,
 * failing that, go through espeakPhonemes() and espeakToCmuPhones(). The partial results are
 * joined in the word's order. The espeak-ng state is shared by the whole process, so calls to it
 * are serialised by one lock.
 */
#include "platform/pocketsphinx/Pronunciation.h"

#include <espeak-ng/speak_lib.h>

#include <array>
#include <cctype>
#include <mutex>
#include <sstream>
#include <utility>

namespace kelvora {

namespace {

// espeak-ng's English phoneme names and the CMU phones closest to them. The American voice
// uses most of these; the rest appear with British spellings of rules that the American voice
// falls back on.
constexpr std::array<std::pair<std::string_view, std::string_view>, 58> kPhonemeTable{{
    {"@", "AH"},      {"@2", "AH"}, {"@5", "AH"}, {"@L", "AH L"}, {"@r", "ER"},    {"3", "ER"},
    {"3:", "ER"},     {"a", "AE"},  {"aa", "AE"}, {"a#", "AH"},   {"A", "AA"},     {"A:", "AA"},
    {"A@", "AA R"},   {"0", "AA"},  {"O", "AO"},  {"O:", "AO"},   {"O@", "AO R"},  {"o@", "AO R"},
    {"oU", "OW"},     {"V", "AH"},  {"E", "EH"},  {"e", "EH"},    {"e@", "EH R"},  {"eI", "EY"},
    {"I", "IH"},      {"I2", "IH"}, {"i", "IY"},  {"i:", "IY"},   {"i@", "IY AH"}, {"i@3", "IH R"},
    {"U", "UH"},      {"u", "UW"},  {"u:", "UW"}, {"U@", "UH R"}, {"aI", "AY"},    {"aI@", "AY ER"},
    {"aI3", "AY ER"}, {"aU", "AW"}, {"OI", "OY"}, {"T", "TH"},    {"D", "DH"},     {"S", "SH"},
    {"Z", "ZH"},      {"h", "HH"},  {"N", "NG"},  {"j", "Y"},     {"tS", "CH"},    {"dZ", "JH"},
    {"x", "K"},       {"hw", "W"},  {"p", "P"},   {"b", "B"},     {"t", "T"},      {"d", "D"},
    {"k", "K"},       {"g", "G"},   {"f", "F"},   {"v", "V"},
}};
// Searched after kPhonemeTable; here the phone is simply the name in upper case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kPlainConsonants{{
    {"s", "S"},
    {"z", "Z"},
    {"m", "M"},
    {"n", "N"},
    {"l", "L"},
    {"r", "R"},
    {"w", "W"},
}};

// Exact and case-sensitive: "s" gives S but "S" gives SH. An empty result means unknown, which is
// what makes espeakToCmuPhones() try shorter names.
std::string_view lookupPhoneme(std::string_view name) {
    for (const auto& [espeak, cmu] : kPhonemeTable) {
        if (espeak == name) {
            return cmu;
        }
    }
    for (const auto& [espeak, cmu] : kPlainConsonants) {
        if (espeak == name) {
            return cmu;
        }
    }
    return {};
}

constexpr std::array<std::string_view, 20> kOnes{
    "zero",     "one",     "two",     "three",     "four",     "five",    "six",
    "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Indexed by the tens digit. The first two places are never read, as numbers below 20 come from
// kOnes.
constexpr std::array<std::string_view, 10> kTens{"",      "",      "twenty",  "thirty", "forty",
                                                 "fifty", "sixty", "seventy", "eighty", "ninety"};

// Appends the words for n, which must be 0 to 999 to stay inside kOnes. 342 gives "three hundred",
// leaves 42, then adds "forty two"; 300 stops after "hundred". Zero itself would be written as
// "zero", so spellNumber() handles a zero value or remainder before calling.
void spellBelowThousand(int n, std::vector<std::string>& words) {
    if (n >= 100) {
        words.emplace_back(kOnes[static_cast<std::size_t>(n / 100)]);
        words.emplace_back("hundred");
        n %= 100;
        if (n == 0) {
            return;
        }
    }
    if (n >= 20) {
        words.emplace_back(kTens[static_cast<std::size_t>(n / 10)]);
        if (n % 10 != 0) {
            words.emplace_back(kOnes[static_cast<std::size_t>(n % 10)]);
        }
        return;
    }
    words.emplace_back(kOnes[static_cast<std::size_t>(n)]);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Expects nothing but the characters 0 to 9: each is turned into an index or a digit value without
// a check. Empty input gives no words.
std::vector<std::string> spellNumber(std::string_view digits) {
    std::vector<std::string> words;
    if (digits.empty()) {
        return words;
    }
    if ((digits.size() > 1 && digits.front() == '0') || digits.size() > 6) {
        for (char c : digits) {
            words.emplace_back(kOnes[static_cast<std::size_t>(c - '0')]);
        }
        return words;
    }
    // At most six digits get here, so the value is at most 999999: it fits an int, and the
    // thousands part stays within spellBelowThousand()'s range.
    int value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
    }
    if (value == 0) {
        words.emplace_back("zero");
        return words;
    }
    // 2024 splits into 2, giving "two thousand", and 24, giving "twenty four"; 5000 leaves 0 and
    // ends after "thousand".
    if (value >= 1000) {
        spellBelowThousand(value / 1000, words);
        words.emplace_back("thousand");
        value %= 1000;
        if (value == 0) {
            return words;
        }
    }
    spellBelowThousand(value, words);
    return words;
}

std::string espeakToCmuPhones(std::string_view espeakPhonemes) {
    std::string phones;
    std::size_t position = 0;
    while (position < espeakPhonemes.size()) {
        // find() returns npos for the last symbol, so the minimum makes it end with the text.
        const std::size_t end = std::min(espeakPhonemes.find(' ', position), espeakPhonemes.size());
        std::string_view name = espeakPhonemes.substr(position, end - position);
        position = end + 1;
        // Stress marks come before the symbol and would defeat the table lookup.
        while (!name.empty() && (name.front() == '\'' || name.front() == ',' ||
                                 name.front() == '%' || name.front() == '=')) {
            name.remove_prefix(1);
        }
        if (name.empty() || name.front() == '_' || name.front() == '?') {
            continue;
        }
        std::string_view cmu = lookupPhoneme(name);
        // Variants carry a suffix ("t#" is the flapped t, "n-" a syllabic n, "l/2" ...): fall
        // back to the longest known prefix.
        while (cmu.empty() && name.size() > 1) {
            name.remove_suffix(1);
            cmu = lookupPhoneme(name);
        }
        if (cmu.empty()) {
            continue;
        }
        // "o@ r" (an r-coloured vowel, then the r itself) would say the r twice.
        const std::string_view last =
            phones.empty() ? std::string_view{}
                           : std::string_view(phones).substr(phones.find_last_of(' ') + 1);
        // Only the first phone of the new symbol is compared with the last one written. After "o@"
        // has given "AO R", "r" is dropped whole; after "i" has given "IY", "i@" (IY AH) adds just
        // "AH".
        if (!last.empty() && cmu.substr(0, cmu.find(' ')) == last) {
            const auto blank = cmu.find(' ');
            if (blank == std::string_view::npos) {
                continue;
            }
            cmu.remove_prefix(blank + 1);
        }
        if (!phones.empty()) {
            phones += ' ';
        }
        phones += cmu;
    }
    return phones;
}

std::string espeakPhonemes(const std::string& text) {
    // espeak-ng keeps its state in the process, whoever calls it: one caller at a time.
    static std::mutex espeakMutex;
    static bool initialised = false;
    // Taken before the flag is read and held to the end, so it covers both the one-time setup and
    // the conversion.
    std::lock_guard lock(espeakMutex);
    if (!initialised) {
        if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) <
            0) {
            return {};
        }
        if (espeak_SetVoiceByName("en-us") != EE_OK) {
            return {};
        }
        // Set only after both steps succeed, so a failed setup is tried again on the next call.
        initialised = true;
    }
    std::string phonemes;
    const void* cursor = text.c_str();
    // espeak-ng takes the separator character from bits 8 and up of the mode; the low bits left at
    // zero select its ASCII names rather than IPA.
    const int phonemeMode = static_cast<int>(' ') << 8;
    while (cursor != nullptr) {
        // Each call converts one clause and moves the cursor on, setting it to null at the end of
        // the text. The result is appended at once because it lies in a buffer owned by espeak-ng.
        const char* clause = espeak_TextToPhonemes(&cursor, espeakCHARS_UTF8, phonemeMode);
        if (clause == nullptr) {
            break;
        }
        if (!phonemes.empty()) {
            phonemes += ' ';
        }
        phonemes += clause;
    }
    return phonemes;
}

std::string Pronouncer::phonesFor(const std::string& word) const {
    // The whole word comes first, so an entry that itself contains digits or punctuation wins over
    // the split.
    if (std::string known = lookup_(word); !known.empty()) {
        return known;
    }
    // Split into runs of digits and of other characters: "ak47" -> "ak", "47".
    std::string phones;
    auto append = [&phones](const std::string& more) {
        if (more.empty()) {
            return;
        }
        if (!phones.empty()) {
            phones += ' ';
        }
        phones += more;
    };
    std::size_t position = 0;
    while (position < word.size()) {
        // The first character decides the kind of run and always belongs to it, so every pass
        // moves forward.
        const bool digits = isDigit(word[position]);
        std::size_t end = position;
        while (end < word.size() && isDigit(word[end]) == digits) {
            ++end;
        }
        const std::string run = word.substr(position, end - position);
        position = end;
        if (digits) {
            // Each number word is looked up by itself; one the dictionary lacks adds nothing.
            for (const std::string& number : spellNumber(run)) {
                append(lookup_(number));
            }
            continue;
        }
        std::string letters;
        for (char c : run) {
            // Bytes from 0x80 up are kept so that UTF-8 characters reach espeak-ng whole. Other
            // punctuation becomes a blank, so "a-b" is handled as "a b".
            if (std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '\'' ||
                (static_cast<unsigned char>(c) >= 0x80)) {
                letters += c;
            } else {
                letters += ' ';
            }
        }
        if (letters.find_first_not_of(' ') == std::string::npos) {
            continue;
        }
        if (std::string known = lookup_(letters); !known.empty()) {
            append(known);
        } else {
            append(espeakToCmuPhones(espeakPhonemes(letters)));
        }
    }
    return phones;
}

}  // namespace kelvora
