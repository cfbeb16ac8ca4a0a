// Recognition benchmark of the PocketSphinx backend on the corpus of scripts/make-speech-corpus:
// accuracy, false accepts, latency, decoding cost and memory, then the grammar build times
// (Google Benchmark). scripts/bench-speech builds and runs it.
//
//   bench_speech --corpus DIR [--corpus-only] [--calibrate] [--reject R] [--no-adaptation]
//                [--mode always-on|push-to-talk] [--no-music-check] [benchmark options]
//   bench_speech --corpus DIR --soak FILE [--soak FILE ...] [--soak-seconds S]
//                (long listening: the files looped for S seconds, default an hour; memory
//                and what was recognised; scripts/bench-speech-soak)
//
// It prints one table: commands recognised by condition (clean, 20 / 15 / 10 dB SNR in the
// session streams, the older corpora's noisy room), chains, out-of-grammar speech and noise
// accepted, latency, listening cost and peak memory, for always-on and push-to-talk, then
// figures by kind of noise and by voice. --mode hears the corpus in one mode only, so that the
// peak memory is that of one listening engine. --no-music-check hears music-like sound as any
// other (for comparison with the engine's music check).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Dispatcher.h"
#include "platform/pocketsphinx/FileAudioSource.h"
#include "platform/pocketsphinx/MixtureScoring.h"
#include "platform/pocketsphinx/NgramScoreMemory.h"
#include "platform/pocketsphinx/PocketSphinxEngine.h"
#include "platform/pocketsphinx/SmallBlockPool.h"
#include "platform/pocketsphinx/SphinxDecoder.h"

namespace {

using namespace kelvora;
using EndOfAudio = PocketSphinxRecoContext::EndOfAudio;

// A queue that other threads may post to and one thread empties. The engine's callbacks thus run
// on the thread that waits in runUntil, in the order they were posted, and the code around the
// wait needs no locks for what they write.
class LoopDispatcher : public Dispatcher {
public:
    void post(std::function<void()> task) override {
        {
            // The lock ends with this block, before the notification, so the woken thread does not
            // run straight into a mutex that is still held.
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_all();
    }
    // The flag is a plain bool read without the lock, so it has to be set by a task that this loop
    // runs itself. Set from another thread, it would be a data race, and the loop could go on
    // sleeping on an empty queue.
    void runUntil(const bool& done) {
        while (!done) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                // The condition covers both a wake-up without a task and a task that was posted
                // before the wait began.
                ready_.wait(lock, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // The task runs with the mutex released, so it may post further tasks without blocking
            // itself.
            task();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
};

// Keeps copies of the results until someone clears them. Run::decode and soak empty the list
// before each piece of audio, so what is in it afterwards belongs to that piece alone.
class Collector : public RecoContextEvents {
public:
    void PhraseStart(std::int32_t, std::int64_t) override {}
    void Interference(std::int32_t, std::int64_t, int) override { interference = true; }
    void Recognition(std::int32_t, std::int64_t, int, const RecognitionResult& result) override {
        results.push_back(result);
    }
    std::vector<RecognitionResult> results;
    bool interference = false;
};

/// The recogniser's grammar shape: see cls_speech.
void loadCommands(SpeechGrammar& grammar, SpeechRule& rule,
                  const std::vector<std::string>& commands) {
    // Clearing first makes a second call replace the list instead of adding to it; the build
    // benchmarks call this again and again on the same rule.
    rule.Clear();
    SpeechRuleState& chain = rule.AddState();
    // After a command the chain state can be left through the whole rule again, through an empty
    // word that ends the phrase, or through another command that leads back here. This is what
    // lets several commands said in a row make one phrase.
    chain.AddRuleTransition(nullptr, rule, "", 0, 0, 1.0f);
    chain.AddWordTransition(nullptr, "", " ", SPWT_LEXICAL, "", 0, 0, 1.0f);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // Values count from 1 in list order, so the first command reports 1. The manifest's
        // expected numbers are compared with these directly and have to count the lines of
        // commands.txt the same way; blank lines take no number, as readLines drops them.
        const auto value = static_cast<std::int32_t>(i + 1);
        rule.InitialState().AddWordTransition(&chain, commands[i], " ", SPWT_LEXICAL, commands[i],
                                              0, value, 1.0f);
        chain.AddWordTransition(&chain, commands[i], " ", SPWT_LEXICAL, commands[i], 0, value,
                                1.0f);
    }
    // The order matters: all transitions are in place before the commit, and the rule is activated
    // by the name it was given in Run::start. Callers follow with waitForGrammar before they
    // decode or stop the clock.
    grammar.CommitRules();
    grammar.CmdSetRuleState("CommandRule", SpeechRuleStateValue::Active);
}

// One row of the manifest. A negative speechEndMs means that no end of speech is known, and
// push-to-talk then hears the clip uncut.
struct Clip {
    std::string file;
    std::string kind;
    std::vector<int> expected;
    std::int64_t speechEndMs = -1;
    std::string room;
    std::string voice;
    std::string noise;  ///< what the room's noise was, where the manifest says
};

// What one clip gave in one mode. The values and confidences are filled in step, so the same index
// in both is the same command. The two times stay at -1 when nothing was recognised.
struct Outcome {
    std::vector<int> values;
    std::vector<int> confidences;
    std::vector<double> ratios;
    std::vector<double> utteranceRatios;
    std::string paths;  ///< the decoder's best path of each utterance
    /// Per utterance: values, garbage, frames, scores and path, tab-separated (--dump).
    std::vector<std::string> records;
    std::int64_t decidedMs = -1;
    std::int64_t speechEndMs = -1;
    bool interference = false;
};

// Takes the list by value, so sorting leaves the caller's order alone. The nearest entry is chosen
// without interpolation: for 100 values and p = 0.95 the position is 0.95 * 99 + 0.5 = 94.55, so
// index 94. An empty list gives 0, which the tables then show as a figure of 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

std::string corpusFolder;
bool calibrate = false;
bool corpusOnly = false;  ///< the corpus table only, no grammar build times
std::string dumpPath;     ///< where each utterance's scores go, for offline analysis
// Must be at least 1, which main enforces: evaluateCorpus steps through the manifest by this
// number, and a step of 0 would never reach the end.
std::size_t every = 1;    ///< decode every n-th clip only (quick tuning runs)
std::string onlyMode;     ///< "always-on" or "push-to-talk": one engine only (its peak memory)
// Passed to an engine when its Run is constructed, so main has to finish reading the options
// before the first Run exists.
PocketSphinxConfig benchConfig;

// One engine with its context, grammar and the buffers its callbacks fill. Members are built in
// the order they are declared, so ui has to stay above engine, whose constructor takes it. The
// probe captures the address of the Run, which must therefore stay in one place; the mutex already
// rules out copying and moving.
struct Run {
    LoopDispatcher ui;
    // The source factory gives nothing back because no microphone is used here: the audio comes in
    // through decodeSource.
    PocketSphinxEngine engine{benchConfig, ui, [] { return std::unique_ptr<AudioSource>(); }};
    std::unique_ptr<PocketSphinxRecoContext> context;
    Collector sink;
    SpeechGrammar* grammar = nullptr;
    SpeechRule* rule = nullptr;
    std::vector<double> pendingRatios;
    std::vector<double> pendingUtteranceRatios;
    std::string pendingPaths;
    std::vector<std::string> pendingRecords;
    std::mutex probeMutex;

    // On failure the grammar and rule pointers stay null, so loadCommands may only follow a start
    // that returned true. The error text comes from createContext.
    bool start(std::string& error) {
        context = engine.createContext(error);
        if (!context) {
            return false;
        }
        context->SetEventSink(&sink);
        context->setMeasureProbe([this](const RecognitionResult& result,
                                        const DecodedUtterance& heard) {
            std::lock_guard lock(probeMutex);
            // Garbage utterances are left out of the confidence measures, so that the calibration
            // figures describe only speech taken for commands. Their path and their record are
            // still kept below.
            if (!heard.garbage) {
                pendingRatios.insert(pendingRatios.end(), heard.ratios.begin(), heard.ratios.end());
                pendingUtteranceRatios.push_back(heard.utteranceRatio);
            }
            pendingPaths += (pendingPaths.empty() ? "" : " | ") + heard.path;
            std::string ratios;
            for (double ratio : heard.ratios) {
                ratios += (ratios.empty() ? "" : " ") + std::to_string(ratio);
            }
            std::string values;
            for (const PhraseProperty& property : result.Properties) {
                values += (values.empty() ? "" : " ") + std::to_string(property.Value);
            }
            std::string weakest;
            for (double ratio : heard.weakestWords) {
                weakest += (weakest.empty() ? "" : " ") + std::to_string(ratio);
            }
            // The column order is the format of the dump, so a new figure belongs at the end.
            // Lists are joined with spaces inside one column, and an empty list leaves an empty
            // column, so the columns after it do not shift. evaluateCorpus puts its own columns
            // before and after this text; soak prints it as it is.
            pendingRecords.push_back(
                values + '\t' + (heard.garbage ? "1" : "0") + '\t' + std::to_string(heard.frames) +
                '\t' + std::to_string(heard.grammarScore) + '\t' +
                std::to_string(heard.grammarAcoustic) + '\t' + std::to_string(heard.phoneScore) +
                '\t' + std::to_string(heard.phoneAcoustic) + '\t' + heard.path + '\t' +
                std::to_string(heard.speechRatio) + '\t' + ratios + '\t' +
                std::to_string(heard.meanShift) + '\t' + std::to_string(heard.riseDb) + '\t' +
                std::to_string(heard.sound.steadiness) + '\t' +
                std::to_string(heard.sound.backgroundSteadiness) + '\t' +
                std::to_string(heard.sound.loudDb) + '\t' +
                std::to_string(heard.sound.backgroundDb) + '\t' +
                std::to_string(heard.sound.frames) + '\t' + (heard.music ? "1" : "0") + '\t' +
                std::to_string(heard.sound.backgroundLoudDb) + '\t' +
                std::to_string(heard.sound.recentDb) + '\t' + weakest);
        });
        // Run keeps plain pointers and does not delete the grammar or the rule. The rule's name
        // has to match the one that loadCommands activates.
        grammar = context->CreateGrammar(10);
        rule = grammar->AddRule("CommandRule", SRATopLevel | SRADynamic, 2);
        return true;
    }

    // Hands the whole clip to the context, runs the posted callbacks until the end of the audio is
    // reported, then gathers what the sink and the probe collected. The context lives on between
    // calls, so what it learnt from one clip carries over to the next.
    Outcome decode(std::vector<std::int16_t> samples, EndOfAudio atEnd) {
        sink.results.clear();
        sink.interference = false;
        {
            // This lock has to end before the wait below: the probe takes the same mutex while the
            // clip is decoded and would otherwise be held up until decode returned, which it could
            // not do.
            std::lock_guard lock(probeMutex);
            pendingRatios.clear();
            pendingUtteranceRatios.clear();
            pendingPaths.clear();
            pendingRecords.clear();
        }
        bool done = false;
        // The callback refers to a local variable. That holds because runUntil does not return
        // before the callback has set it.
        context->decodeSource(std::make_unique<FileAudioSource>(std::move(samples), "clip"), atEnd,
                              [&done] { done = true; });
        ui.runUntil(done);
        Outcome outcome;
        outcome.interference = sink.interference;
        // The commands of all results are joined into one list. An expected chain of 3 and 7 is
        // therefore met by one phrase with both commands as well as by two phrases with one each.
        for (const RecognitionResult& result : sink.results) {
            for (const PhraseProperty& property : result.Properties) {
                outcome.values.push_back(property.Value);
                outcome.confidences.push_back(property.Confidence);
            }
            // With several results the times of the last one remain, so the latency of a chain is
            // that of its final decision.
            outcome.decidedMs = result.decidedMs;
            outcome.speechEndMs = result.speechEndMs;
        }
        std::lock_guard lock(probeMutex);
        outcome.ratios = pendingRatios;
        outcome.utteranceRatios = pendingUtteranceRatios;
        outcome.paths = pendingPaths;
        outcome.records = pendingRecords;
        return outcome;
    }
};

// A file that cannot be opened gives an empty list, the same as an empty file; evaluateCorpus and
// soak test for that and report it.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Turns tab-separated rows into clips. Expected commands are numbers separated by spaces in the
// third column, so "3 7" becomes a chain of two values and an empty column becomes no expected
// command. The fourth column is not used here.
std::vector<Clip> readManifest(const std::string& path) {
    std::vector<Clip> clips;
    for (const std::string& line : readLines(path)) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, '\t');) {
            fields.push_back(field);
        }
        // Shorter rows are passed over without a message, so a damaged manifest shows up only as a
        // smaller number of clips.
        if (fields.size() < 7) {
            continue;
        }
        Clip clip;
        clip.file = fields[0];
        clip.kind = fields[1];
        std::stringstream numbers(fields[2]);
        for (int value = 0; numbers >> value;) {
            clip.expected.push_back(value);
        }
        // stoll throws on text that is not a number, so this column needs one even for clips
        // without speech.
        clip.speechEndMs = std::stoll(fields[4]);
        clip.voice = fields[5];
        clip.room = fields[6];
        // The eighth column is optional. Without it, or with "none", the noise stays empty and the
        // clip is kept out of the table by kind of noise.
        if (fields.size() > 7 && fields[7] != "none") {
            clip.noise = fields[7];
        }
        clips.push_back(std::move(clip));
    }
    return clips;
}

// What a hit is depends on the kind of clip: a right answer for single commands and chains, an
// acceptance for speech outside the grammar and for noise. A high share is good in the first case
// and bad in the second.
struct Tally {
    int total = 0;
    int hits = 0;
    double share() const { return total == 0 ? 0 : 100.0 * hits / total; }
};

// Hears each clip in each chosen mode, tallies the outcome by kind and room, then merges the rooms
// into conditions and prints the table. It returns 1 when the corpus, an engine or a clip cannot
// be had. Missing a goal does not change the return value.
int evaluateCorpus() {
    const std::vector<std::string> commands = readLines(corpusFolder + "/commands.txt");
    std::vector<Clip> clips;
    {
        const std::vector<Clip> all = readManifest(corpusFolder + "/manifest.tsv");
        // Takes every n-th row from the first: of 10 rows with a step of 4, rows 0, 4 and 8.
        for (std::size_t i = 0; i < all.size(); i += every) {
            clips.push_back(all[i]);
        }
    }
    if (commands.empty() || clips.empty()) {
        std::fprintf(stderr, "bench_speech: no corpus in %s (run scripts/make-speech-corpus)\n",
                     corpusFolder.c_str());
        return 1;
    }
    // Each voice is a user of their own, in each mode: a fresh engine per voice and mode, which
    // learns the voice as it goes (speaker adaptation).
    std::string error;
    // Index 0 is always-on and index 1 push-to-talk, here and in the arrays of statistics. An
    // empty entry is a mode that is not heard or not started yet.
    std::unique_ptr<Run> runs[2];
    std::string runsVoice;
    PocketSphinxRecoContext::Statistics modeStatistics[2];
    std::vector<std::string> warps;
    // An engine's statistics go when it is destroyed, so they are added to the sums of its mode
    // first. Empty entries are skipped, which makes the call before the first voice do nothing.
    auto retire = [&] {
        for (int m = 0; m < 2; ++m) {
            if (!runs[m]) {
                continue;
            }
            const auto part = runs[m]->context->statistics();
            auto& statistics = modeStatistics[m];
            statistics.audioSeconds += part.audioSeconds;
            statistics.decodingCpuSeconds += part.decodingCpuSeconds;
            statistics.redecodes += part.redecodes;
            statistics.adaptationCpuSeconds += part.adaptationCpuSeconds;
            statistics.speakerWarpChanges += part.speakerWarpChanges;
            statistics.speakerModelChanges += part.speakerModelChanges;
            char line[200];
            std::snprintf(line, sizeof line, "%s %s: warp %.2f after %d utterances learnt",
                          runsVoice.c_str(), m == 0 ? "always-on" : "push-to-talk",
                          part.speakerWarp, part.speakerUtterances);
            warps.push_back(line);
            runs[m].reset();
        }
    };
    auto startRuns = [&](const std::string& voice) {
        // The old engines go before the voice's name changes, because retire writes that name into
        // its line about the learnt warp. It also means that the engines of two voices are never
        // in memory together, which would raise the peak figure.
        retire();
        runsVoice = voice;
        for (int m = 0; m < 2; ++m) {
            if (!onlyMode.empty() && onlyMode != (m == 0 ? "always-on" : "push-to-talk")) {
                continue;
            }
            auto& run = runs[m];
            run = std::make_unique<Run>();
            if (!run->start(error)) {
                return false;
            }
            loadCommands(*run->grammar, *run->rule, commands);
            // Without this wait the first clips could be heard before the new grammar is in use.
            run->context->waitForGrammar();
        }
        return true;
    };

    // mode -> kind -> tally; false accepts also with the confidence threshold on.
    std::map<std::string, std::map<std::string, Tally>> accuracy;
    // Has the same keys as accuracy but counts only commands at normal confidence or above. Of
    // these tallies the table prints the one for speech outside the grammar.
    std::map<std::string, std::map<std::string, Tally>> thresholded;
    /// Single commands and chains together, by voice.
    std::map<std::string, std::map<std::string, Tally>> commandsByVoice;
    /// Single commands in noise, by what the noise was.
    std::map<std::string, std::map<std::string, Tally>> singlesByNoise;
    std::vector<double> alwaysOnLatency;
    /// Always-on latency in quiet rooms and in noise apart: noise that goes on after the words
    /// keeps an utterance open.
    std::vector<double> alwaysOnLatencyByRoom[2];
    std::vector<double> pushToTalkLatency;
    std::vector<double> correctRatios;
    std::vector<double> wrongRatios;
    std::vector<double> correctUtterance;
    std::vector<double> wrongUtterance;
    std::vector<std::string> misses;
    const auto wallStart = std::chrono::steady_clock::now();
    std::ofstream dump;
    if (!dumpPath.empty()) {
        dump.open(dumpPath);
    }

    // Clips of one voice should follow one another in the manifest: each change of voice starts
    // new engines, and going back to an earlier voice starts its learning from nothing.
    for (const Clip& clip : clips) {
        // Noise clips belong to no voice: they are heard by the engines of the voice before.
        if ((runsVoice.empty() || (clip.voice != runsVoice && clip.voice != "none")) &&
            !startRuns(clip.voice)) {
            std::fprintf(stderr, "bench_speech: no engine: %s\n", error.c_str());
            return 1;
        }
        std::vector<std::int16_t> samples;
        // One load serves both modes, so they hear the same samples.
        if (!FileAudioSource::load(corpusFolder + "/" + clip.file, samples, error)) {
            std::fprintf(stderr, "bench_speech: %s\n", error.c_str());
            return 1;
        }
        for (const EndOfAudio mode : {EndOfAudio::KeepListening, EndOfAudio::EndUtterance}) {
            const std::string modeName =
                mode == EndOfAudio::KeepListening ? "always-on" : "push-to-talk";
            if (!onlyMode.empty() && onlyMode != modeName) {
                continue;
            }
            // Each mode gets its own copy, as the audio may be cut below and is then moved into
            // the decoder.
            std::vector<std::int16_t> input = samples;
            std::int64_t releaseMs = -1;
            if (mode == EndOfAudio::EndUtterance && clip.speechEndMs >= 0) {
                // The key is released 100 ms after the last word.
                releaseMs = clip.speechEndMs + 100;
                // There are 16 samples to a millisecond at 16 kHz. Speech that ends at 1500 ms
                // gives a release at 1600 ms and 25,600 samples. The smaller of the two lengths is
                // taken because resize would fill up a shorter clip with zeros.
                input.resize(std::min(input.size(), static_cast<std::size_t>(releaseMs * 16)));
            }
            Run& run = *runs[mode == EndOfAudio::KeepListening ? 0 : 1];
            const Outcome outcome = run.decode(std::move(input), mode);
            // Letting the speaker fit finish here keeps it from running on into the next clip,
            // where the outcome could depend on how fast the machine is.
            run.context->waitForSpeakerFit();
            if (dump.is_open()) {
                std::string expected;
                for (int value : clip.expected) {
                    expected += (expected.empty() ? "" : " ") + std::to_string(value);
                }
                std::string reported;
                for (int value : outcome.values) {
                    reported += (reported.empty() ? "" : " ") + std::to_string(value);
                }
                // One row for each utterance, with the columns of the clip repeated. The expected
                // and reported commands and the latency belong to the whole clip, and a clip
                // without any utterance leaves no row.
                for (std::size_t u = 0; u < outcome.records.size(); ++u) {
                    dump << clip.file << '\t' << clip.kind << '\t' << clip.room << '\t' << modeName
                         << '\t' << expected << '\t' << u << '\t' << outcome.records[u] << '\t'
                         << (outcome.decidedMs >= 0 ? outcome.decidedMs - clip.speechEndMs : -1)
                         << '\t' << reported << '\n';
                }
            }
            std::vector<int> accepted;
            for (std::size_t i = 0; i < outcome.values.size(); ++i) {
                // Confidences and values share their index, so this filters the commands and keeps
                // their order for the comparison with the expected list.
                if (outcome.confidences[i] >= kConfidenceNormal) {
                    accepted.push_back(outcome.values[i]);
                }
            }
            // The key joins kind and room, as in "single/quiet". The table code later splits it at
            // the first slash, so a kind may not contain one.
            Tally& tally = accuracy[modeName][clip.kind + "/" + clip.room];
            Tally& strict = thresholded[modeName][clip.kind + "/" + clip.room];
            ++tally.total;
            ++strict.total;
            if (clip.kind == "single" || clip.kind == "chain") {
                // The lists must agree in content, order and length. A chain of three with one
                // command missed counts as wholly wrong.
                const bool right = outcome.values == clip.expected;
                tally.hits += right ? 1 : 0;
                Tally& byVoice = commandsByVoice[modeName][clip.voice];
                ++byVoice.total;
                byVoice.hits += right ? 1 : 0;
                if (clip.kind == "single" && !clip.noise.empty()) {
                    Tally& byNoise = singlesByNoise[modeName][clip.noise];
                    ++byNoise.total;
                    byNoise.hits += right ? 1 : 0;
                }
                strict.hits += accepted == clip.expected ? 1 : 0;
                // Misses are collected from always-on only, and printed only with --calibrate.
                if (!right && mode == EndOfAudio::KeepListening) {
                    std::string heard;
                    for (int value : outcome.values) {
                        heard += std::to_string(value) + " ";
                    }
                    misses.push_back(clip.file + " heard: " + heard + " [" + outcome.paths + "]");
                }
                // Latency is taken from right answers only, since the time of a wrong decision
                // says nothing about how long a user waits for a command.
                if (right && outcome.decidedMs >= 0) {
                    if (mode == EndOfAudio::KeepListening) {
                        alwaysOnLatency.push_back(
                            static_cast<double>(outcome.decidedMs - clip.speechEndMs));
                        const bool quiet = clip.room == "quiet" || clip.room == "stream-clean";
                        alwaysOnLatencyByRoom[quiet ? 0 : 1].push_back(alwaysOnLatency.back());
                    } else {
                        // Counted from the release of the key, not from the end of speech. With a
                        // release at 1600 ms, a decision at 1650 gives 50 ms, and one at 1580,
                        // before the release, counts as 0.
                        pushToTalkLatency.push_back(static_cast<double>(
                            std::max<std::int64_t>(0, outcome.decidedMs - releaseMs)));
                    }
                }
                if (mode == EndOfAudio::KeepListening) {
                    // The measures are sorted by whether the whole clip was right, so a chain with
                    // one wrong command puts all its ratios on the wrong side.
                    auto& ratios = right ? correctRatios : wrongRatios;
                    ratios.insert(ratios.end(), outcome.ratios.begin(), outcome.ratios.end());
                    auto& whole = right ? correctUtterance : wrongUtterance;
                    whole.insert(whole.end(), outcome.utteranceRatios.begin(),
                                 outcome.utteranceRatios.end());
                }
            } else {
                // Any recognition at all makes this clip one false accept, however many commands
                // it contained.
                tally.hits += outcome.values.empty() ? 0 : 1;
                strict.hits += accepted.empty() ? 0 : 1;
                if (mode == EndOfAudio::KeepListening) {
                    wrongRatios.insert(wrongRatios.end(), outcome.ratios.begin(),
                                       outcome.ratios.end());
                    if (!outcome.values.empty()) {
                        std::string heard;
                        for (int value : outcome.values) {
                            heard += std::to_string(value) + " ";
                        }
                        misses.push_back(clip.file + " false accept: " + heard + " [" +
                                         outcome.paths + "]");
                    }
                }
            }
        }
    }
    // Wall time takes in the start of new engines for each voice and the loading of the clips, not
    // only the decoding.
    const double wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // The engines of the last voice are still running here; without this call their cost and their
    // learnt warp would be missing below.
    retire();

    // Rooms that count as a condition: the quiet rooms are clean speech, the session streams'
    // noisy clips are read by their SNR, the old noisy room (pink noise about 15 dB below the
    // speech) stays a condition of its own.
    auto condition = [](const std::string& room) -> std::string {
        if (room == "quiet" || room == "stream-clean") {
            return "clean";
        }
        if (room.rfind("stream-", 0) == 0) {
            // Cuts the 7 characters of "stream-" and the last 2 of the name: "stream-15db" has 11
            // characters, so 2 remain and the condition reads "15 dB". Room names of the session
            // streams need a two-character ending for this.
            return room.substr(7, room.size() - 9) + " dB";
        }
        return room + " room";
    };
    auto combined = [&](const std::map<std::string, Tally>& kinds, const std::string& kind,
                        const std::string& wanted = "") {
        Tally sum;
        for (const auto& [key, tally] : kinds) {
            // The slash belongs to the prefix, so one kind cannot match another that merely begins
            // with the same letters. An empty wanted condition adds up all rooms.
            if (key.rfind(kind + "/", 0) == 0 &&
                (wanted.empty() || condition(key.substr(kind.size() + 1)) == wanted)) {
                sum.total += tally.total;
                sum.hits += tally.hits;
            }
        }
        return sum;
    };
    // The mode whose clips name the rows (both hear the same clips unless --mode says one).
    const std::string heard = onlyMode.empty() ? "always-on" : onlyMode;
    // A mode without clips shows "-", which keeps it apart from a real result of 0.0 %.
    auto cell = [](const Tally& tally) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f %%", tally.share());
        return tally.total == 0 ? std::string("-") : std::string(text);
    };
    std::vector<std::string> conditions;
    // Conditions are gathered over all kinds of clip. One that occurs with a single kind still
    // gets its turn in every group of rows, and row leaves out those without clips.
    for (const auto& [key, tally] : accuracy[heard]) {
        const std::string name = condition(key.substr(key.find('/') + 1));
        if (std::find(conditions.begin(), conditions.end(), name) == conditions.end()) {
            conditions.push_back(name);
        }
    }
    // clean, then 20, 15, 10 dB, then the noisy room.
    std::sort(conditions.begin(), conditions.end(), [](const std::string& a, const std::string& b) {
        auto rank = [](const std::string& c) {
            // Clean speech gets a number above any SNR in the list, atoi reads the 15 of "15 dB"
            // and stops at the space, and any other room comes last with -1.
            return c == "clean"                         ? 1000
                   : c.find(" dB") != std::string::npos ? std::atoi(c.c_str())
                                                        : -1;
        };
        return rank(a) > rank(b);
    });
    // Keys that end in a slash hold one goal for every condition of that kind. A condition without
    // an entry, such as single commands at 20 dB, gets an empty cell. The goals are printed text
    // and are not compared with the results.
    const std::map<std::string, std::string> goals{
        {"single/clean", ">= 98 %"}, {"single/15 dB", ">= 95 %"}, {"single/10 dB", ">= 90 %"},
        {"chain/", ">= 95 %"},       {"oog/", "<= 3 %"},          {"noise/", "<= 1 %"}};
    auto goal = [&](const std::string& key) {
        const auto found = goals.find(key);
        return found == goals.end() ? std::string() : found->second;
    };
    std::printf("\n| measure | always-on | push-to-talk | goal |\n|---|---|---|---|\n");
    auto row = [&](const std::string& label, const std::string& kind, const std::string& wanted,
                   const std::string& target) {
        const Tally ao = combined(accuracy["always-on"], kind, wanted);
        const Tally ptt = combined(accuracy["push-to-talk"], kind, wanted);
        // Both modes hear the same clips unless one is switched off and has none, so the larger
        // number is the number of clips.
        const int total = std::max(ao.total, ptt.total);
        if (total == 0) {
            return;
        }
        std::printf("| %s (n=%d) | %s | %s | %s |\n", label.c_str(), total, cell(ao).c_str(),
                    cell(ptt).c_str(), target.c_str());
    };
    for (const std::string& c : conditions) {
        row("single commands recognised, " + c, "single", c, goal("single/" + c));
    }
    for (const std::string& c : conditions) {
        row("chains of 2-3 recognised, " + c, "chain", c, goal("chain/"));
    }
    for (const std::string& c : conditions) {
        row("out-of-grammar speech accepted, " + c, "oog", c, goal("oog/"));
    }
    row("out-of-grammar speech accepted, all", "oog", "", goal("oog/"));
    row("noise, laughs and grunts accepted", "noise", "", goal("noise/"));
    {
        const Tally ao = combined(thresholded["always-on"], "oog");
        const Tally ptt = combined(thresholded["push-to-talk"], "oog");
        std::printf("| out-of-grammar accepted at normal confidence or above | %s | %s | |\n",
                    cell(ao).c_str(), cell(ptt).c_str());
    }
    // Single commands in noise by what the noise was (recorded corpus).
    for (const auto& [noise, tally] : singlesByNoise[heard]) {
        // Looking up a mode that was not heard adds an empty tally, which cell shows as "-".
        // Adding entries to a std::map leaves the references of the running loop valid.
        std::printf("| single commands in %s noise, 20/15/10 dB (n=%d) | %s | %s | |\n",
                    noise.c_str(), tally.total, cell(singlesByNoise["always-on"][noise]).c_str(),
                    cell(singlesByNoise["push-to-talk"][noise]).c_str());
    }
    for (const auto& [voice, tally] : commandsByVoice[heard]) {
        std::printf("| singles and chains, voice %s (n=%d) | %s | %s | |\n", voice.c_str(),
                    tally.total, cell(commandsByVoice["always-on"][voice]).c_str(),
                    cell(commandsByVoice["push-to-talk"][voice]).c_str());
    }
    // A mode's figures, or "-" for a mode not heard (--mode).
    const bool modeHeard[2] = {onlyMode != "push-to-talk", onlyMode != "always-on"};
    auto milliseconds = [&](int m, const std::vector<double>& values, double p) {
        // The dash is for a mode that was not heard. A mode that was heard but got no command
        // right shows 0 ms, as percentile gives 0 for an empty list.
        return modeHeard[m] ? std::to_string(static_cast<long>(percentile(values, p) + 0.5)) + " ms"
                            : std::string("-");
    };
    std::printf("| end of speech to decision, p50 | %s | %s | AO <= 150 ms |\n",
                milliseconds(0, alwaysOnLatency, 0.5).c_str(),
                milliseconds(1, pushToTalkLatency, 0.5).c_str());
    std::printf("| end of speech to decision, p95 | %s | %s | AO <= 250 ms |\n",
                milliseconds(0, alwaysOnLatency, 0.95).c_str(),
                milliseconds(1, pushToTalkLatency, 0.95).c_str());
    if (modeHeard[0]) {
        std::printf("| always-on p50 / p95, quiet room | %.0f / %.0f ms | | |\n",
                    percentile(alwaysOnLatencyByRoom[0], 0.5),
                    percentile(alwaysOnLatencyByRoom[0], 0.95));
        std::printf("| always-on p50 / p95, in noise | %.0f / %.0f ms | | |\n",
                    percentile(alwaysOnLatencyByRoom[1], 0.5),
                    percentile(alwaysOnLatencyByRoom[1], 0.95));
    }
    // An engine's cost against the audio it heard: the decoders and the speaker fitting.
    auto cost = [&](int m, bool decoding, bool adaptation) {
        const auto& statistics = modeStatistics[m];
        char text[32];
        // The percent sign appears only for the full cost; the row that splits it has the sign in
        // its label. The tiny lower bound on the audio time avoids a division by zero. As an
        // example, 36 s of CPU for 1200 s of audio gives 3.0.
        std::snprintf(text, sizeof text, decoding && adaptation ? "%.1f %%" : "%.1f",
                      100.0 *
                          ((decoding ? statistics.decodingCpuSeconds : 0) +
                           (adaptation ? statistics.adaptationCpuSeconds : 0)) /
                          std::max(statistics.audioSeconds, 1e-9));
        return modeHeard[m] ? std::string(text) : std::string("-");
    };
    std::printf("| listening cost, share of one core, all included | %s | %s | <= 5 %% |\n",
                cost(0, true, true).c_str(), cost(1, true, true).c_str());
    std::printf("| of which decoding / speaker adaptation, %% | %s / %s | %s / %s | |\n",
                cost(0, true, false).c_str(), cost(0, false, true).c_str(),
                cost(1, true, false).c_str(), cost(1, false, true).c_str());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB, so dividing by 1024 gives MiB. It is the highest value since
    // the program started, and is read before the grammar benchmarks so that their large lists do
    // not count.
    std::printf("| peak memory, whole process (%s) | %.0f MiB | | <= 150 MB per engine |\n",
                onlyMode.empty() ? "an always-on and a push-to-talk engine" : "one engine",
                usage.ru_maxrss / 1024.0);
    std::printf(
        "\n%zu clips, %.0f s of audio heard in each mode, %.0f s wall time, %d utterances "
        "heard twice, %d decoder rebuilds for a learnt warp, %d for a learnt transform of "
        "the model\n",
        clips.size(), std::max(modeStatistics[0].audioSeconds, modeStatistics[1].audioSeconds),
        wallSeconds, modeStatistics[0].redecodes + modeStatistics[1].redecodes,
        modeStatistics[0].speakerWarpChanges + modeStatistics[1].speakerWarpChanges,
        modeStatistics[0].speakerModelChanges + modeStatistics[1].speakerModelChanges);
    for (const std::string& line : warps) {
        std::printf("  %s\n", line.c_str());
    }
    // These counts are kept for the process and not for an engine, so they cover both modes and
    // all voices, including engines that are already gone.
    const MixtureScoringCounts scoring = mixtureScoringCounts();
    std::printf(
        "codebook scoring: %llu frames by Kelvora, %llu by the library alone, %llu "
        "checked against the library, %llu models handed back to it, %llu models (%llu mixed "
        "by Kelvora); %llu codebook searches, %llu more taken from the same frame searched "
        "before\n",
        static_cast<unsigned long long>(scoring.vectorFrames),
        static_cast<unsigned long long>(scoring.libraryFrames),
        static_cast<unsigned long long>(scoring.checkedFrames),
        static_cast<unsigned long long>(scoring.mismatches),
        static_cast<unsigned long long>(scoring.models),
        static_cast<unsigned long long>(scoring.mixedModels),
        static_cast<unsigned long long>(scoring.codebookSearches),
        static_cast<unsigned long long>(scoring.rememberedSearches));
    const NgramScoreCounts phoneModel = ngramScoreCounts();
    std::printf(
        "phone language model: %llu scores looked up by the library, %llu given from memory "
        "(%llu of them checked against the library), %llu models left to the library\n",
        static_cast<unsigned long long>(phoneModel.lookedUp),
        static_cast<unsigned long long>(phoneModel.remembered),
        static_cast<unsigned long long>(phoneModel.checked),
        static_cast<unsigned long long>(phoneModel.mismatches));
    std::printf("small blocks: %llu made for the library's lists and iterators\n",
                static_cast<unsigned long long>(smallBlockCounts().blocksMade));
    // The figures for choosing the limit that --reject sets: a limit at the p5 of the correct
    // commands would turn away about one in twenty of them, and the p90 and p95 of the wrong ones
    // show how much would still get through.
    if (calibrate) {
        std::printf("\nconfidence measure, correct commands: p5 %.1f p10 %.1f p50 %.1f\n",
                    percentile(correctRatios, 0.05), percentile(correctRatios, 0.10),
                    percentile(correctRatios, 0.5));
        std::printf("confidence measure, wrong or outside: p50 %.1f p90 %.1f p95 %.1f (n=%zu)\n",
                    percentile(wrongRatios, 0.5), percentile(wrongRatios, 0.9),
                    percentile(wrongRatios, 0.95), wrongRatios.size());
        std::printf(
            "utterance measure, correct: p5 %.1f p10 %.1f p50 %.1f; wrong: p50 %.1f p90 %.1f p95 "
            "%.1f\n",
            percentile(correctUtterance, 0.05), percentile(correctUtterance, 0.10),
            percentile(correctUtterance, 0.5), percentile(wrongUtterance, 0.5),
            percentile(wrongUtterance, 0.9), percentile(wrongUtterance, 0.95));
        for (const std::string& miss : misses) {
            std::printf("  %s\n", miss.c_str());
        }
    }
    return 0;
}

// --- long listening (--soak): an hour of silence or music through one always-on engine

/// The files of a list one after another, again and again, until `seconds` of audio have
/// been read: each read through FileAudioSource, at its own rate and channel count.
class LoopingSource : public AudioSource {
public:
    // The limit is kept in samples so that read can compare it with what it has delivered. The
    // list may not be empty, as openNext divides by its size.
    LoopingSource(std::vector<std::string> files, double seconds)
        : files_(std::move(files)), limit_(static_cast<std::int64_t>(seconds * kSampleRate)) {}
    bool open(std::string& error) override { return openNext(error); }
    Status read(std::int16_t* samples, std::size_t count, std::size_t& got,
                std::string& error) override {
        got = 0;
        // Cuts the request to what is left before the limit: with a limit of 1000 and 900
        // delivered, a request for 256 samples becomes one for 100. At the limit the count is 0,
        // the loop is skipped and the stream ends.
        count = static_cast<std::size_t>(std::min<std::int64_t>(
            static_cast<std::int64_t>(count), std::max<std::int64_t>(0, limit_ - delivered_)));
        while (count > 0 && current_) {
            const Status status = current_->read(samples, count, got, error);
            // Any other status means that the current file has no more to give, so the loop opens
            // the next one and tries again with the same request. The reader sees one unbroken
            // stream.
            if (status == Status::Ok) {
                delivered_ += static_cast<std::int64_t>(got);
                return status;
            }
            if (!openNext(error)) {
                return Status::EndOfStream;
            }
        }
        return Status::EndOfStream;
    }
    // Dropping the file is enough: a later read finds none and reports the end of the stream.
    void close() override { current_.reset(); }
    bool isLive() const override { return false; }
    std::string describe() const override { return "looped files"; }
    std::int64_t delivered() const { return delivered_; }

private:
    bool openNext(std::string& error) {
        // The index only grows and wraps through the remainder, so three files are opened as 0, 1,
        // 2, 0 and so on. Assigning the new source destroys the previous one.
        current_ = std::make_unique<FileAudioSource>(files_[next_ % files_.size()]);
        ++next_;
        return current_->open(error);
    }
    std::vector<std::string> files_;
    std::int64_t limit_;
    std::int64_t delivered_ = 0;
    std::size_t next_ = 0;
    std::unique_ptr<FileAudioSource> current_;
};

// The second number in statm is the resident size in pages, counted here as 4096 bytes each:
// 25,600 pages are 100 MiB. If the file cannot be read the result is 0.
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// Any entry here makes main run the soak in place of the corpus table and the grammar benchmarks.
std::vector<std::string> soakFiles;
double soakSeconds = 3600;

/// Hears the soak files for soakSeconds in pieces of ten minutes through one always-on engine
/// with the benchmark's commands, and prints the process's memory after each piece, what was
/// recognised and what it cost.
int soak() {
    const std::vector<std::string> commands = readLines(corpusFolder + "/commands.txt");
    if (commands.empty()) {
        std::fprintf(stderr, "bench_speech: --soak needs --corpus for its commands\n");
        return 1;
    }
    // One engine hears all the pieces. Its memory is carried from piece to piece, so a steady rise
    // in the printed figures points to something that is kept.
    Run run;
    std::string error;
    if (!run.start(error)) {
        std::fprintf(stderr, "bench_speech: no engine: %s\n", error.c_str());
        return 1;
    }
    loadCommands(*run.grammar, *run.rule, commands);
    run.context->waitForGrammar();
    std::printf("resident memory with the engine loaded: %.1f MiB\n", residentMiB());
    // The last piece is cut to what remains: 1500 s are heard as 600, 600 and 300.
    constexpr double kPiece = 600;
    int recognitions = 0;
    int commandsHeard = 0;
    double heard = 0;
    std::string files;
    for (const std::string& file : soakFiles) {
        // For a name without a slash rfind gives npos, and adding 1 wraps to 0, so the whole name
        // is kept.
        files += (files.empty() ? "" : ", ") + file.substr(file.rfind('/') + 1);
    }
    const auto started = std::chrono::steady_clock::now();
    std::size_t pieces = 0;
    while (heard < soakSeconds) {
        const double piece = std::min(kPiece, soakSeconds - heard);
        // Each piece starts where the list left off, as one long stream would go on.
        std::vector<std::string> order;
        // With files A, B and C the second piece runs through B, C, A. The shift is one file for
        // each piece, whatever the length of the files.
        for (std::size_t i = 0; i < soakFiles.size(); ++i) {
            order.push_back(soakFiles[(pieces + i) % soakFiles.size()]);
        }
        ++pieces;
        // Emptied for each piece, so that the totals below add each result once.
        run.sink.results.clear();
        bool done = false;
        run.context->decodeSource(std::make_unique<LoopingSource>(order, piece),
                                  EndOfAudio::KeepListening, [&done] { done = true; });
        run.ui.runUntil(done);
        heard += piece;
        recognitions += static_cast<int>(run.sink.results.size());
        // In a soak the dump option serves only as a switch: the records go to standard output and
        // no file is written. The lock is needed because the probe fills the same list.
        if (!dumpPath.empty()) {
            std::lock_guard lock(run.probeMutex);
            for (const std::string& record : run.pendingRecords) {
                std::printf("  heard: %s\n", record.c_str());
            }
            run.pendingRecords.clear();
        }
        for (const RecognitionResult& result : run.sink.results) {
            commandsHeard += static_cast<int>(result.Properties.size());
            // The time counts from the start of the piece, since each piece is a new source to the
            // decoder. The number of seconds heard before it has to be added for the place in the
            // whole run.
            std::printf("  recognised at %.0f s of the piece: %s\n",
                        static_cast<double>(result.speechEndMs) / 1000.0, result.text.c_str());
        }
        std::printf("after %5.0f s of audio: resident %.1f MiB, %d recognitions so far\n", heard,
                    residentMiB(), recognitions);
        // Output to a pipe or file is buffered, and without the flush a run of an hour would show
        // nothing for a long time.
        std::fflush(stdout);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto statistics = run.context->statistics();
    rusage usage{};
    // The peak covers the whole run, including moments between the readings taken after each
    // piece.
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "%s: %.0f s heard in %.0f s, %d recognitions (%d commands), decoding %.2f %% of a core, "
        "peak resident %.1f MiB\n",
        files.c_str(), heard, wall, recognitions, commandsHeard,
        100.0 * statistics.decodingCpuSeconds / std::max(statistics.audioSeconds, 1e-9),
        usage.ru_maxrss / 1024.0);
    return 0;
}

// --- grammar build time for lists of 20, 1,000 and 10,000 commands

std::vector<std::string> syntheticCommands(std::size_t count) {
    static const char* const kWords[] = {
        "alpha",  "bravo",  "charlie", "delta",   "echo",   "fire",   "hold",    "jump",
        "map",    "next",   "open",    "close",   "reload", "select", "switch",  "throw",
        "use",    "weapon", "left",    "right",   "up",     "down",   "attack",  "retreat",
        "cover",  "sprint", "crouch",  "grenade", "pistol", "rifle",  "shotgun", "medkit",
        "armor",  "shield", "team",    "squad",   "north",  "south",  "east",    "west",
        "target", "mark",   "scan",    "drone",   "turret", "mine",   "zoom",    "aim",
        "lights", "door"};
    constexpr std::size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
    std::vector<std::string> commands;
    // The index is read like a number in base 50, the size of the word list: 0 gives "alpha
    // alpha", 51 gives "bravo bravo". The 2500 pairs are used up at index 2500, where a third word
    // joins: "alpha alpha bravo". No text repeats in the sizes used here.
    for (std::size_t i = 0; commands.size() < count; ++i) {
        std::string text = kWords[i % kCount];
        text += std::string(" ") + kWords[(i / kCount) % kCount];
        if (i >= kCount * kCount) {
            text += std::string(" ") + kWords[(i / (kCount * kCount)) % kCount];
        }
        commands.push_back(text);
    }
    return commands;
}

void BM_GrammarBuild(benchmark::State& state) {
    // Static because the library may call this function several times, once for each list size at
    // least. The engine is started once and that start stays out of the measured time.
    static Run run;
    static bool started = false;
    std::string error;
    if (!started) {
        // After a failed start the flag stays false, so the next call tries again instead of using
        // a grammar pointer that is null.
        started = run.start(error);
        if (!started) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    const std::vector<std::string> commands =
        syntheticCommands(static_cast<std::size_t>(state.range(0)));
    // The first build adds the list's marker words to the dictionary; later builds reuse them,
    // as the editor's rebuild after a change does.
    loadCommands(*run.grammar, *run.rule, commands);
    run.context->waitForGrammar();
    for (auto _ : state) {
        // The clock covers both the handing over of the list and the wait, because the build can
        // still be going on when loadCommands returns. Timing the first call alone would miss that
        // part.
        const auto started_at = std::chrono::steady_clock::now();
        loadCommands(*run.grammar, *run.rule, commands);
        run.context->waitForGrammar();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at).count());
    }
    // This is the engine's own figure for the last build only, while the benchmark's time is an
    // average over the iterations.
    state.counters["decoder_ms"] = run.context->statistics().lastGrammarBuildMs;
}
// Manual time makes the library use the values from SetIterationTime; without it, its own clock
// around the loop would count.
BENCHMARK(BM_GrammarBuild)
    ->Arg(20)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The editor's rebuild after an edit: one command of the list gets a new text (a marker word
// the decoder has not seen yet, as for a newly typed command), then the whole grammar is built
// again and the decoder switches to it.
void BM_GrammarRebuildAfterEdit(benchmark::State& state) {
    // A separate engine from that of BM_GrammarBuild, so its dictionary does not already hold what
    // the other benchmark added.
    static Run run;
    static bool started = false;
    std::string error;
    if (!started) {
        started = run.start(error);
        if (!started) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    std::vector<std::string> commands = syntheticCommands(static_cast<std::size_t>(state.range(0)));
    const std::vector<std::string> texts = syntheticCommands(3000);
    loadCommands(*run.grammar, *run.rule, commands);
    run.context->waitForGrammar();
    std::size_t edit = 0;
    for (auto _ : state) {
        // Each round changes the next command and takes a text 7 places further on: entry 1, then
        // 8, then 15. As 7 and 3000 share no factor, 3000 rounds pass before a text returns. "now"
        // is not in the word list, so the result cannot equal an existing command. The change is
        // made before the clock starts.
        commands[edit % commands.size()] = texts[(edit * 7 + 1) % texts.size()] + " now";
        ++edit;
        const auto started_at = std::chrono::steady_clock::now();
        loadCommands(*run.grammar, *run.rule, commands);
        run.context->waitForGrammar();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at).count());
    }
}
// The number of rounds is fixed because each one uses up a fresh text; 100 stays far below the
// 3000 at hand.
BENCHMARK(BM_GrammarRebuildAfterEdit)
    ->Arg(1000)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Takes out the options of this program and passes the rest to Google Benchmark. An option that
// lacks its value matches none of the cases and is passed on as well. Soak, corpus table and
// grammar benchmarks then follow in that order, and a soak or a failed corpus run ends the
// program.
int main(int argc, char** argv) {
    std::vector<char*> rest;
    rest.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--corpus" && i + 1 < argc) {
            corpusFolder = argv[++i];
        } else if (argument == "--every" && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, and the lower bound turns that into 1,
            // which means every clip.
            every = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        } else if (argument == "--dump" && i + 1 < argc) {
            dumpPath = argv[++i];
        } else if (argument == "--soak" && i + 1 < argc) {
            soakFiles.push_back(argv[++i]);
        } else if (argument == "--soak-seconds" && i + 1 < argc) {
            soakSeconds = std::atof(argv[++i]);
        } else if (argument == "--corpus-only") {
            corpusOnly = true;
        } else if (argument == "--no-adaptation") {
            benchConfig.adaptToSpeaker = false;
        } else if (argument == "--no-model-adaptation") {
            benchConfig.adaptModelToSpeaker = false;
        } else if (argument == "--model-refit" && i + 1 < argc) {
            benchConfig.modelRefitGrowth = std::atof(argv[++i]);
        } else if (argument == "--fit-every" && i + 1 < argc) {
            benchConfig.settledSpeakerFitEvery = std::atoi(argv[++i]);
        } else if (argument == "--no-hold") {
            benchConfig.holdAfterEarlyDecision = false;
        } else if (argument == "--no-close-rehear") {
            benchConfig.hearAgainAtDetectorClose = false;
        } else if (argument == "--no-settle") {
            benchConfig.settleAtDetectorClose = false;
        } else if (argument == "--pause-drop" && i + 1 < argc) {
            benchConfig.pauseBelowVoiceDb = std::atof(argv[++i]);
        } else if (argument == "--no-early-end") {
            benchConfig.endOnCompleteCommand = false;
        } else if (argument == "--long-silence" && i + 1 < argc) {
            benchConfig.longSilenceMs = std::atoi(argv[++i]);
        } else if (argument == "--no-music-check") {
            benchConfig.rejectMusic = false;
        } else if (argument == "--library-scoring") {
            // All three switches go together, so that the comparison is with the library alone and
            // not with a mixture of the two.
            setMixtureScoringByLibraryOnly(true);
            setNgramScoresByLibraryOnly(true);
            setSmallBlocksByLibraryOnly(true);
        } else if (argument == "--check-scoring") {
            // The largest possible count keeps the checks on for the whole run.
            setMixtureScoringCheckFrames(std::numeric_limits<std::uint64_t>::max());
            setNgramScoreCheckCount(std::numeric_limits<std::uint64_t>::max());
        } else if (argument == "--no-room-redecode") {
            benchConfig.redecodeInLouderRoom = false;
        } else if (argument == "--mode" && i + 1 < argc) {
            onlyMode = argv[++i];
            // A misspelt mode would match neither name, and the table would come out empty after a
            // full pass over the clips.
            if (onlyMode != "always-on" && onlyMode != "push-to-talk") {
                std::fprintf(stderr, "bench_speech: --mode is always-on or push-to-talk\n");
                return 2;
            }
        } else if (argument == "--calibrate") {
            calibrate = true;
        } else if (argument == "--garbage" && i + 1 < argc) {
            benchConfig.garbageProbability = std::atof(argv[++i]);
        } else if (argument == "--garbage-after-phones" && i + 1 < argc) {
            benchConfig.garbageAfterWordsLeastPhones = std::atoi(argv[++i]);
        } else if (argument == "--garbage-after" && i + 1 < argc) {
            benchConfig.garbageAfterWordsProbability = std::atof(argv[++i]);
        } else if (argument == "--reject-word-margin" && i + 1 < argc) {
            benchConfig.rejectWordMargin = std::atof(argv[++i]);
        } else if (argument == "--reject" && i + 1 < argc) {
            benchConfig.rejectBelow = std::atof(argv[++i]);
        } else if (argument == "--garbage-phone" && i + 1 < argc) {
            benchConfig.garbagePhoneProbability = std::atof(argv[++i]);
        } else if (argument == "--chain" && i + 1 < argc) {
            benchConfig.chainProbability = std::atof(argv[++i]);
        } else if ((argument == "--decoder" || argument == "--phone-decoder") && i + 2 < argc) {
            auto& options = argument == "--decoder" ? benchConfig.decoderOptions
                                                    : benchConfig.phoneDecoderOptions;
            // These options take two values, the decoder option's name and its setting, hence the
            // test for i + 2 and the step of 2. They can be repeated, and each pair is added to
            // the list.
            options.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (argument == "--redecode-shift" && i + 1 < argc) {
            benchConfig.redecodeMeanShift = std::atof(argv[++i]);
        } else if (argument == "--short-silence" && i + 1 < argc) {
            benchConfig.shortSilenceMs = std::atoi(argv[++i]);
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (!soakFiles.empty()) {
        return soak();
    }
    // Without --corpus this step is skipped and only the grammar build times are measured.
    if (!corpusFolder.empty() && evaluateCorpus() != 0) {
        return 1;
    }
    if (corpusOnly) {
        return 0;
    }
    int restCount = static_cast<int>(rest.size());
    // Initialize removes the options it knows from the array and lowers the count, so both are
    // passed in a form it can change.
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
