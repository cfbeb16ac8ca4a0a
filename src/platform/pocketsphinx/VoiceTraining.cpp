#include "platform/pocketsphinx/VoiceTraining.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>

#include "platform/pocketsphinx/SpeakerFit.h"
#include "platform/pocketsphinx/SphinxDecoder.h"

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
        if (words.empty()) {
            continue;
        }
        graph.properties.push_back(
            {prompts[k], 0, static_cast<std::int32_t>(k + 1), kConfidenceNormal});
        int from = graph.start;
        for (std::size_t w = 0; w < words.size(); ++w) {
            const bool last = w + 1 == words.size();
            const int to = last ? graph.final : graph.stateCount++;
            graph.arcs.push_back({from, to, words[w], 1.0f,
                                  last ? static_cast<int>(graph.properties.size() - 1) : -1});
            from = to;
        }
    }
    return graph;
}

std::unique_ptr<SphinxDecoder> decoderFor(const PocketSphinxConfig& config, double warp,
                                          const GrammarGraph& graph, std::string& error) {
    PocketSphinxConfig withWarp = config;
    withWarp.speakerWarp = warp;
    withWarp.adaptToSpeaker = true;  // the decoded utterance keeps its pronunciations
    auto decoder = SphinxDecoder::create(withWarp, error);
    if (decoder && !decoder->setGrammar(graph, error)) {
        decoder.reset();
    }
    return decoder;
}

/// The prompt number recognised in `audio` (0 when none or more than one).
int recognise(SphinxDecoder& decoder, const std::vector<std::int16_t>& audio) {
    if (!decoder.primed()) {
        decoder.prime(audio.data(), std::min(audio.size(), SphinxDecoder::kPrimingSamples));
    }
    decoder.startUtterance();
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
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
        return data;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return std::string(home) + "/.local/share";
    }
    return {};
}

}  // namespace

VoiceTrainingResult trainVoice(const PocketSphinxConfig& config,
                               const std::vector<VoiceRecording>& recordings) {
    VoiceTrainingResult result;
    result.warpBefore = result.warpFitted = result.warpKept = config.speakerWarp;
    if (recordings.size() < kMinVoiceRecordings) {
        result.error = "at least " + std::to_string(kMinVoiceRecordings) +
                       " recordings are needed, there are " + std::to_string(recordings.size());
        return result;
    }
    std::vector<std::string> prompts;
    std::map<std::string, int> numberOf;
    for (const VoiceRecording& recording : recordings) {
        if (numberOf.emplace(recording.text, static_cast<int>(prompts.size()) + 1).second) {
            prompts.push_back(recording.text);
        }
    }
    const GrammarGraph graph = promptGrammar(prompts);
    auto before = decoderFor(config, config.speakerWarp, graph, result.error);
    if (!before) {
        return result;
    }
    auto fit = SpeakerFit::create(config, result.error);
    if (!fit) {
        return result;
    }
    std::vector<const VoiceRecording*> heldBack;
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        const VoiceRecording& recording = recordings[i];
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
    }
    result.heldBack = static_cast<int>(heldBack.size());
    for (const VoiceRecording* recording : heldBack) {
        result.rightBefore += recognise(*before, recording->audio) == numberOf[recording->text];
    }
    result.warpFitted = fit->preferredWarp(config.speakerWarp);
    result.rightAfter = result.rightBefore;
    if (result.warpFitted != config.speakerWarp) {
        auto after = decoderFor(config, result.warpFitted, graph, result.error);
        if (!after) {
            return result;
        }
        result.rightAfter = 0;
        for (const VoiceRecording* recording : heldBack) {
            result.rightAfter += recognise(*after, recording->audio) == numberOf[recording->text];
        }
    }
    result.warpKept =
        result.rightAfter >= result.rightBefore ? result.warpFitted : config.speakerWarp;
    result.trained = true;
    return result;
}

std::string defaultVoiceProfilePath() {
    const std::string base = dataHome();
    return base.empty() ? std::string() : base + "/kelvora/voice";
}

bool writeVoiceProfile(const std::string& folder, const std::vector<VoiceRecording>& recordings,
                       const VoiceTrainingResult& result, std::string& error) {
    std::error_code failed;
    const fs::path target(folder);
    fs::create_directories(target.parent_path(), failed);
    const fs::path fresh = target.string() + ".new";
    const fs::path old = target.string() + ".old";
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
            std::ofstream audio(fresh / ("prompt-" + std::to_string(i + 1) + ".raw"),
                                std::ios::binary);
            audio.write(reinterpret_cast<const char*>(recordings[i].audio.data()),
                        static_cast<std::streamsize>(recordings[i].audio.size() * 2));
            written = written && audio.good();
        }
        std::ofstream profile(fresh / "profile.txt");
        profile.imbue(std::locale::classic());
        profile << "warp " << result.warpKept << '\n'
                << "held-back " << result.heldBack << '\n'
                << "right-before " << result.rightBefore << '\n'
                << "right-after " << result.rightAfter << '\n';
        written = written && texts.good() && profile.good();
    }
    if (!written) {
        error = "cannot write the voice profile in " + fresh.string();
        fs::remove_all(fresh, failed);
        return false;
    }
    // The old profile goes only once the new one is whole.
    fs::remove_all(old, failed);
    if (fs::exists(target)) {
        fs::rename(target, old, failed);
        if (failed) {
            error = "cannot replace " + target.string() + ": " + failed.message();
            fs::remove_all(fresh, failed);
            return false;
        }
    }
    fs::rename(fresh, target, failed);
    if (failed) {
        error = "cannot put the voice profile in place: " + failed.message();
        fs::rename(old, target, failed);
        return false;
    }
    fs::remove_all(old, failed);
    return true;
}

std::vector<VoiceRecording> readVoiceRecordings(const std::string& folder) {
    std::vector<VoiceRecording> recordings;
    std::ifstream texts(fs::path(folder) / "prompts.txt");
    std::string line;
    for (int i = 1; std::getline(texts, line); ++i) {
        std::ifstream audio(fs::path(folder) / ("prompt-" + std::to_string(i) + ".raw"),
                            std::ios::binary);
        if (!audio) {
            return {};
        }
        const std::string bytes((std::istreambuf_iterator<char>(audio)),
                                std::istreambuf_iterator<char>());
        VoiceRecording recording{line, std::vector<std::int16_t>(bytes.size() / 2)};
        std::memcpy(recording.audio.data(), bytes.data(), recording.audio.size() * 2);
        recordings.push_back(std::move(recording));
    }
    return recordings;
}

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
