#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

/// The pronouncing dictionary (one word per line: the word, then its phones; alternate
/// pronunciations as "word(2)", "word(3)"), read once and shared by every decoder of an
/// engine. A decoder is given only the words its grammar uses: the whole dictionary in each
/// decoder cost about 13 MB apiece, and a context holds up to three of them while a
/// speaker-fitted decoder is built.
///
/// Kept as the file's text and an index sorted by word, so a lookup is a binary search and
/// the whole costs little more than the file. Immutable once loaded; safe to share between
/// threads.
class PronouncingDictionary {
public:
    /// Null, with `error` set, when the file cannot be read.
    static std::shared_ptr<const PronouncingDictionary> load(const std::string& path,
                                                             std::string& error);
    /// From text in the file's form (for tests).
    static std::shared_ptr<const PronouncingDictionary> fromText(std::string text,
                                                                 std::string path = {});

    /// The phones of `word` exactly as spelled ("abandon", "read(2)"), space-separated; empty
    /// when the dictionary lacks it. Of a word listed twice, the first.
    std::string phones(std::string_view word) const;

    const std::string& path() const { return path_; }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::uint32_t word = 0;  ///< offset of the word in text_
        std::uint32_t wordLength = 0;
        std::uint32_t phones = 0;  ///< offset of the phones in text_
        std::uint32_t phonesLength = 0;
    };

    PronouncingDictionary() = default;
    std::string_view wordOf(const Entry& entry) const;

    std::string path_;
    std::string text_;
    std::vector<Entry> entries_;  ///< sorted by word, file order among equal words
};

}  // namespace kelvora
