#include "platform/pocketsphinx/SphinxDecoder.h"

#include "platform/pocketsphinx/PhoneLoop.h"
#include "platform/pocketsphinx/SpeakerTransform.h"
#include "platform/pocketsphinx/SphinxOptions.h"
#include "speech/MicCheck.h"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/fsg_model.h>
#include <sphinxbase/glist.h>
#include <sphinxbase/logmath.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <unordered_set>

namespace kelvora {

namespace {

// The context-independent phones of the CMU set: the words of the garbage loop.
constexpr std::array<const char*, 39> kPhones{
    "AA", "AE", "AH", "AO", "AW", "AY", "B",  "CH", "D", "DH", "EH", "ER", "EY",
    "F",  "G",  "HH", "IH", "IY", "JH", "K",  "L",  "M", "N",  "NG", "OW", "OY",
    "P",  "R",  "S",  "SH", "T",  "TH", "UH", "UW", "V", "W",  "Y",  "Z",  "ZH"};
constexpr const char* kGarbagePrefix = "garbage__";
constexpr const char* kMarkerInfix = "__c";

/// A result that recognised commands: not through the garbage loop, not rejected.
bool isCommand(const DecodedUtterance& heard) {
    return !heard.garbage && !heard.rejected && !heard.properties.empty();
}

/// Frames and acoustic score of one segment of a decoder's path.
struct Segment {
    int first = 0;
    int last = 0;
    std::int32_t ascr = 0;
};

Segment segmentOf(ps_seg_t* seg) {
    Segment segment;
    ps_seg_frames(seg, &segment.first, &segment.last);
    std::int32_t lscr = 0;
    std::int32_t lback = 0;
    ps_seg_prob(seg, &segment.ascr, &lscr, &lback);
    return segment;
}

/// The confidence measure over frames `firstFrame`..`lastFrame`: the grammar decoder's acoustic
/// score there against the phone loop's over the same frames (its phones whose middle lies in
/// them), per frame.
double phoneLoopRatio(const std::vector<Segment>& phones, int firstFrame, int lastFrame,
                      std::int64_t grammarAscr) {
    if (lastFrame < firstFrame) {
        return 0;
    }
    std::int64_t phoneAscr = 0;
    for (const Segment& phone : phones) {
        const int middle = (phone.first + phone.last) / 2;
        if (middle >= firstFrame && middle <= lastFrame) {
            phoneAscr += phone.ascr;
        }
    }
    const int frames = lastFrame - firstFrame + 1;
    return (static_cast<double>(grammarAscr) - static_cast<double>(phoneAscr)) / frames;
}

bool fileReadable(const std::string& path) {
    std::ifstream in(path);
    return in.good();
}

/// A model definition is binary ("BMDF") or text (its first line is the version "0.3").
bool looksLikeModelDefinition(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    in.read(head, 4);
    return in.gcount() == 4 &&
           (std::string_view(head, 4) == "BMDF" || std::string_view(head, 3) == "0.3");
}

/// "next(2)" -> "next"
std::string baseName(const std::string& word) {
    if (!word.empty() && word.back() == ')') {
        if (const auto open = word.rfind('('); open != std::string::npos && open > 0) {
            return word.substr(0, open);
        }
    }
    return word;
}

bool isFiller(const std::string& word) {
    // "(NULL)" is a null arc taken on the best path.
    return word.empty() || word.front() == '<' || word.front() == '[' || word.front() == '+' ||
           word == "(NULL)";
}

/// The cepstral mean saved by saveCepstralMean(): one line of comma-separated numbers. Empty
/// when there is none or the file holds anything else.
std::vector<mfcc_t> readCepstralMean(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) {
        return {};
    }
    std::vector<mfcc_t> mean;
    std::stringstream stream(line);
    std::string item;
    while (std::getline(stream, item, ',')) {
        char* end = nullptr;
        const double value = std::strtod(item.c_str(), &end);
        if (end == item.c_str() || *end != '\0' || !std::isfinite(value)) {
            return {};
        }
        mean.push_back(static_cast<mfcc_t>(value));
    }
    return mean;
}

double distance(const std::vector<mfcc_t>& a, const std::vector<mfcc_t>& b) {
    if (a.size() != b.size()) {
        return 0;
    }
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        squares += d * d;
    }
    return std::sqrt(squares);
}

constexpr const char* kPhoneSearch = "phones";
/// A search for nothing but silence, which the decoders hear background through when only their
/// voice detector and cepstral mean are to learn from it.
constexpr const char* kBackgroundSearch = "background";

constexpr std::size_t kLevelBlock = 160;  // 10 ms, one frame of the front end

/// Level of a block of samples in dBFS, DC offset aside (-120 for digital silence).
float blockLevel(const std::int16_t* samples, std::size_t count) {
    return static_cast<float>(soundLevelDbfs(samples, count));
}

}  // namespace

SphinxDecoder::SphinxDecoder(const PocketSphinxConfig& config)
    : config_(config), pronouncer_([this](const std::string& word) { return lookup(word); }) {}

SphinxDecoder::~SphinxDecoder() {
    saveCepstralMean();
    if (inUtterance_) {
        ps_end_utt(grammarDecoder_);
    }
    phoneLoop_.reset();
    if (phoneDecoder_ != nullptr) {
        ps_free(phoneDecoder_);
    }
    if (grammarDecoder_ != nullptr) {
        ps_free(grammarDecoder_);
    }
}

void dropDecidedCommands(DecodedUtterance& result, const std::vector<std::string>& decided) {
    std::optional<std::size_t> from;
    if (!decided.empty() && result.commandTexts.size() == result.properties.size()) {
        for (std::size_t at = 0; at + decided.size() <= result.commandTexts.size(); ++at) {
            if (std::equal(decided.begin(), decided.end(), result.commandTexts.begin() + at)) {
                from = at;
                break;
            }
        }
    }
    if (!from) {
        result.properties.clear();
        result.commandTexts.clear();
        result.ratios.clear();
        result.weakestWords.clear();
        result.wordHeldTooLong.clear();
        result.text.clear();
        return;
    }
    const std::size_t gone = *from + decided.size();
    std::size_t words = 0;
    for (std::size_t i = 0; i < gone; ++i) {
        const std::string& said = result.commandTexts[i];
        words += static_cast<std::size_t>(std::count(said.begin(), said.end(), ' ')) + 1;
    }
    const auto dropFront = [gone](auto& values) {
        values.erase(values.begin(),
                     values.begin() + static_cast<std::ptrdiff_t>(std::min(gone, values.size())));
    };
    dropFront(result.properties);
    dropFront(result.commandTexts);
    dropFront(result.ratios);
    dropFront(result.weakestWords);
    dropFront(result.wordHeldTooLong);
    std::size_t cut = 0;
    for (; words > 0 && cut < result.text.size(); ++cut) {
        words -= result.text[cut] == ' ' ? 1 : 0;
    }
    result.text.erase(0, words == 0 ? cut : result.text.size());
}

std::unique_ptr<SphinxDecoder> SphinxDecoder::create(
    const PocketSphinxConfig& config, std::string& error,
    std::shared_ptr<const PronouncingDictionary> dictionary) {
    // The library ends the process on some load failures instead of returning: check what it
    // will open first.
    for (const char* part : {"mdef", "means", "variances", "transition_matrices"}) {
        const std::string path = config.acousticModelPath + "/" + part;
        if (!fileReadable(path)) {
            error = "the acoustic model cannot be loaded: " + path + " cannot be read";
            return nullptr;
        }
    }
    if (!looksLikeModelDefinition(config.acousticModelPath + "/mdef")) {
        error = "the acoustic model cannot be loaded: " + config.acousticModelPath +
                "/mdef is not a model definition";
        return nullptr;
    }
    if (!dictionary || dictionary->path() != config.dictionaryPath) {
        dictionary = PronouncingDictionary::load(config.dictionaryPath, error);
        if (!dictionary) {
            return nullptr;
        }
    }

    std::unique_ptr<SphinxDecoder> decoder(new SphinxDecoder(config));
    decoder->dictionary_ = std::move(dictionary);
    decoder->postSpeechFrames_ = std::max(5, config.shortSilenceMs / 10);
    const std::string postSpeech = std::to_string(decoder->postSpeechFrames_);
    SphinxOptions common{
        "-hmm",     config.acousticModelPath, "-logfn", "/dev/null", "-vad_postspeech",
        postSpeech, "-vad_startspeech",       "10"};
    setOptions(common, warpOptions(config.speakerWarp));
    if (!config.speakerTransformPath.empty() &&
        speakerTransformFits(config.speakerTransformPath, config.acousticModelPath)) {
        setOption(common, "-mllr", config.speakerTransformPath);
    }

    SphinxOptions& grammarOptions = decoder->grammarOptions_;
    grammarOptions = common;
    // The decoder starts with no words but its fillers: each grammar adds the words it uses.
    setOptions(grammarOptions, {{"-dict", "/dev/null"},
                                {"-fsgusealtpron", "no"},
                                {"-silprob", std::to_string(config.silenceProbability)}});
    setOptions(grammarOptions, config.decoderOptions);
    cmd_ln_t* grammarConfig = parseOptions(grammarOptions);
    if (grammarConfig == nullptr) {
        error = "the speech engine's settings were refused";
        return nullptr;
    }
    decoder->grammarDecoder_ = ps_init(grammarConfig);
    cmd_ln_free_r(grammarConfig);
    if (decoder->grammarDecoder_ == nullptr) {
        error = "the acoustic model in " + config.acousticModelPath + " or the dictionary " +
                config.dictionaryPath + " cannot be loaded";
        return nullptr;
    }
    const std::vector<mfcc_t> mean = readCepstralMean(config.cepstralMeanPath);
    setCepstralMean(decoder->grammarDecoder_, mean);
    cmd_ln_t* settings = ps_get_config(decoder->grammarDecoder_);
    decoder->startSpeechFrames_ = static_cast<int>(cmd_ln_int32_r(settings, "-vad_startspeech"));
    decoder->postSpeechFrames_ = static_cast<int>(cmd_ln_int32_r(settings, "-vad_postspeech"));

    // The phone loop for confidence: the same front end and voice detector, so both decoders
    // see the same frames. Without it every result has normal confidence.
    if (fileReadable(config.phoneModelPath)) {
        SphinxOptions& phoneOptions = decoder->phoneOptions_;
        phoneOptions = common;
        // Beams narrower than the library's: the loop's best path (all that is read of it) moves
        // little, and far fewer phone ends are carried from frame to frame, each weighed
        // against the phone language model.
        setOptions(
            phoneOptions,
            {{"-allphone_ci", "yes"}, {"-lw", "2.0"}, {"-beam", "1e-20"}, {"-pbeam", "1e-10"}});
        setOptions(phoneOptions, config.phoneDecoderOptions);
        if (cmd_ln_t* phoneConfig = parseOptions(phoneOptions); phoneConfig != nullptr) {
            decoder->phoneDecoder_ = ps_init(phoneConfig);
            cmd_ln_free_r(phoneConfig);
        }
        if (decoder->phoneDecoder_ != nullptr) {
            setCepstralMean(decoder->phoneDecoder_, mean);
        }
        if (decoder->phoneDecoder_ != nullptr &&
            (ps_set_allphone_file(decoder->phoneDecoder_, kPhoneSearch,
                                  config.phoneModelPath.c_str()) < 0 ||
             ps_set_search(decoder->phoneDecoder_, kPhoneSearch) < 0)) {
            ps_free(decoder->phoneDecoder_);
            decoder->phoneDecoder_ = nullptr;
        }
    }
    for (ps_decoder_t* each : {decoder->grammarDecoder_, decoder->phoneDecoder_}) {
        if (each != nullptr) {
            addBackgroundSearch(each, kBackgroundSearch);
        }
    }
    if (decoder->phoneDecoder_ != nullptr) {
        decoder->phoneLoop_ =
            std::make_unique<PhoneLoop>(decoder->phoneDecoder_, kPhoneSearch, kBackgroundSearch);
    }
    decoder->addGarbageWords();
    return decoder;
}

std::string SphinxDecoder::lookup(const std::string& word) const {
    char* phones = ps_lookup_word(grammarDecoder_, word.c_str());
    if (phones == nullptr) {
        return dictionary_ ? dictionary_->phones(word) : std::string{};
    }
    std::string result(phones);
    ckd_free(phones);
    return result;
}

bool SphinxDecoder::place(const std::string& word, const std::string& phones) {
    if (char* known = ps_lookup_word(grammarDecoder_, word.c_str()); known != nullptr) {
        ckd_free(known);
        return true;
    }
    return addWord(word, phones);
}

bool SphinxDecoder::addWord(const std::string& word, const std::string& phones) {
    // No search is rebuilt here: a new grammar search is made right after, and the active one
    // does not use the new words.
    return ps_add_word(grammarDecoder_, word.c_str(), phones.c_str(), FALSE) >= 0;
}

void SphinxDecoder::addGarbageWords() {
    for (const char* phone : kPhones) {
        std::string word = std::string(kGarbagePrefix) + phone;
        if (lookup(word).empty() && !addWord(word, phone)) {
            continue;
        }
        garbageWords_.push_back(std::move(word));
    }
}

const std::vector<std::string>& SphinxDecoder::variantsOf(const std::string& word) {
    auto [it, added] = variants_.try_emplace(word);
    if (!added) {
        return it->second;
    }
    std::vector<std::string>& names = it->second;
    if (const std::string phones = lookup(word); !phones.empty() && place(word, phones)) {
        names.push_back(word);
        // An alternate joins the decoder after its base word, which it is filed under.
        for (int alternate = 2;; ++alternate) {
            std::string name = word + "(" + std::to_string(alternate) + ")";
            const std::string alternatePhones = lookup(name);
            if (alternatePhones.empty() || !place(name, alternatePhones)) {
                break;
            }
            names.push_back(std::move(name));
        }
        return names;
    }
    // A word the dictionary lacks: made-up pronunciation, added under a name the dictionary
    // accepts (parentheses would read as an alternate's number).
    std::string name = word;
    std::replace(name.begin(), name.end(), '(', '_');
    std::replace(name.begin(), name.end(), ')', '_');
    if (const std::string phones = lookup(name);
        name != word && !phones.empty() && place(name, phones)) {
        names.push_back(std::move(name));
        return names;
    }
    const std::string phones = pronouncer_.phonesFor(word);
    if (!phones.empty() && addWord(name, phones)) {
        names.push_back(std::move(name));
    }
    return names;
}

const std::vector<std::string>& SphinxDecoder::markerVariantsOf(const std::string& word,
                                                                const PhraseProperty& property) {
    auto key = std::make_tuple(word, property.Name, property.Id, property.Value);
    auto [it, added] = markers_.try_emplace(std::move(key));
    if (!added) {
        return it->second;
    }
    const std::vector<std::string>& base = variantsOf(word);
    if (base.empty()) {
        return it->second;
    }
    const std::string marker =
        baseName(base.front()) + kMarkerInfix + std::to_string(nextMarkerId_++);
    for (std::size_t i = 0; i < base.size(); ++i) {
        std::string name = i == 0 ? marker : marker + "(" + std::to_string(i + 1) + ")";
        if (addWord(name, lookup(base[i]))) {
            it->second.push_back(std::move(name));
        }
    }
    return it->second;
}

std::string SphinxDecoder::pronunciationOf(const std::string& word) {
    const auto& names = variantsOf(word);
    return names.empty() ? std::string{} : lookup(names.front());
}

bool SphinxDecoder::setGrammar(const GrammarGraph& graph, std::string& error) {
    if (inUtterance_) {
        error = "a grammar can only change between utterances";
        return false;
    }
    if (graph.empty()) {
        grammarUsable_ = false;
        return true;
    }
    logmath_t* logmath = ps_get_logmath(grammarDecoder_);
    const float languageWeight = cmd_ln_float32_r(ps_get_config(grammarDecoder_), "-lw");
    auto logProbability = [&](double probability) {
        return static_cast<int32>(logmath_log(logmath, probability) * languageWeight);
    };

    const std::string name = "commands" + std::to_string(++searchSerial_);
    const int garbageState = graph.stateCount;
    // The phones that garbage after a command's first words must take before the loop.
    const int leastPhones = config_.garbageAfterWordsProbability > 0
                                ? std::max(config_.garbageAfterWordsLeastPhones, 0)
                                : 0;
    const int firstEntryState = garbageState + 1;
    fsg_model_t* fsg =
        fsg_model_init(name.c_str(), logmath, languageWeight, graph.stateCount + 1 + leastPhones);
    fsg->start_state = graph.start;
    fsg->final_state = graph.final;

    std::unordered_map<std::string, int> wordIds;
    std::vector<const std::string*> vocabulary;
    auto wordId = [&](const std::string& word) {
        auto [it, added] = wordIds.try_emplace(word, static_cast<int>(vocabulary.size()));
        if (added) {
            vocabulary.push_back(&it->first);
        }
        return it->second;
    };
    glist_t nulls = nullptr;
    auto addNull = [&](int from, int to, double probability) {
        if (fsg_model_null_trans_add(fsg, from, to, logProbability(probability)) == 1) {
            nulls = glist_add_ptr(nulls, fsg_model_null_trans(fsg, from, to));
        }
    };

    std::unordered_map<std::string, PhraseProperty> markerProperties;
    std::unordered_map<std::string, std::string> wordOfName;
    bool anyWord = false;
    for (const GrammarGraph::Arc& arc : graph.arcs) {
        if (arc.word.empty()) {
            // Back to the start after a command: another command follows.
            const double chain = arc.to == graph.start ? config_.chainProbability : 1.0;
            addNull(arc.from, arc.to, arc.probability * chain);
            continue;
        }
        const std::vector<std::string>& names =
            arc.property >= 0 ? markerVariantsOf(arc.word, graph.properties[arc.property])
                              : variantsOf(arc.word);
        if (arc.property >= 0 && !names.empty()) {
            markerProperties[names.front()] = graph.properties[arc.property];
        }
        for (const std::string& word : names) {
            wordOfName[baseName(word)] = arc.word;
            fsg_model_trans_add(fsg, arc.from, arc.to, logProbability(arc.probability),
                                wordId(word));
            anyWord = true;
        }
    }
    if (!anyWord) {
        // Nothing in the grammar can be said (no pronounceable word).
        glist_free(nulls);
        fsg_model_free(fsg);
        grammarUsable_ = false;
        return true;
    }
    addNull(graph.start, garbageState, config_.garbageProbability);
    if (config_.garbageAfterWordsProbability > 0) {
        std::unordered_set<int> withinCommands;
        for (const GrammarGraph::Arc& arc : graph.arcs) {
            if (!arc.word.empty() && arc.property < 0 && arc.to != graph.final) {
                withinCommands.insert(arc.to);
            }
        }
        const int entry = leastPhones > 0 ? firstEntryState : garbageState;
        for (int state : withinCommands) {
            addNull(state, entry, config_.garbageAfterWordsProbability);
        }
        for (int k = 0; k < leastPhones; ++k) {
            const int from = firstEntryState + k;
            const int to = k + 1 < leastPhones ? from + 1 : garbageState;
            for (const std::string& word : garbageWords_) {
                fsg_model_trans_add(fsg, from, to, logProbability(config_.garbagePhoneProbability),
                                    wordId(word));
            }
        }
    }
    addNull(garbageState, graph.final, 1.0);
    for (const std::string& word : garbageWords_) {
        fsg_model_trans_add(fsg, garbageState, garbageState,
                            logProbability(config_.garbagePhoneProbability), wordId(word));
    }
    nulls = fsg_model_null_trans_closure(fsg, nulls);
    glist_free(nulls);

    fsg->n_word = static_cast<int32>(vocabulary.size());
    fsg->n_word_alloc = fsg->n_word;
    fsg->vocab = static_cast<char**>(ckd_calloc(vocabulary.size(), sizeof(char*)));
    for (std::size_t i = 0; i < vocabulary.size(); ++i) {
        fsg->vocab[i] = ckd_salloc(vocabulary[i]->c_str());
    }

    if (ps_set_fsg(grammarDecoder_, name.c_str(), fsg) < 0) {
        fsg_model_free(fsg);
        error = "the decoder refused the grammar";
        return false;
    }
    // The search keeps its own reference to the grammar.
    if (fsg->refcount > 1) {
        fsg_model_free(fsg);
    }
    if (ps_set_search(grammarDecoder_, name.c_str()) < 0) {
        error = "the decoder could not switch to the new grammar";
        ps_unset_search(grammarDecoder_, name.c_str());
        return false;
    }
    if (!searchName_.empty()) {
        ps_unset_search(grammarDecoder_, searchName_.c_str());
    }
    searchName_ = name;
    grammarUsable_ = true;
    markerProperties_ = std::move(markerProperties);
    wordOfName_ = std::move(wordOfName);
    commands_ = GrammarCommands(graph);
    return true;
}

void SphinxDecoder::prime(const std::int16_t* samples, std::size_t count) {
    if (inUtterance_ || !hasGrammar()) {
        return;
    }
    // The voice detector's noise estimate is what this is for; the cepstral mean must not
    // learn from a stretch that may be all background.
    const CepstralState grammarBefore = cepstralState(grammarDecoder_);
    const CepstralState phoneBefore = phoneState();
    teachBackground(samples, count);
    restoreCepstralState(grammarDecoder_, grammarBefore);
    restorePhoneState(phoneBefore);
    primed_ = true;
}

void SphinxDecoder::startUtterance() {
    if (inUtterance_ || !hasGrammar()) {
        return;
    }
    ps_start_utt(grammarDecoder_);
    if (phoneLoop_) {
        phoneLoop_->start();
    }
    inUtterance_ = true;
    settle_ = Settle::NotTried;
    closeResult_.reset();
    heardInNewRoom_ = false;
    joined_.reset();
    heardSpeech_ = false;
    steadyCommand_ = LastCommand{};
    utteranceAudio_.clear();
    grammarAtStart_ = cepstralState(grammarDecoder_);
    phoneAtStart_ = phoneState();
    meanAtStart_ = grammarAtStart_.mean;
    backgroundBeforeSpeech_ = kNoLevel;
    loudestSinceHeard_ = kNoLevel;
    sustainedLoudest_ = kNoLevel;
    latestLevels_.clear();
    pausedSamples_ = 0;
}

void SphinxDecoder::process(const std::int16_t* samples, std::size_t count) {
    if (!inUtterance_) {
        return;
    }
    ps_process_raw(grammarDecoder_, samples, count, FALSE, FALSE);
    if (phoneLoop_) {
        phoneLoop_->process(samples, count);
    }
    // The audio of the utterance, kept for a second pass (see endUtterance): before speech only
    // as much as the voice detector would hand on from before its start.
    utteranceAudio_.insert(utteranceAudio_.end(), samples, samples + count);
    if (settle_ == Settle::Waiting && ps_get_in_speech(grammarDecoder_) != 0) {
        resumeAfterSettling();
    }
    const bool inSpeechNow = ps_get_in_speech(grammarDecoder_) != 0;
    const float level = count > 0 ? blockLevel(samples, count) : kNoLevel;
    if (!inSpeechNow && count > 0) {
        // What the voice detector takes for background, across utterances.
        quietLevels_.push_back(level);
        if (quietLevels_.size() > kQuietBlocks) {
            quietLevels_.pop_front();
        }
    }
    soundKind_.add(samples, count);
    if (inSpeechNow) {
        if (!heardSpeech_) {
            // The detector reports speech startSpeechFrames after it began.
            speechFirstFrame_ = soundKind_.frames() - startSpeechFrames_;
        }
        speechLastFrame_ = soundKind_.frames() - 1;
    }
    if (decided_ && !heardSpeech_ && !inSpeechNow) {
        decided_->samplesLeft -= std::min(decided_->samplesLeft, count);
        if (decided_->samplesLeft == 0) {
            decided_.reset();
        }
    }
    if (inSpeechNow && !heardSpeech_) {
        if (decided_) {
            joinDecided();
        }
        heardAt_ = utteranceAudio_.size();
        const std::vector<float> quiet(quietLevels_.begin(), quietLevels_.end());
        backgroundBeforeSpeech_ = levelPercentile(quiet, 0.5);
        floorBeforeSpeech_ = levelPercentile(quiet, kFloorShare);
    }
    heardSpeech_ = heardSpeech_ || inSpeechNow;
    if (heardSpeech_) {
        loudestSinceHeard_ = std::max(loudestSinceHeard_, level);
        latestLevels_.push_back(level);
        if (latestLevels_.size() > kSustainBlocks) {
            latestLevels_.pop_front();
        }
        if (latestLevels_.size() == kSustainBlocks) {
            sustainedLoudest_ = std::max(
                sustainedLoudest_, *std::min_element(latestLevels_.begin(), latestLevels_.end()));
        }
        pausedSamples_ =
            sustainedLoudest_ > kNoLevel && level <= sustainedLoudest_ - config_.pauseBelowVoiceDb
                ? pausedSamples_ + count
                : 0;
        const bool follow = config_.endOnCompleteCommand && settle_ != Settle::Waiting;
        const bool keeping = phoneLoop_ && phoneLoop_->keeping();
        if (follow || keeping) {
            LastCommand command = lastCommand();
            if (keeping && command.complete) {
                // A command complete on the path so far: its phones will likely be read. Heard
                // live from now on, the loop has no backlog to catch up when the decision comes.
                phoneLoop_->decoded();
            }
            if (follow) {
                followCompleteCommand(std::move(command));
            }
        }
    }
    if (!heardSpeech_ && utteranceAudio_.size() > kLeadInSamples) {
        utteranceAudio_.erase(utteranceAudio_.begin(),
                              utteranceAudio_.end() - static_cast<std::ptrdiff_t>(kLeadInSamples));
    }
}

bool SphinxDecoder::redecodeIfTheMeanMoved() {
    const CepstralState after = cepstralState(grammarDecoder_);
    lastMeanShift_ = distance(meanAtStart_, after.mean);
    if (!heardSpeech_ || utteranceAudio_.empty() || utteranceAudio_.size() > kMaxRedecodeSamples ||
        distance(meanAtStart_, after.mean) < config_.redecodeMeanShift) {
        return false;
    }
    // The utterance was heard with a cepstral mean far from its own (the first words of a
    // fresh engine, another microphone): hear it again with the mean it has just taught. The
    // second pass must not count its frames into the mean a second time.
    const CepstralState phoneAfter = phoneState();
    ps_start_utt(grammarDecoder_);
    ps_process_raw(grammarDecoder_, utteranceAudio_.data(), utteranceAudio_.size(), FALSE, FALSE);
    ps_end_utt(grammarDecoder_);
    if (phoneLoop_) {
        phoneLoop_->start();
        phoneLoop_->process(utteranceAudio_.data(), utteranceAudio_.size());
        phoneLoop_->end();
    }
    restoreCepstralState(grammarDecoder_, after);
    restorePhoneState(phoneAfter);
    ++redecodes_;
    return true;
}

bool SphinxDecoder::inSpeech() const {
    return inUtterance_ && ps_get_in_speech(grammarDecoder_) != 0;
}

SphinxDecoder::LastCommand SphinxDecoder::lastCommand() const {
    LastCommand command;
    if (!inUtterance_) {
        return command;
    }
    for (ps_seg_t* seg = ps_seg_iter(grammarDecoder_); seg != nullptr; seg = ps_seg_next(seg)) {
        const char* text = ps_seg_word(seg);
        const std::string word = baseName(text != nullptr ? text : "");
        if (isFiller(word)) {
            continue;
        }
        if (command.complete) {
            command.words.clear();
            command.firstFrames.clear();
        }
        int first = 0;
        int last = 0;
        ps_seg_frames(seg, &first, &last);
        command.firstFrames.push_back(first);
        command.complete = markerProperties_.count(word) != 0;
        const auto typed = wordOfName_.find(word);
        command.words.push_back(typed != wordOfName_.end() ? typed->second : word);
    }
    // "next" is a command, but also how "next weapon" begins: wait as in mid-command.
    command.complete = command.complete && !commands_.beginsLongerCommand(command.words);
    return command;
}

bool SphinxDecoder::pathEndsOnCommand() const {
    return lastCommand().complete;
}

int SphinxDecoder::framesSinceCompleteCommand() const {
    if (!inUtterance_ || settle_ == Settle::Waiting || !steadyCommand_.complete) {
        return -1;
    }
    const int steady = ps_get_n_frames(grammarDecoder_) - steadyFromFrame_;
    return std::max(0, std::min(steady, static_cast<int>(pausedSamples_ / kLevelBlock)));
}

void SphinxDecoder::followCompleteCommand(LastCommand command) {
    const int frames = ps_get_n_frames(grammarDecoder_);
    if (!(command == steadyCommand_) || frames < steadyFromFrame_) {
        // A new path, or the utterance heard again from its start.
        steadyCommand_ = std::move(command);
        steadyFromFrame_ = frames;
    }
}

bool SphinxDecoder::settlesOnCommand() {
    if (!inUtterance_ || settle_ != Settle::NotTried || !heardSpeech_) {
        return false;
    }
    ps_end_utt(grammarDecoder_);
    if (phoneLoop_) {
        phoneLoop_->end();
    }
    const bool complete = lastCommand().complete;
    if (!complete && !pathContents().garbage) {
        // The path ends within a command's words, not through the garbage loop: nothing read
        // of it could settle the utterance (see below), and the phone loop need not hear it.
        hearAgainFromStart();
        return false;
    }
    Utterance heard = readResult();
    if ((complete || heard.completedThroughGarbage) && isCommand(heard)) {
        settle_ = Settle::OnCommand;
        return true;
    }
    if (heard.garbage && config_.hearAgainAtDetectorClose) {
        // What the end of the utterance would hear again (with the mean it has just taught, or
        // in a room that got louder as it began) is heard now, and a command found so is
        // decided without waiting; if none is, that hearing stands unless speech comes again.
        const int before = redecodes_ + roomRedecodes_;
        Utterance again = hearAgainWhereNeeded();
        if (redecodes_ + roomRedecodes_ != before) {
            const bool onCommand =
                (lastCommand().complete || again.completedThroughGarbage) && isCommand(again);
            closeResult_ = std::move(again);
            if (onCommand) {
                settle_ = Settle::OnCommand;
                return true;
            }
        }
    }
    if (heard.garbage) {
        // Talk, not (only) commands: silence after it cannot make it one. Until the long
        // silence has passed, the grammar decoder only listens for more speech; the result
        // stands unless there is.
        settledResult_ = std::move(heard);
        grammarSettled_ = cepstralState(grammarDecoder_);
        phoneSettled_ = phoneState();
        // Both decoders, so that their voice detectors stay alike and their frames line up.
        ps_start_utt(grammarDecoder_);
        if (phoneLoop_) {
            phoneLoop_->start();
        }
        settle_ = Settle::Waiting;
        return false;
    }
    // No path into the grammar's end yet, or one too poor to trust: the command's last word may
    // still be ending. The decoders go on as if the utterance had not ended.
    hearAgainFromStart();
    return false;
}

void SphinxDecoder::hearAgainFromStart() {
    // The decoders hear the utterance again from its start and go on listening; its frames
    // count once into the mean.
    restoreCepstralState(grammarDecoder_, grammarAtStart_);
    ps_start_utt(grammarDecoder_);
    ps_process_raw(grammarDecoder_, utteranceAudio_.data(), utteranceAudio_.size(), FALSE, FALSE);
    if (phoneLoop_) {
        phoneLoop_->restore(phoneAtStart_);
        phoneLoop_->start();
        phoneLoop_->process(utteranceAudio_.data(), utteranceAudio_.size());
    }
    steadyCommand_ = LastCommand{};
    settle_ = Settle::Resumed;
    ++settleRedecodes_;
}

void SphinxDecoder::expectMore(std::size_t samples) {
    if (lastEnded_.commandTexts.empty() || samples == 0 ||
        lastEnded_.audio.size() + samples > kMaxRedecodeSamples) {
        return;
    }
    decided_ = std::move(lastEnded_);
    decided_->samplesLeft = samples;
    lastEnded_ = Decided{};
}

void SphinxDecoder::joinDecided() {
    // The decoders hear the decided utterance again, then what has come since; the mean as it
    // was when the decided one began, so that its frames count once.
    Decided decided = std::move(*decided_);
    decided_.reset();
    ps_end_utt(grammarDecoder_);
    restoreCepstralState(grammarDecoder_, decided.grammarAtStart);
    ps_start_utt(grammarDecoder_);
    ps_process_raw(grammarDecoder_, decided.audio.data(), decided.audio.size(), FALSE, FALSE);
    ps_process_raw(grammarDecoder_, utteranceAudio_.data(), utteranceAudio_.size(), FALSE, FALSE);
    if (phoneLoop_) {
        phoneLoop_->end();
        phoneLoop_->restore(decided.phoneAtStart);
        phoneLoop_->start();
        phoneLoop_->process(decided.audio.data(), decided.audio.size());
        phoneLoop_->process(utteranceAudio_.data(), utteranceAudio_.size());
    }
    grammarAtStart_ = decided.grammarAtStart;
    phoneAtStart_ = decided.phoneAtStart;
    utteranceAudio_.insert(utteranceAudio_.begin(), decided.audio.begin(), decided.audio.end());
    decided.audio.clear();
    steadyCommand_ = LastCommand{};
    joined_ = std::move(decided);
    ++joins_;
}

void SphinxDecoder::dropDecided(Utterance& result) const {
    if (!joined_) {
        return;
    }
    const std::size_t heard = result.properties.size();
    dropDecidedCommands(result, joined_->commandTexts);
    // Words heard before the decided commands weigh no more on what follows them.
    if (result.rejected && result.properties.size() < heard) {
        result.rejected = explainsPoorly(result);
    }
    // The decided part was learnt from already.
    result.audio.clear();
    result.pronunciations.clear();
}

void SphinxDecoder::resumeAfterSettling() {
    // Speech again after the pause: the utterance goes on, the new speech with it.
    closeResult_.reset();
    heardInNewRoom_ = false;
    ps_end_utt(grammarDecoder_);
    if (phoneLoop_) {
        phoneLoop_->end();
    }
    hearAgainFromStart();
}

SphinxDecoder::Utterance SphinxDecoder::heardResult() {
    if (closeResult_) {
        return *closeResult_;
    }
    return settle_ == Settle::Waiting ? settledResult_ : readResult();
}

SphinxDecoder::Utterance SphinxDecoder::hearAgainWhereNeeded() {
    if (closeResult_) {
        return *closeResult_;
    }
    Utterance result = redecodeIfTheMeanMoved() ? readResult() : heardResult();
    if (config_.redecodeInLouderRoom && heardSpeech_) {
        // Steady noise that began just before the speech (a fan, music, an engine) opened the
        // voice detector, still set for the quieter room, long before the words: the noise
        // became part of the utterance, and the garbage loop took it all or a command was made
        // of it before the real one. Heard again with the detector set for the new room, the
        // words stand alone, as for a fresh engine. The second hearing stands unless it heard
        // nothing where the first heard a command (a loud voice taken for a louder room).
        if (const LouderRoom room = louderRoom(); room.from != std::string::npos) {
            const bool firstHeard = isCommand(result);
            redecodeInTheNewRoom(room);
            Utterance second = readResult();
            if (!firstHeard || isCommand(second)) {
                result = std::move(second);
                heardInNewRoom_ = true;
            }
        }
    }
    return result;
}

SphinxDecoder::Utterance SphinxDecoder::endUtterance(bool learnFromIt, bool released) {
    Utterance result;
    if (!inUtterance_) {
        return result;
    }
    decided_.reset();
    lastEnded_ = Decided{};
    if (settle_ == Settle::Waiting) {
        // Only the listening after the settled utterance is open; it teaches the mean nothing.
        ps_end_utt(grammarDecoder_);
        if (phoneLoop_) {
            phoneLoop_->end();
        }
        restoreCepstralState(grammarDecoder_, grammarSettled_);
        restorePhoneState(phoneSettled_);
    } else if (settle_ != Settle::OnCommand) {
        ps_end_utt(grammarDecoder_);
        if (phoneLoop_) {
            phoneLoop_->end();
        }
    }
    inUtterance_ = false;
    // Sound that hardly rises above the background before it (the beats of music, the swells
    // of an engine) is not someone speaking to the microphone.
    const bool faint = heardSpeech_ && backgroundBeforeSpeech_ > kNoLevel &&
                       loudestSinceHeard_ - floorBeforeSpeech_ < kLeastRiseDb;
    const SoundKind::Measures sound = heardSpeech_
                                          ? soundKind_.measure(speechFirstFrame_, speechLastFrame_)
                                          : SoundKind::Measures{};
    const bool music =
        config_.rejectMusic && !released && heardSpeech_ && SoundKind::musicLike(sound);
    if (!learnFromIt || faint || music) {
        // Long music or noise would pull the cepstral mean far from the speaker's voice: the
        // next command would be heard with it.
        restoreCepstralState(grammarDecoder_, grammarAtStart_);
        restorePhoneState(phoneAtStart_);
        utteranceAudio_.clear();
        result = heardResult();
        closeResult_.reset();
        acceptLoneSoundAfterCommands(result);
        dropDecided(result);
        result.rejected = result.rejected || ((faint || music) && !result.properties.empty());
        result.sound = sound;
        result.music = music;
        return result;
    }
    result = hearAgainWhereNeeded();
    closeResult_.reset();
    acceptLoneSoundAfterCommands(result);
    result.sound = sound;
    if (isCommand(result)) {
        soundKind_.markSpeech(speechFirstFrame_, speechLastFrame_);
    }
    if (isCommand(result) && !heardInNewRoom_) {
        // What follows soon may be heard together with it (expectMore()). Not an utterance
        // found only by hearing it again in the new room: heard again from its start with the
        // noise before it, it would be lost again, and what follows with it.
        lastEnded_.audio = utteranceAudio_;
        lastEnded_.commandTexts = result.commandTexts;
        lastEnded_.grammarAtStart = grammarAtStart_;
        lastEnded_.phoneAtStart = phoneAtStart_;
    }
    dropDecided(result);
    if (config_.adaptToSpeaker && !joined_) {
        result.audio = std::move(utteranceAudio_);
    } else {
        result.pronunciations.clear();
    }
    utteranceAudio_.clear();
    return result;
}

void SphinxDecoder::acceptLoneSoundAfterCommands(Utterance& result) {
    // Only once the utterance has ended: while it goes on, the sound may begin more speech.
    if (result.garbage && result.loneSoundAfterCommands) {
        result.garbage = false;
        // The speaker fits learn only from words heard as they are pronounced.
        result.pronunciations.clear();
    }
}

SphinxDecoder::LouderRoom SphinxDecoder::louderRoom() const {
    LouderRoom room;
    if (backgroundBeforeSpeech_ <= kNoLevel) {
        return room;
    }
    std::vector<float> levels;
    for (std::size_t at = 0; at + kLevelBlock <= utteranceAudio_.size(); at += kLevelBlock) {
        levels.push_back(blockLevel(utteranceAudio_.data() + at, kLevelBlock));
    }
    const std::size_t heard = std::min(heardAt_ / kLevelBlock, levels.size());
    if (levels.size() - heard < kMinRoomBlocks) {
        return room;
    }
    // The background under the utterance: its quieter blocks from where the detector opened.
    const float background = levelPercentile(
        std::vector<float>(levels.begin() + static_cast<std::ptrdiff_t>(heard), levels.end()),
        kBackgroundShare);
    if (background < backgroundBeforeSpeech_ + kRoomRiseDb) {
        return room;
    }
    // Steady noise holds its level block after block; speech, however long, does not. Without
    // a steady stretch at the new level the utterance was only loud speech.
    std::size_t run = 0;
    std::size_t longest = 0;
    for (const float level : levels) {
        run = std::abs(level - background) <= kSteadyToleranceDb ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    if (longest < kSteadyBlocks) {
        return room;
    }
    room.level = background;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (levels[i] >= background - kRoomToleranceDb) {
            room.from = i * kLevelBlock;
            break;
        }
    }
    // The blocks at the new background level: what the detector learns the room from.
    for (std::size_t i = room.from / kLevelBlock; i < levels.size(); ++i) {
        if (levels[i] <= background + kRoomToleranceDb) {
            const auto first =
                utteranceAudio_.begin() + static_cast<std::ptrdiff_t>(i * kLevelBlock);
            room.background.insert(room.background.end(), first,
                                   first + static_cast<std::ptrdiff_t>(kLevelBlock));
        }
    }
    if (room.background.empty()) {
        room.from = std::string::npos;
    }
    return room;
}

void SphinxDecoder::teachBackground(const std::int16_t* samples, std::size_t count) {
    hearAsBackground(grammarDecoder_, kBackgroundSearch, searchName_.c_str(), samples, count);
    if (phoneLoop_) {
        phoneLoop_->hearBackground(samples, count);
    }
}

void SphinxDecoder::redecodeInTheNewRoom(const LouderRoom& room) {
    const CepstralState grammarAfter = cepstralState(grammarDecoder_);
    const CepstralState phoneAfter = phoneState();
    std::vector<std::int16_t> priming;
    while (priming.size() < kPrimingSamples) {
        priming.insert(priming.end(), room.background.begin(), room.background.end());
    }
    teachBackground(priming.data(), priming.size());
    ps_start_utt(grammarDecoder_);
    ps_process_raw(grammarDecoder_, utteranceAudio_.data() + room.from,
                   utteranceAudio_.size() - room.from, FALSE, FALSE);
    ps_end_utt(grammarDecoder_);
    if (phoneLoop_) {
        phoneLoop_->start();
        phoneLoop_->process(utteranceAudio_.data() + room.from, utteranceAudio_.size() - room.from);
        phoneLoop_->end();
    }
    // The cepstral mean learnt from the first hearing; the second does not count twice.
    restoreCepstralState(grammarDecoder_, grammarAfter);
    restorePhoneState(phoneAfter);
    ++roomRedecodes_;
}

bool SphinxDecoder::explainsPoorly(const Utterance& result) const {
    return !result.properties.empty() &&
           (result.speechRatio < config_.rejectBelow ||
            std::any_of(result.weakestWords.begin(), result.weakestWords.end(),
                        [this](double ratio) {
                            return ratio < config_.rejectBelow - config_.rejectWordMargin;
                        }) ||
            std::find(result.wordHeldTooLong.begin(), result.wordHeldTooLong.end(), true) !=
                result.wordHeldTooLong.end());
}

SphinxDecoder::PathContents SphinxDecoder::pathContents() const {
    PathContents contents;
    for (ps_seg_t* seg = ps_seg_iter(grammarDecoder_); seg != nullptr; seg = ps_seg_next(seg)) {
        const char* text = ps_seg_word(seg);
        const std::string word = baseName(text != nullptr ? text : "");
        if (word.rfind(kGarbagePrefix, 0) == 0) {
            contents.garbage = true;
        } else if (!isFiller(word)) {
            contents.words = true;
        }
    }
    return contents;
}

CepstralState SphinxDecoder::phoneState() {
    return phoneLoop_ ? phoneLoop_->state() : CepstralState{};
}

void SphinxDecoder::restorePhoneState(const CepstralState& state) {
    if (phoneLoop_) {
        phoneLoop_->restore(state);
    }
}

SphinxDecoder::Utterance SphinxDecoder::readResult() {
    Utterance result;
    result.meanShift = lastMeanShift_;
    result.riseDb = backgroundBeforeSpeech_ <= kNoLevel
                        ? 1000.0
                        : static_cast<double>(loudestSinceHeard_ - floorBeforeSpeech_);
    result.frames = ps_get_n_frames(grammarDecoder_);

    std::int32_t score = 0;
    ps_get_hyp(grammarDecoder_, &score);
    result.grammarScore = score;
    int commandStart = -1;
    std::int64_t commandAscr = 0;
    std::vector<Segment> segments;
    int speechFirst = -1;
    int speechLast = -1;
    // The phone loop's phones, to weigh each word of a command against the phones heard in it:
    // decoded only for a path with words on it (the garbage loop alone makes no command).
    std::vector<Segment> phones;
    ps_decoder_t* phoneDecoder =
        phoneLoop_ && pathContents().words ? phoneLoop_->decoded() : nullptr;
    if (phoneDecoder != nullptr) {
        for (ps_seg_t* seg = ps_seg_iter(phoneDecoder); seg != nullptr; seg = ps_seg_next(seg)) {
            phones.push_back(segmentOf(seg));
        }
    }
    const auto wordRatio = [&phones](int first, int last, std::int32_t ascr) {
        // The phones' scores shared out over the frames they overlap the word's.
        double phoneAscr = 0;
        for (const Segment& phone : phones) {
            const int from = std::max(first, phone.first);
            const int to = std::min(last, phone.last);
            if (from <= to) {
                phoneAscr += static_cast<double>(phone.ascr) * (to - from + 1) /
                             (phone.last - phone.first + 1);
            }
        }
        return (static_cast<double>(ascr) - phoneAscr) / (last - first + 1);
    };
    double weakestWord = 0;
    bool anyWord = false;
    // The longest word of the command under way, in frames.
    int longestWordFrames = 0;
    // The words of the command under way, as said.
    std::string commandText;
    const auto reportCommand = [&](PhraseProperty property, int end) {
        const double ratio =
            phoneDecoder == nullptr ? 0 : phoneLoopRatio(phones, commandStart, end, commandAscr);
        property.Confidence = phoneDecoder == nullptr               ? kConfidenceNormal
                              : ratio < config_.confidenceLowBelow  ? kConfidenceLow
                              : ratio >= config_.confidenceHighFrom ? kConfidenceHigh
                                                                    : kConfidenceNormal;
        result.properties.push_back(std::move(property));
        result.commandTexts.push_back(std::move(commandText));
        commandText.clear();
        result.ratios.push_back(ratio);
        result.weakestWords.push_back(anyWord ? weakestWord : 0);
        result.wordHeldTooLong.push_back(longestWordFrames * 10 > config_.longestWordMs);
        longestWordFrames = 0;
        commandStart = -1;
        anyWord = false;
        commandAscr = 0;
    };
    // The words of the command under way (the grammar's own), and the garbage after them.
    std::vector<std::string> commandWords;
    std::vector<std::string> garbageHeard;
    int garbageFirst = -1;
    int garbageLast = -1;
    std::int64_t garbageAscr = 0;
    bool wordAfterGarbage = false;
    for (ps_seg_t* seg = ps_seg_iter(grammarDecoder_); seg != nullptr; seg = ps_seg_next(seg)) {
        const char* text = ps_seg_word(seg);
        const std::string word = baseName(text != nullptr ? text : "");
        const Segment segment = segmentOf(seg);
        const auto [start, end, ascr] = segment;
        result.path += (result.path.empty() ? "" : " ") + word + ':' + std::to_string(start) + '-' +
                       std::to_string(end);
        result.grammarAcoustic += ascr;
        if (!isFiller(word)) {
            if (speechFirst < 0) {
                speechFirst = start;
            }
            speechLast = end;
        }
        segments.push_back(segment);
        if (word.rfind(kGarbagePrefix, 0) == 0) {
            result.garbage = true;
            garbageHeard.push_back(word.substr(std::string_view(kGarbagePrefix).size()));
            garbageFirst = garbageFirst < 0 ? start : garbageFirst;
            garbageLast = end;
            garbageAscr += ascr;
            continue;
        }
        if (isFiller(word)) {
            continue;
        }
        wordAfterGarbage = wordAfterGarbage || !garbageHeard.empty();
        if (commandStart < 0) {
            commandStart = start;
        }
        commandAscr += ascr;
        if (!phones.empty()) {
            const double ratio = wordRatio(start, end, ascr);
            weakestWord = anyWord ? std::min(weakestWord, ratio) : ratio;
            anyWord = true;
        }
        result.pronunciations.push_back(lookup(text));
        longestWordFrames = std::max(longestWordFrames, end - start + 1);
        auto marker = markerProperties_.find(word);
        const std::string spoken =
            marker != markerProperties_.end() ? word.substr(0, word.rfind(kMarkerInfix)) : word;
        result.text += (result.text.empty() ? "" : " ") + spoken;
        commandText += (commandText.empty() ? "" : " ") + spoken;
        if (marker != markerProperties_.end()) {
            reportCommand(marker->second, end);
            commandWords.clear();
        } else {
            const auto known = wordOfName_.find(word);
            commandWords.push_back(known != wordOfName_.end() ? known->second : word);
        }
    }
    if (result.garbage && !wordAfterGarbage && !commandWords.empty()) {
        const auto completed =
            commands_.complete(commandWords, garbageHeard, [this](const std::string& word) {
                std::vector<std::vector<std::string>> spoken;
                for (const std::string& name : variantsOf(word)) {
                    std::istringstream pronounced(lookup(name));
                    spoken.emplace_back(std::istream_iterator<std::string>(pronounced),
                                        std::istream_iterator<std::string>());
                }
                return spoken;
            });
        if (completed) {
            // The command was said with more sound among its words than they hold: reported,
            // its last words' measure taken over all that the garbage loop heard. What the
            // speaker fits learn from is only ever the words as they are pronounced.
            commandAscr += garbageAscr;
            if (!phones.empty()) {
                const double ratio = wordRatio(garbageFirst, garbageLast, garbageAscr);
                weakestWord = anyWord ? std::min(weakestWord, ratio) : ratio;
                anyWord = true;
            }
            for (const std::string& word : completed->rest) {
                result.text += ' ' + word;
                commandText += ' ' + word;
            }
            reportCommand(completed->property, garbageLast);
            result.garbage = false;
            result.completedThroughGarbage = true;
            result.pronunciations.clear();
        }
    } else if (result.garbage && !wordAfterGarbage && commandWords.empty() &&
               garbageHeard.size() == 1 && !result.properties.empty() &&
               result.properties.back().Confidence >= kConfidenceNormal) {
        result.loneSoundAfterCommands = true;
    }
    if (phoneDecoder != nullptr && result.frames > 0) {
        std::int32_t phoneScore = 0;
        ps_get_hyp(phoneDecoder, &phoneScore);
        result.utteranceRatio = (static_cast<double>(score) - phoneScore) / result.frames;
        result.phoneScore = phoneScore;
        for (const Segment& phone : phones) {
            result.phoneAcoustic += phone.ascr;
        }
        if (speechFirst >= 0) {
            std::int64_t grammarSpeech = 0;
            for (const Segment& segment : segments) {
                const int middle = (segment.first + segment.last) / 2;
                if (middle >= speechFirst && middle <= speechLast) {
                    grammarSpeech += segment.ascr;
                }
            }
            result.speechRatio = phoneLoopRatio(phones, speechFirst, speechLast, grammarSpeech);
        }
    }
    // Without the phone loop's measures only a word held too long rejects a command.
    result.rejected = explainsPoorly(result);
    return result;
}

std::vector<double> SphinxDecoder::cepstralMean() const {
    feat_t* features = grammarDecoder_ != nullptr ? ps_get_feat(grammarDecoder_) : nullptr;
    if (features == nullptr || features->cmn_struct == nullptr) {
        return {};
    }
    std::vector<mfcc_t> mean(static_cast<std::size_t>(feat_cepsize(features)));
    cmn_live_get(features->cmn_struct, mean.data());
    return {mean.begin(), mean.end()};
}

void SphinxDecoder::startCepstralMean(const std::vector<double>& mean) {
    const std::vector<mfcc_t> values(mean.begin(), mean.end());
    setCepstralMean(grammarDecoder_, values);
    if (phoneLoop_) {
        phoneLoop_->setMean(values);
    }
}

void SphinxDecoder::takeOverFrom(const SphinxDecoder& previous) {
    startCepstralMean(previous.cepstralMean());
    // Without them the first blocks this decoder hears would be all its background: between
    // two commands of a chain, the start of the next words before the detector reports them.
    quietLevels_ = previous.quietLevels_;
}

void SphinxDecoder::saveCepstralMean() const {
    if (config_.cepstralMeanPath.empty()) {
        return;
    }
    const std::vector<double> mean = cepstralMean();
    if (mean.empty()) {
        return;
    }
    std::ostringstream line;
    line.precision(3);
    line << std::fixed;
    for (std::size_t i = 0; i < mean.size(); ++i) {
        line << (i == 0 ? "" : ",") << mean[i];
    }
    line << '\n';
    writeStateFile(config_.cepstralMeanPath, line.str());
}

}  // namespace kelvora
