#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

/// Pronunciations for the words a user types into a command that the engine's dictionary does
/// not know: game names, made-up words, digits, letter-digit mixes such as "f1" or "ak47".
///
/// Digit runs are spelt out as English number words ("47" -> "forty seven", "2024" -> "two
/// thousand twenty four"; runs with a leading zero or longer than six digits digit by digit),
/// which the dictionary knows. Everything else goes through espeak-ng's letter-to-sound rules
/// (espeak_TextToPhonemes) and its phonemes are mapped onto the model's CMU phone set.
class Pronouncer {
public:
    /// Looks a word up in the engine's dictionary: its phones ("N EH K S T"), or "" if missing.
    using Lookup = std::function<std::string(const std::string& word)>;

    explicit Pronouncer(Lookup lookup) : lookup_(std::move(lookup)) {}

    /// Phones for `word` (lower case): the dictionary's if it has the word, else made up as
    /// described above. Empty when nothing pronounceable is in it.
    std::string phonesFor(const std::string& word) const;

private:
    Lookup lookup_;
};

/// "47" -> {"forty", "seven"}; "007" -> {"zero", "zero", "seven"}.
std::vector<std::string> spellNumber(std::string_view digits);

/// espeak-ng's ASCII phonemes separated by blanks ("k 'E l v o@ r @") -> CMU phones
/// ("K EH L V AO R AH"). Stress marks are dropped; pauses and unknown symbols are skipped.
std::string espeakToCmuPhones(std::string_view espeakPhonemes);

/// espeak-ng's phonemes for `text` (American English), blank-separated; "" when espeak-ng
/// cannot be initialised.
std::string espeakPhonemes(const std::string& text);

}  // namespace kelvora
