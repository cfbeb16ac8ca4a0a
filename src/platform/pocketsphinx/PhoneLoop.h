#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pocketsphinx/CepstralState.h"

struct ps_decoder_s;

namespace kelvora {

/// Adds to `decoder`, as `name`, a search for nothing but silence (without switching to it):
/// audio heard through it takes the same way through the front end, the voice detector and the
/// cepstral mean as through any other search, at a small part of the cost. False if the
/// decoder refused it.
bool addBackgroundSearch(ps_decoder_s* decoder, const char* name);
/// Hears `samples` through `decoder`'s `backgroundSearch` as an utterance of its own, then
/// switches back to `searchInUse` (through the search in use when that is empty: the decoder has
/// no other yet).
void hearAsBackground(ps_decoder_s* decoder, const char* backgroundSearch, const char* searchInUse,
                      const std::int16_t* samples, std::size_t count);

/// The phone-loop decoder of a recognition context, decoding only what is read.
///
/// The loop scores every phone on every frame of speech, as dearly as the grammar decoder, yet
/// most of what it hears is never read: utterances with no command words in them (talk, noise)
/// and hearings that are ended only to be heard again. So the audio of an utterance is kept
/// until it is known whether its phones are wanted. Read (decoded()), the kept audio goes
/// through the loop, and the utterance goes on live through it. Left unread until something else
/// needs the decoder to have heard it (the next utterance, the cepstral mean read or set, the
/// background taught), it goes through a search for silence alone: the front end, the voice
/// detector and the cepstral mean learn from it exactly what they would through the loop, at a
/// small part of the cost, so the decoder's frames stay those of the grammar decoder hearing the
/// same audio, and the phones of a later utterance are the ones the loop would have found.
///
/// The calls mirror the library's (start, process, end, the cepstral mean read and put back),
/// in the order the caller makes them. Not thread-safe.
class PhoneLoop {
public:
    /// `decoder` (owned by the caller) with `loopSearch` in use and `backgroundSearch`, a
    /// search for silence, beside it.
    PhoneLoop(ps_decoder_s* decoder, std::string loopSearch, std::string backgroundSearch);
    ~PhoneLoop();
    PhoneLoop(const PhoneLoop&) = delete;
    PhoneLoop& operator=(const PhoneLoop&) = delete;

    void start();
    void process(const std::int16_t* samples, std::size_t count);
    void end();
    /// The decoder, its utterance (the one under way or the last ended) decoded through the loop:
    /// for reading its phones and score. Null when that utterance was heard as background
    /// already (left unread until something else needed the decoder): its phones are gone.
    ps_decoder_s* decoded();
    CepstralState state();
    void restore(const CepstralState& state);
    /// Starts the live cepstral mean from `mean`.
    void setMean(const std::vector<float>& mean);
    /// Hears `samples` as background alone: the voice detector and the cepstral mean learn from
    /// them, outside any utterance.
    void hearBackground(const std::int16_t* samples, std::size_t count);

    /// The utterance under way is kept, not yet heard by the decoder.
    bool keeping() const { return kept_ && inUtterance_; }

private:
    /// Gives the kept utterance to the decoder: through the loop, or as background only.
    void flush(bool throughLoop);
    /// Makes the decoder hear whatever is kept, before a call that needs the decoder as it would
    /// be had it heard everything so far.
    void settle();

    /// At most this much audio is kept (30 s), to bound memory.
    static constexpr std::size_t kMostKeptSamples = 16000 * 30;

    ps_decoder_s* decoder_;
    std::string loopSearch_;
    std::string backgroundSearch_;
    bool inUtterance_ = false;
    /// The utterance under way (or the last ended) is kept, not yet given to the decoder.
    bool kept_ = false;
    std::vector<std::int16_t> keptAudio_;
    /// The size of each block of it, as given to process().
    std::vector<std::size_t> keptBlocks_;
    /// States to put back once the kept utterance is heard, in order: what the caller put back
    /// after ending it.
    std::vector<CepstralState> restoresAfter_;
    /// The decoder's last utterance went through the search for silence.
    bool heardAsBackground_ = false;
};

}  // namespace kelvora
