/*
 * Fits a frequency warp and then an acoustic transform to one speaker's recordings, and keeps each
 * only if it does at least as well on recordings left out of the fitting. The warp is settled
 * first, because the transform is fitted to speech heard through it. Candidates are judged by
 * decoding against a grammar made of the prompts themselves. The rest stores the outcome with its
 * recordings in a profile folder, reads both back and removes them; writer and readers depend on
 * the same file names and line order.
 */
#include "platform/pocketsphinx/VoiceTraining.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/pocketsphinx/SpeakerFit.h"
#include "platform/pocketsphinx/SphinxDecoder.h"
#include "platform/pocketsphinx/TemporaryFile.h"

namespace kelvora {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = 160;

/// All prompts as commands: one chain of word arcs each from the start to the final state, its
/// last word carrying the prompt's number (1-based).
GrammarGraph promptGrammar(const std::vector<std::string>& prompts) {
    GrammarGraph graph;
    graph.start = 0;
    graph.final = 1;
    graph.stateCount = 2;
    for (std::size_t k = 0; k < prompts.size(); ++k) {
        std::vector<std::string> words;
        std::istringstream in(prompts[k]);
        for (std::string word; in >> word;) {
            words.push_back(word);
        }
        // A blank prompt adds no arcs, but its number is still used up, so later prompts keep
        // theirs.
        if (words.empty()) {
            continue;
        }
        // Blank prompts make the property index differ from the prompt number; the number
        // therefore travels in Value. Counting from 1 leaves 0 free for "not recognised".
        graph.properties.push_back(
            {prompts[k], 0, static_cast<std::int32_t>(k + 1), kConfidenceNormal});
        int from = graph.start;
        for (std::size_t w = 0; w < words.size(); ++w) {
            const bool last = w + 1 == words.size();
            // The first prompt "open file" gives the arcs 0 to 2 for "open" and 2 to 1 for "file".
            // A one-word prompt runs straight from start to final.
            const int to = last ? graph.final : graph.stateCount++;
            graph.arcs.push_back({from, to, words[w], 1.0f,
                                  last ? static_cast<int>(graph.properties.size() - 1) : -1});
            from = to;
        }
    }
    return graph;
}

// Null if the decoder cannot be made or does not take the grammar. Only the warp, the transform
// and the adaptation flag differ from `config`.
std::unique_ptr<SphinxDecoder> decoderFor(const PocketSphinxConfig& config, double warp,
                                          const std::string& transformPath,
                                          const GrammarGraph& graph, std::string& error) {
    PocketSphinxConfig adapted = config;
    adapted.speakerWarp = warp;
    adapted.speakerTransformPath = transformPath;
    adapted.adaptToSpeaker = true;  // the decoded utterance keeps its pronunciations
    auto decoder = SphinxDecoder::create(adapted, error);
    if (decoder && !decoder->setGrammar(graph, error)) {
        decoder.reset();
    }
    return decoder;
}

/// The prompt number recognised in `audio` (0 when none or more than one).
int recognise(SphinxDecoder& decoder, const std::vector<std::int16_t>& audio) {
    // An unprimed decoder first gets the opening of this recording, which is then decoded in full
    // from its start.
    if (!decoder.primed()) {
        decoder.prime(audio.data(), std::min(audio.size(), SphinxDecoder::kPrimingSamples));
    }
    decoder.startUtterance();
    // 400 samples go in as blocks of 160, 160 and 80.
    for (std::size_t at = 0; at < audio.size(); at += kBlock) {
        decoder.process(audio.data() + at, std::min(kBlock, audio.size() - at));
    }
    const DecodedUtterance heard = decoder.endUtterance();
    if (heard.rejected || heard.garbage || heard.properties.size() != 1) {
        return 0;
    }
    return heard.properties.front().Value;
}

std::string dataHome() {
    // Only an absolute path counts, as the XDG rules ask; a relative one is ignored like an unset
    // one. Without a usable HOME either, the result is empty.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
        return data;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return std::string(home) + "/.local/share";
    }
    return {};
}

}  // namespace

// `trained` is set once a warp has been chosen. Failures before that are told in `error`; later
// ones concern the transform only, go to `transformNote` and leave the chosen warp standing.
VoiceTrainingResult trainVoice(const PocketSphinxConfig& config,
                               const std::vector<VoiceRecording>& recordings) {
    VoiceTrainingResult result;
    // An early return thus reports the warp unchanged.
    result.warpBefore = result.warpFitted = result.warpKept = config.speakerWarp;
    if (recordings.size() < kMinVoiceRecordings) {
        result.error = "at least " + std::to_string(kMinVoiceRecordings) +
                       " recordings are needed, there are " + std::to_string(recordings.size());
        return result;
    }
    std::vector<std::string> prompts;
    std::map<std::string, int> numberOf;
    for (const VoiceRecording& recording : recordings) {
        // Numbers each distinct text by its first appearance, in step with promptGrammar(). For
        // the texts "a", "b", "a" the third recording expects number 1; two equal chains would
        // leave it open which one is recognised.
        if (numberOf.emplace(recording.text, static_cast<int>(prompts.size()) + 1).second) {
            prompts.push_back(recording.text);
        }
    }
    const GrammarGraph graph = promptGrammar(prompts);
    // The transform in use, if any: what the training measures "before" with. Everything
    // fitted here is measured without it, as the new profile replaces it.
    const std::string transformInUse =
        !config.speakerTransformPath.empty() &&
                speakerTransformFits(config.speakerTransformPath, config.acousticModelPath)
            ? config.speakerTransformPath
            : std::string();
    // This decoder also supplies the pronunciations for the fitting, so it is needed even before
    // anything is measured.
    auto before = decoderFor(config, config.speakerWarp, transformInUse, graph, result.error);
    if (!before) {
        return result;
    }
    auto fit = SpeakerFit::create(config, result.error);
    if (!fit) {
        return result;
    }
    std::vector<const VoiceRecording*> heldBack;
    std::vector<std::pair<const VoiceRecording*, std::vector<std::string>>> learnt;
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        const VoiceRecording& recording = recordings[i];
        // Every fourth recording, starting with the second, is held back: of eight, those at index
        // 1 and 5 are tested and the other six learnt from.
        if (i % 4 == 1) {
            heldBack.push_back(&recording);
            continue;
        }
        std::vector<std::string> phones;
        std::istringstream words(recording.text);
        for (std::string word; words >> word;) {
            phones.push_back(before->pronunciationOf(word));
        }
        fit->learn(recording.audio, phones);
        // The phones are kept for the transform, which learns from the same recordings once the
        // warp is known. The pointers refer to the caller's `recordings`.
        learnt.emplace_back(&recording, std::move(phones));
    }
    result.heldBack = static_cast<int>(heldBack.size());

    // Held-back recordings recognised right with a warp and a transform (-1: no decoder).
    struct Measured {
        double warp;
        std::string transform;
        int right;
    };
    std::vector<Measured> measured;
    // Counts the held-back recordings recognised right, remembering each result so that a
    // combination asked for twice is decoded once. Without a decoder passed in, it makes one for
    // the call. The warps compared are copies of the same values, so exact equality is enough.
    const auto rightWith = [&](double warp, const std::string& transformPath,
                               SphinxDecoder* decoder) {
        for (const Measured& m : measured) {
            if (m.warp == warp && m.transform == transformPath) {
                return m.right;
            }
        }
        std::unique_ptr<SphinxDecoder> made;
        if (decoder == nullptr) {
            made = decoderFor(config, warp, transformPath, graph, result.error);
            decoder = made.get();
        }
        int right = -1;
        if (decoder != nullptr) {
            right = 0;
            for (const VoiceRecording* recording : heldBack) {
                // The comparison adds 1 for a right answer and 0 otherwise.
                right += recognise(*decoder, recording->audio) == numberOf[recording->text];
            }
        }
        measured.push_back({warp, transformPath, right});
        return right;
    };

    result.rightBefore = rightWith(config.speakerWarp, transformInUse, before.get());
    result.warpFitted = fit->preferredWarp(config.speakerWarp);
    // An empty transform path: the new warp is judged on its own, even if a transform was in use
    // before.
    result.rightAfter = rightWith(result.warpFitted, {}, nullptr);
    if (result.rightAfter < 0) {
        return result;
    }
    // A tie goes to the fitted warp: 5 right before and 5 after keeps it, 6 before and 5 after
    // returns to the configured one.
    result.warpKept =
        result.rightAfter >= result.rightBefore ? result.warpFitted : config.speakerWarp;
    result.trained = true;
    // Compares warps, not counts. If the fitted warp equals the configured one, the count measured
    // without a transform is reported.
    result.rightKept =
        result.warpKept == result.warpFitted ? result.rightAfter : result.rightBefore;

    // The acoustic model adapted to the speaker heard through the warp kept.
    PocketSphinxConfig warped = config;
    warped.speakerWarp = result.warpKept;
    // Kept apart from `result.error`, since the training has already succeeded with the warp.
    std::string error;
    auto transformFit = SpeakerTransformFit::create(warped, error);
    if (transformFit) {
        for (const auto& [recording, phones] : learnt) {
            transformFit->learn(recording->audio, phones);
        }
        result.transformFitted = transformFit->solve(result.transform, error);
    }
    if (!result.transformFitted) {
        result.transformNote = "the acoustic model was not adapted: " + error;
        return result;
    }
    // Decoders take a transform by its path, so the candidate has to be on disk to be tried. The
    // file goes when this function returns, after both measurements.
    const TemporaryFile candidate("kelvora-transform-");
    if (candidate.path().empty() || !writeSpeakerTransform(candidate.path(), result.transform)) {
        result.transformNote = "the acoustic model was not adapted: no temporary file to try it";
        return result;
    }
    // Often answered from memory: if the fitted warp was kept, this is the same combination as
    // `rightAfter`.
    result.rightWithoutTransform = rightWith(result.warpKept, {}, nullptr);
    result.rightWithTransform = rightWith(result.warpKept, candidate.path(), nullptr);
    if (result.rightWithoutTransform < 0 || result.rightWithTransform < 0) {
        // The message moves into the note, so that `error` stays empty for a training that did
        // yield a warp.
        result.transformNote = "the acoustic model was not adapted: " + result.error;
        result.error.clear();
        return result;
    }
    // Here too a tie favours what was newly fitted.
    result.transformKept = result.rightWithTransform >= result.rightWithoutTransform;
    result.rightKept =
        result.transformKept ? result.rightWithTransform : result.rightWithoutTransform;
    if (!result.transformKept) {
        result.transformNote = "the adapted acoustic model recognised fewer held-back prompts";
    }
    return result;
}

std::string voiceProfileTransformPath(const std::string& folder) {
    return folder.empty() ? std::string() : folder + "/speaker-transform";
}

std::string defaultVoiceProfilePath() {
    const std::string base = dataHome();
    return base.empty() ? std::string() : base + "/kelvora/voice";
}

// Writes everything into a sibling folder ending in ".new", then swaps it in by renaming: the
// present profile moves to ".old", the new one takes its place, and ".old" is deleted. Until the
// swap, the present profile stays as it was.
bool writeVoiceProfile(const std::string& folder, const std::vector<VoiceRecording>& recordings,
                       const VoiceTrainingResult& result, std::string& error) {
    std::error_code failed;
    const fs::path target(folder);
    fs::create_directories(target.parent_path(), failed);
    const fs::path fresh = target.string() + ".new";
    const fs::path old = target.string() + ".old";
    // A leftover from an interrupted write must go first: create_directories() returns false for a
    // folder that already exists, which would count as a failure below.
    fs::remove_all(fresh, failed);
    if (!fs::create_directories(fresh, failed)) {
        error = "cannot make " + fresh.string() + ": " + failed.message();
        return false;
    }
    bool written = true;
    {
        std::ofstream texts(fresh / "prompts.txt");
        for (std::size_t i = 0; i < recordings.size(); ++i) {
            texts << recordings[i].text << '\n';
            // File n belongs to line n of prompts.txt; readVoiceRecordings() pairs them by that
            // number. Samples are written as they lie in memory, two bytes each.
            std::ofstream audio(fresh / ("prompt-" + std::to_string(i + 1) + ".raw"),
                                std::ios::binary);
            audio.write(reinterpret_cast<const char*>(recordings[i].audio.data()),
                        static_cast<std::streamsize>(recordings[i].audio.size() * 2));
            written = written && audio.good();
        }
        std::ofstream profile(fresh / "profile.txt");
        // Keeps the decimal point a "." whatever the global locale; the reader does the same.
        profile.imbue(std::locale::classic());
        // The warp must stay the first entry, as readVoiceProfileWarp() looks no further.
        profile << "warp " << result.warpKept << '\n'
                << "held-back " << result.heldBack << '\n'
                << "right-before " << result.rightBefore << '\n'
                << "right-after " << result.rightAfter << '\n'
                << "transform " << (result.transformKept ? "kept" : "none") << '\n'
                << "right-without-transform " << result.rightWithoutTransform << '\n'
                << "right-with-transform " << result.rightWithTransform << '\n';
        written = written && texts.good() && profile.good();
    }
    // The transform file is written only for a transform that was kept.
    if (written && result.transformKept) {
        written =
            writeSpeakerTransform(voiceProfileTransformPath(fresh.string()), result.transform);
    }
    if (!written) {
        error = "cannot write the voice profile in " + fresh.string();
        fs::remove_all(fresh, failed);
        return false;
    }
    // The old profile goes only once the new one is whole.
    fs::remove_all(old, failed);
    // A first profile has nothing to move aside.
    if (fs::exists(target)) {
        fs::rename(target, old, failed);
        if (failed) {
            // The message is put together before the clean-up, which overwrites `failed`.
            error = "cannot replace " + target.string() + ": " + failed.message();
            fs::remove_all(fresh, failed);
            return false;
        }
    }
    fs::rename(fresh, target, failed);
    if (failed) {
        error = "cannot put the voice profile in place: " + failed.message();
        // Puts the previous profile back. If there was none, this rename fails too and changes
        // nothing.
        fs::rename(old, target, failed);
        return false;
    }
    fs::remove_all(old, failed);
    return true;
}

// A missing or empty prompts.txt gives an empty list.
std::vector<VoiceRecording> readVoiceRecordings(const std::string& folder) {
    std::vector<VoiceRecording> recordings;
    std::ifstream texts(fs::path(folder) / "prompts.txt");
    std::string line;
    for (int i = 1; std::getline(texts, line); ++i) {
        std::ifstream audio(fs::path(folder) / ("prompt-" + std::to_string(i) + ".raw"),
                            std::ios::binary);
        if (!audio) {
            // One missing recording voids the whole set; no partial list is returned.
            return {};
        }
        const std::string bytes((std::istreambuf_iterator<char>(audio)),
                                std::istreambuf_iterator<char>());
        // An odd last byte is dropped: 5 bytes give 2 samples, and 4 bytes are copied.
        VoiceRecording recording{line, std::vector<std::int16_t>(bytes.size() / 2)};
        std::memcpy(recording.audio.data(), bytes.data(), recording.audio.size() * 2);
        recordings.push_back(std::move(recording));
    }
    return recordings;
}

// Returns 0 for "no usable warp": no file, another first key, or a value outside 0.5 to 2, both
// ends allowed.
double readVoiceProfileWarp(const std::string& folder) {
    std::ifstream profile(fs::path(folder) / "profile.txt");
    profile.imbue(std::locale::classic());
    std::string key;
    double warp = 0;
    if (!(profile >> key >> warp) || key != "warp" || warp < 0.5 || warp > 2) {
        return 0;
    }
    return warp;
}

bool forgetVoice(const std::string& folder, const std::string& warpPath, std::string& error) {
    std::error_code failed;
    // The ".new" and ".old" folders of an interrupted write may hold recordings as well. A path
    // that does not exist is no error for remove_all(), but the first real failure stops the loop
    // and leaves the later paths in place.
    for (const std::string& path : {folder, folder + ".new", folder + ".old", warpPath}) {
        if (!path.empty()) {
            fs::remove_all(path, failed);
            if (failed) {
                error = "cannot remove " + path + ": " + failed.message();
                return false;
            }
        }
    }
    return true;
}

}  // namespace kelvora
