#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pocketsphinx/PocketSphinxConfig.h"

namespace kelvora {

/// A linear transform of the acoustic model's Gaussians that moves them towards one speaker
/// (maximum likelihood linear regression): each feature stream's means become A * mean + b and
/// its variances are scaled by h, dimension by dimension; one A, b and h per stream, shared by
/// every Gaussian. The decoders load it with the model (PocketSphinxConfig::
/// speakerTransformPath).
struct SpeakerTransform {
    struct Stream {
        int size = 0;
        std::vector<double> a;  ///< size x size, row by row
        std::vector<double> b;  ///< size
        std::vector<double> h;  ///< size: variance scale (1: variances kept)
    };
    std::vector<Stream> streams;
};

/// Writes `transform` to `path` in the form the decoder reads, whole or not at all (see
/// writeStateFile). The numbers are written without a decimal point (integers with an
/// exponent), which the decoder's reader takes in every locale.
bool writeSpeakerTransform(const std::string& path, const SpeakerTransform& transform);
/// Reads a transform written by writeSpeakerTransform; false, with `error`, when `path` holds
/// no such transform.
bool readSpeakerTransform(const std::string& path, SpeakerTransform& transform, std::string& error);
/// Whether `path` holds a transform that fits the feature streams of the acoustic model in
/// `acousticModelPath` (a decoder given one that does not would fail to start, or worse).
bool speakerTransformFits(const std::string& path, const std::string& acousticModelPath);

/// Estimates a SpeakerTransform from utterances of one speaker with known words.
///
/// Each utterance handed to learn() goes through the decoders' front end (at the config's
/// speaker warp, cepstral mean of the utterance itself), is aligned state by state to its
/// phones (those of the words in context, with optional silence around and between the words)
/// with the model's own senones and transition matrices, and every frame of speech counts for
/// the Gaussians of its senone by their share of its likelihood (silence does not count: the
/// transform is of the voice, not of the room). solve() then finds, per stream and row, the
/// transform of the means that makes those frames most likely, and scales the variances to
/// the frames' spread about the moved means.
///
/// Reads the model's files itself; works with models whose Gaussians are tied per base phone
/// and whose mixture weights are in a senone dump (as the library's default English model):
/// create() says so for any other. Not thread-safe.
class SpeakerTransformFit {
public:
    /// Speech frames solve() wants before it trusts a transform (about ten seconds).
    static constexpr std::size_t kMinFrames = 1000;

    static std::unique_ptr<SpeakerTransformFit> create(const PocketSphinxConfig& config,
                                                       std::string& error);
    ~SpeakerTransformFit();
    SpeakerTransformFit(const SpeakerTransformFit&) = delete;
    SpeakerTransformFit& operator=(const SpeakerTransformFit&) = delete;

    /// Aligns `audio` (16 kHz mono, the utterance with a little silence around it) to
    /// `pronunciations` (one phone string per word, in spoken order) and counts its speech
    /// frames. False, counting nothing, when a phone is unknown or the audio is too short for
    /// the phones.
    bool learn(const std::vector<std::int16_t>& audio,
               const std::vector<std::string>& pronunciations);

    /// Speech frames counted so far.
    std::size_t frames() const { return frames_; }

    /// The transform the utterances learnt prefer. False, with `error`, when there were too
    /// few frames (kMinFrames) or the statistics do not determine a transform.
    bool solve(SpeakerTransform& transform, std::string& error) const;

    /// The acoustic model's files as the fit reads them (defined with the fit).
    struct Model;

private:
    SpeakerTransformFit();

    std::unique_ptr<Model> model_;
    std::vector<double> occupancy_;  ///< per Gaussian (codebook, stream, density)
    std::vector<double> sums_;       ///< per Gaussian and dimension: occupancy-weighted frames
    std::vector<double> squares_;    ///< ... and their squares
    std::size_t frames_ = 0;
};

}  // namespace kelvora
