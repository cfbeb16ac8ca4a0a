/*
 * Turns a dictionary's text into a sorted index of offsets and answers lookups from it. load()
 * reads the whole file and hands its bytes to fromText(), which finds the word and the phones on
 * each line, records where they lie and sorts the records by word. phones() then binary-searches
 * that index through wordOf(), so sorting and searching must keep using the same comparison.
 */
#include "platform/pocketsphinx/PronouncingDictionary.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kelvora {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::shared_ptr<const PronouncingDictionary> PronouncingDictionary::load(const std::string& path,
                                                                         std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "the dictionary cannot be loaded: " + path + " cannot be read";
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = "the dictionary cannot be loaded: reading " + path + " failed";
        return nullptr;
    }
    return fromText(std::move(text).str(), path);
}

std::shared_ptr<const PronouncingDictionary> PronouncingDictionary::fromText(std::string text,
                                                                             std::string path) {
    // The constructor is private, so std::make_shared could not call it. The pointer becomes one
    // to const only on return, once the index is complete.
    std::shared_ptr<PronouncingDictionary> dictionary(new PronouncingDictionary);
    dictionary->path_ = std::move(path);
    // Moved into place before the scan, because entries are offsets into text_ and hold only while
    // that text stays unchanged.
    dictionary->text_ = std::move(text);
    const std::string& all = dictionary->text_;
    // Offsets are kept in 32 bits: a dictionary of 4 GB is no dictionary.
    std::size_t at = all.size() <= UINT32_MAX ? 0 : all.size();
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos) {
            end = all.size();
        }
        // A line: the word, white space, the phones. Comment lines (";;", "##") and lines
        // without phones are not entries, as the decoder's own reader skips them.
        std::size_t wordStart = at;
        while (wordStart < end && isSpace(all[wordStart])) {
            ++wordStart;
        }
        std::size_t wordEnd = wordStart;
        while (wordEnd < end && !isSpace(all[wordEnd])) {
            ++wordEnd;
        }
        std::size_t phonesStart = wordEnd;
        while (phonesStart < end && isSpace(all[phonesStart])) {
            ++phonesStart;
        }
        // Trimming from the end also drops the '\r' of a CRLF line: for "read  R EH D\r\n" the
        // word is offset 0, length 4, and the phones offset 6, length 6.
        std::size_t phonesEnd = end;
        while (phonesEnd > phonesStart && isSpace(all[phonesEnd - 1])) {
            --phonesEnd;
        }
        const std::string_view word(all.data() + wordStart, wordEnd - wordStart);
        const bool comment = word.rfind(";;", 0) == 0 || word.rfind("##", 0) == 0;
        if (!word.empty() && !comment && phonesEnd > phonesStart) {
            dictionary->entries_.push_back({static_cast<std::uint32_t>(wordStart),
                                            static_cast<std::uint32_t>(wordEnd - wordStart),
                                            static_cast<std::uint32_t>(phonesStart),
                                            static_cast<std::uint32_t>(phonesEnd - phonesStart)});
        }
        // Steps over the newline; after a last line without one, this is size + 1 and the loop
        // ends.
        at = end + 1;
    }
    // Stability keeps words listed twice in file order, which is what lets phones() return the
    // first.
    std::stable_sort(dictionary->entries_.begin(), dictionary->entries_.end(),
                     [&](const Entry& a, const Entry& b) {
                         return dictionary->wordOf(a) < dictionary->wordOf(b);
                     });
    return dictionary;
}

std::string_view PronouncingDictionary::wordOf(const Entry& entry) const {
    return {text_.data() + entry.word, entry.wordLength};
}

std::string PronouncingDictionary::phones(std::string_view word) const {
    const auto it = std::lower_bound(
        entries_.begin(), entries_.end(), word,
        [this](const Entry& entry, std::string_view key) { return wordOf(entry) < key; });
    // lower_bound gives the first entry not less than the word, which may be a different, later
    // word.
    if (it == entries_.end() || wordOf(*it) != word) {
        return {};
    }
    // Phones separated by runs of white space in the file come out single-spaced.
    std::string phones;
    const std::string_view text(text_.data() + it->phones, it->phonesLength);
    // A blank is written only once another phone follows.
    bool space = false;
    for (char c : text) {
        if (isSpace(c)) {
            space = true;
            continue;
        }
        if (space && !phones.empty()) {
            phones += ' ';
        }
        space = false;
        phones += c;
    }
    return phones;
}

}  // namespace kelvora
