#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/pocketsphinx/PocketSphinxConfig.h"

struct ps_decoder_s;
struct fe_s;

namespace kelvora {

/// Learns how the speaker's voice sits on the frequency axis from the commands recognised, as
/// the warp of the front end's filter bank that fits them best (vocal tract length
/// normalisation). A deep or long voice has its formants lower than the voices the acoustic
/// model learnt from, a high or short one higher; heard through the right warp, both are
/// recognised about as well as the model's own speakers.
///
/// Each utterance handed to learn() is aligned to the words the decoder recognised in it, once
/// through a front end of each candidate warp, with the cepstral mean of the utterance itself
/// (so each warp gets its own); the acoustic scores add up per warp over the utterances. The
/// warp with the best total wins once it beats the one in use by a margin (preferredWarp).
///
/// Owns a decoder of its own (the same model, fed the cepstra of each warp). Not thread-safe:
/// one thread at a time.
class SpeakerFit {
public:
    /// The candidate warps: the frequency axis scaled by 1/warp (below 1 for deep voices).
    static constexpr std::array<double, 11> kWarps{0.80, 0.84, 0.88, 0.92, 0.96, 1.0,
                                                   1.04, 1.08, 1.12, 1.16, 1.20};
    /// The model's own warp, 1.0, in kWarps.
    static constexpr std::size_t kNeutral = 5;
    static_assert(kWarps[kNeutral] == 1.0);
    /// A voice whose best gain over the model's warp on the one side of it is at least this
    /// share of its best gain on the other side (and more than the margin) fits better either
    /// way: it is given the model's own warp (preferredWarp).
    static constexpr double kBothWaysShare = 0.5;
    /// Utterances to learn from before any warp but the one in use is preferred.
    static constexpr std::size_t kMinUtterances = 3;
    /// How much better per frame, in the decoder's acoustic log units, a warp's total must be
    /// than the one in use's before it is preferred (a warp that fits only as well is not
    /// worth a change of decoders).
    static constexpr double kMarginPerFrame = 0.2;
    /// Each utterance learnt counts for less with every later one (half as much after 34), so
    /// the fit follows whoever speaks now when another player takes over the microphone.
    static constexpr double kForget = 0.98;
    /// Utterances aligned at every candidate warp. After them an utterance is aligned only at
    /// the warps within kWindow steps of the best so far (each alignment is most of the fit's
    /// cost, and a voice's score falls away steadily from its best warp, so the far ones
    /// cannot win), unless the utterance before fitted a warp at the window's edge or beyond
    /// clearly better (by kMarginPerFrame): another voice may have taken over, and every warp
    /// is aligned again until the best so far has followed it. A warp left out keeps the gap
    /// per frame to the best it had when it was last aligned.
    static constexpr std::size_t kFullSearchUtterances = 6;
    static constexpr std::size_t kWindow = 2;
    /// Longer utterances are not learnt from (the alignment's cost grows with them).
    static constexpr std::size_t kMaxSamples = 16000 * 10;

    static std::unique_ptr<SpeakerFit> create(const PocketSphinxConfig& config, std::string& error);
    ~SpeakerFit();
    SpeakerFit(const SpeakerFit&) = delete;
    SpeakerFit& operator=(const SpeakerFit&) = delete;

    /// Aligns `audio` (16 kHz mono, the utterance with a little silence around it) to the
    /// words of `pronunciations` (one phone string per word, in spoken order) at every warp
    /// and counts the scores. False, counting nothing, when an alignment fails at some warp or
    /// the utterance is empty or too long.
    bool learn(const std::vector<std::int16_t>& audio,
               const std::vector<std::string>& pronunciations);

    /// The warp the utterances learnt so far prefer over `current`: `current` itself until
    /// kMinUtterances have been learnt, or when no warp beats it by kMarginPerFrame; the
    /// model's own (1.0) when warps on both sides of it fit clearly better (kBothWaysShare).
    double preferredWarp(double current) const;
    /// preferredWarp's choice from totals (kWarps order) learnt over `frames` frames.
    static double preferredWarpOf(const std::vector<double>& totals, double frames, double current);

    std::size_t utterances() const { return utterances_; }
    /// Alignments made so far, one per utterance and warp aligned at.
    std::size_t alignments() const { return alignments_; }
    /// Acoustic score of each candidate warp (kWarps order) over the utterances learnt, the
    /// older ones weighed down (kForget).
    const std::vector<double>& totals() const { return totals_; }

private:
    SpeakerFit() = default;
    /// The aligner's dictionary word for a phone string (added on first use).
    std::string wordFor(const std::string& phones);
    /// Cepstra of `audio` through front end `index`; false on failure.
    bool cepstra(std::size_t index, const std::vector<std::int16_t>& audio,
                 std::vector<float>& frames, int& count);

    ps_decoder_s* aligner_ = nullptr;
    std::vector<fe_s*> frontEnds_;
    std::vector<std::string> options_;  ///< the aligner's settings (it keeps pointers into them)
    std::unordered_map<std::string, std::string> words_;
    int searchSerial_ = 0;
    std::string searchName_;
    std::vector<double> totals_;
    /// Of each warp not aligned lately: its total's gap per frame to the best aligned total
    /// (NaN while it is aligned).
    std::vector<double> gaps_;
    bool alignAll_ = true;  ///< the next utterance is aligned at every warp
    double frames_ = 0;
    std::size_t utterances_ = 0;
    std::size_t alignments_ = 0;
};

}  // namespace kelvora
