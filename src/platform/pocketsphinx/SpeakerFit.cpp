#include "platform/pocketsphinx/SpeakerFit.h"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/fsg_model.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <type_traits>

#include "platform/pocketsphinx/Cepstra.h"
#include "platform/pocketsphinx/SphinxOptions.h"

namespace kelvora {

namespace {

constexpr const char* kWordPrefix = "fit__";

bool isFiller(const char* word) {
    return word == nullptr || word[0] == '<' || word[0] == '[' || word[0] == '+' ||
           std::string_view(word) == "(NULL)";
}

}  // namespace

std::unique_ptr<SpeakerFit> SpeakerFit::create(const PocketSphinxConfig& config,
                                               std::string& error) {
    std::unique_ptr<SpeakerFit> fit(new SpeakerFit());
    SphinxOptions& options = fit->options_;
    // The aligner needs no dictionary: it is given each word it aligns with its phones.
    options = {"-hmm", config.acousticModelPath, "-dict", "/dev/null", "-logfn", "/dev/null"};
    setOptions(options, warpOptions(1.0));
    setOptions(options, config.decoderOptions);
    cmd_ln_t* settings = parseOptions(options);
    if (settings == nullptr) {
        error = "the speech engine's settings were refused";
        return nullptr;
    }
    fit->aligner_ = ps_init(settings);
    cmd_ln_free_r(settings);
    if (fit->aligner_ == nullptr) {
        error = "the acoustic model cannot be loaded";
        return nullptr;
    }

    // One front end per warp, made like the decoder's own (the model's feature settings on top
    // of the options) but keeping every frame: the alignment wants the silence around the
    // words, and the voice detector of a fresh front end would not be settled.
    const std::string featureParameters = config.acousticModelPath + "/feat.params";
    for (double warp : kWarps) {
        SphinxOptions frontEndOptions = options;
        setOptions(frontEndOptions, warpOptions(warp));
        setOption(frontEndOptions, "-remove_silence", "no");
        cmd_ln_t* frontEndSettings = parseOptions(frontEndOptions);
        if (frontEndSettings == nullptr) {
            error = "the speech engine's settings were refused";
            return nullptr;
        }
        cmd_ln_parse_file_r(frontEndSettings, ps_args(), featureParameters.c_str(), FALSE);
        fe_t* frontEnd = fe_init_auto_r(frontEndSettings);
        cmd_ln_free_r(frontEndSettings);
        if (frontEnd == nullptr) {
            error = "the speech front end could not be made";
            return nullptr;
        }
        fit->frontEnds_.push_back(frontEnd);
    }
    fit->totals_.assign(kWarps.size(), 0.0);
    fit->gaps_.assign(kWarps.size(), std::numeric_limits<double>::quiet_NaN());
    return fit;
}

SpeakerFit::~SpeakerFit() {
    for (fe_t* frontEnd : frontEnds_) {
        fe_free(frontEnd);
    }
    if (aligner_ != nullptr) {
        ps_free(aligner_);
    }
}

std::string SpeakerFit::wordFor(const std::string& phones) {
    auto it = words_.find(phones);
    if (it != words_.end()) {
        return it->second;
    }
    std::string word = kWordPrefix + std::to_string(words_.size() + 1);
    if (ps_add_word(aligner_, word.c_str(), phones.c_str(), FALSE) < 0) {
        return {};
    }
    return words_.emplace(phones, std::move(word)).first->second;
}

bool SpeakerFit::cepstra(std::size_t index, const std::vector<std::int16_t>& audio,
                         std::vector<float>& frames, int& count) {
    return frontEndCepstra(frontEnds_[index], audio, frames, count);
}

bool SpeakerFit::learn(const std::vector<std::int16_t>& audio,
                       const std::vector<std::string>& pronunciations) {
    if (audio.empty() || audio.size() > kMaxSamples || pronunciations.empty()) {
        return false;
    }
    // The words said, in order, between silences: a grammar of one path.
    std::vector<std::string> words;
    for (const std::string& phones : pronunciations) {
        std::string word = phones.empty() ? std::string{} : wordFor(phones);
        if (word.empty()) {
            return false;
        }
        words.push_back(std::move(word));
    }
    logmath_t* logmath = ps_get_logmath(aligner_);
    const std::string name = "fit" + std::to_string(++searchSerial_);
    fsg_model_t* fsg =
        fsg_model_init(name.c_str(), logmath, 1.0f, static_cast<int32>(words.size()) + 1);
    fsg->start_state = 0;
    fsg->final_state = static_cast<int32>(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const int32 id = fsg_model_word_add(fsg, words[i].c_str());
        fsg_model_trans_add(fsg, static_cast<int32>(i), static_cast<int32>(i) + 1, 0, id);
    }
    if (ps_set_fsg(aligner_, name.c_str(), fsg) < 0) {
        fsg_model_free(fsg);
        return false;
    }
    // The search keeps its own reference to the grammar.
    if (fsg->refcount > 1) {
        fsg_model_free(fsg);
    }
    if (ps_set_search(aligner_, name.c_str()) < 0) {
        ps_unset_search(aligner_, name.c_str());
        return false;
    }
    if (!searchName_.empty()) {
        ps_unset_search(aligner_, searchName_.c_str());
    }
    searchName_ = name;

    // The warps to align at: all at first, then those near the best so far.
    auto bestOf = [](const std::vector<double>& values) {
        return static_cast<std::size_t>(std::max_element(values.begin(), values.end()) -
                                        values.begin());
    };
    auto apart = [](std::size_t a, std::size_t b) { return a > b ? a - b : b - a; };
    std::vector<bool> measured(kWarps.size(), true);
    if (utterances_ >= kFullSearchUtterances && !alignAll_) {
        const std::size_t best = bestOf(totals_);
        for (std::size_t w = 0; w < kWarps.size(); ++w) {
            measured[w] = apart(w, best) <= kWindow;
        }
    }
    std::vector<double> scores(kWarps.size(), -std::numeric_limits<double>::infinity());
    std::vector<mfcc_t> frames;
    int frameCount = 0;
    bool aligned = true;
    for (std::size_t w = 0; w < kWarps.size() && aligned; ++w) {
        if (!measured[w]) {
            continue;
        }
        if (!cepstra(w, audio, frames, frameCount)) {
            aligned = false;
            break;
        }
        const int size = fe_get_output_size(frontEnds_[w]);
        std::vector<mfcc_t*> rows(static_cast<std::size_t>(frameCount));
        for (int i = 0; i < frameCount; ++i) {
            rows[static_cast<std::size_t>(i)] = frames.data() + static_cast<std::size_t>(i) * size;
        }
        // The whole utterance at once: the decoder normalises it by its own cepstral mean.
        ++alignments_;
        ps_start_utt(aligner_);
        ps_process_cep(aligner_, rows.data(), frameCount, FALSE, TRUE);
        ps_end_utt(aligner_);
        std::size_t matched = 0;
        double acoustic = 0;
        for (ps_seg_t* seg = ps_seg_iter(aligner_); seg != nullptr; seg = ps_seg_next(seg)) {
            const char* word = ps_seg_word(seg);
            std::int32_t ascr = 0;
            std::int32_t lscr = 0;
            std::int32_t lback = 0;
            ps_seg_prob(seg, &ascr, &lscr, &lback);
            acoustic += ascr;
            if (isFiller(word)) {
                continue;
            }
            if (matched >= words.size() || words[matched] != word) {
                aligned = false;
            }
            ++matched;
        }
        aligned = aligned && matched == words.size();
        scores[w] = acoustic;
    }
    if (!aligned) {
        return false;
    }
    double bestBefore = -std::numeric_limits<double>::infinity();
    for (std::size_t w = 0; w < kWarps.size(); ++w) {
        if (measured[w]) {
            bestBefore = std::max(bestBefore, totals_[w]);
        }
    }
    const double framesBefore = frames_;
    frames_ = frames_ * kForget + frameCount;
    double best = -std::numeric_limits<double>::infinity();
    for (std::size_t w = 0; w < kWarps.size(); ++w) {
        if (measured[w]) {
            totals_[w] = totals_[w] * kForget + scores[w];
            gaps_[w] = std::numeric_limits<double>::quiet_NaN();
            best = std::max(best, totals_[w]);
        } else if (std::isnan(gaps_[w])) {
            gaps_[w] = framesBefore > 0 ? (totals_[w] - bestBefore) / framesBefore : 0.0;
        }
    }
    for (std::size_t w = 0; w < kWarps.size(); ++w) {
        if (!measured[w]) {
            totals_[w] = best + gaps_[w] * frames_;
        }
    }
    // This utterance fits a warp at the window's edge or beyond clearly better than the best
    // so far: another voice, perhaps.
    const std::size_t fitsBest = bestOf(scores);
    const std::size_t bestSoFar = bestOf(totals_);
    alignAll_ = apart(fitsBest, bestSoFar) >= kWindow &&
                scores[fitsBest] - scores[bestSoFar] > kMarginPerFrame * frameCount;
    ++utterances_;
    return true;
}

double SpeakerFit::preferredWarp(double current) const {
    return utterances_ < kMinUtterances ? current : preferredWarpOf(totals_, frames_, current);
}

double SpeakerFit::preferredWarpOf(const std::vector<double>& totals, double frames,
                                   double current) {
    if (totals.size() != kWarps.size()) {
        return current;
    }
    const double margin = kMarginPerFrame * frames;
    // A warp moves the voice's spectrum one way: a longer or a shorter voice than the model's
    // fits better one way, and worse or hardly better the other. A voice that fits about as
    // much better either way is not of another length (a radio's narrow band or noise fits
    // that way), and its best warp swings from one side to the other: the model's own warp
    // serves it best.
    const double neutral = totals[kNeutral];
    double gain[2] = {0, 0};  // the best gain over the model's warp below it and above it
    for (std::size_t w = 0; w < kWarps.size(); ++w) {
        if (w != kNeutral) {
            double& side = gain[w < kNeutral ? 0 : 1];
            side = std::max(side, totals[w] - neutral);
        }
    }
    if (std::min(gain[0], gain[1]) >
        std::max(margin, kBothWaysShare * std::max(gain[0], gain[1]))) {
        return kWarps[kNeutral];
    }
    const auto best =
        static_cast<std::size_t>(std::max_element(totals.begin(), totals.end()) - totals.begin());
    const auto here = std::find_if(kWarps.begin(), kWarps.end(), [current](double warp) {
        return std::fabs(warp - current) < 1e-6;
    });
    // A warp in use that is not a candidate (set by hand) is beaten by any candidate.
    const double currentTotal = here == kWarps.end()
                                    ? -std::numeric_limits<double>::infinity()
                                    : totals[static_cast<std::size_t>(here - kWarps.begin())];
    return totals[best] - currentTotal > margin ? kWarps[best] : current;
}

}  // namespace kelvora
