/*
 * Gives the speech tests what they share: a queue that stands in for the user interface's thread,
 * a sink that records events, a small command grammar, and helpers that run audio through a
 * recognition context or a bare decoder. For a context, decodeSamples starts the audio, runs the
 * queue until the end is reported, and returns the events the sink gained meanwhile. For a bare
 * decoder, newTestDecoder builds it and hearUtterance turns one utterance into text that tests can
 * compare. The queue is guarded by a mutex, so tasks may be posted from other threads, but they
 * run on the thread that calls runUntil or drain.
 */
#include "SpeechTestSupport.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <sstream>

#include <pocketsphinx.h>

#include "platform/pocketsphinx/FileAudioSource.h"
#include "platform/pocketsphinx/SphinxOptions.h"
#include "support/SpeechAudio.h"

namespace kelvora::testing {

void QueueDispatcher::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_all();
}

// Runs tasks in the order posted, testing done before each one, so tasks left over stay queued.
// The deadline is fixed once for the whole call and bounds only the waiting: a task already
// running is not cut off.
bool QueueDispatcher::runUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            if (!ready_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) {
                // Asked once more at the deadline, as another thread may have made it true without
                // posting a task.
                return done();
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Run with the mutex released, so that the task can itself post without a deadlock.
        task();
    }
    return true;
}

// Never waits: it returns once the queue is empty, after also running whatever the tasks
// themselves posted.
void QueueDispatcher::drain() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

void RecordingSink::PhraseStart(std::int32_t, std::int64_t) {
    events.push_back({HeardEvent::Kind::PhraseStart, 0, {}});
}
void RecordingSink::Interference(std::int32_t, std::int64_t, int interference) {
    events.push_back({HeardEvent::Kind::Interference, interference, {}});
}
void RecordingSink::Recognition(std::int32_t, std::int64_t, int, const RecognitionResult& result) {
    events.push_back({HeardEvent::Kind::Recognition, 0, result});
}

std::vector<RecognitionResult> RecordingSink::recognitions() const {
    std::vector<RecognitionResult> results;
    for (const HeardEvent& event : events) {
        if (event.kind == HeardEvent::Kind::Recognition) {
            results.push_back(event.result);
        }
    }
    return results;
}

bool RecordingSink::sawInterference() const {
    for (const HeardEvent& event : events) {
        if (event.kind == HeardEvent::Kind::Interference) {
            return true;
        }
    }
    return false;
}

CommandGrammar::CommandGrammar(RecoContext& context) {
    grammar_ = context.CreateGrammar(10);
    rule_ = grammar_->AddRule("CommandRule", SRATopLevel | SRADynamic, 2);
    skeleton();
}

// Sets chain_ to a new state with two ways on, the rule itself again or an empty word. Transitions
// that lead to chain_ can be added only after this.
void CommandGrammar::skeleton() {
    chain_ = &rule_->AddState();
    chain_->AddRuleTransition(nullptr, *rule_, "", 0, 0, 1.0f);
    chain_->AddWordTransition(nullptr, "", " ", SPWT_LEXICAL, "", 0, 0, 1.0f);
}

// Replaces the whole rule. Clear comes first and skeleton then makes a new chain_, so the old
// pointer is not used again. Values count from 1: in {"reload", "jump"}, "jump" has 2.
void CommandGrammar::load(const std::vector<std::string>& commands) {
    rule_->Clear();
    skeleton();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const auto value = static_cast<std::int32_t>(i + 1);
        rule_->InitialState().AddWordTransition(chain_, commands[i], " ", SPWT_LEXICAL, commands[i],
                                                0, value, 1.0f);
        // The loop from chain_ to itself lets further commands follow the first in one phrase.
        chain_->AddWordTransition(chain_, commands[i], " ", SPWT_LEXICAL, commands[i], 0, value,
                                  1.0f);
    }
    grammar_->CommitRules();
    grammar_->CmdSetRuleState("CommandRule", commands.empty() ? SpeechRuleStateValue::Inactive
                                                              : SpeechRuleStateValue::Active);
}

PocketSphinxConfig testConfig() {
    PocketSphinxConfig config;
    config.cepstralMeanPath.clear();
    // The tests hear many voices in turn through one engine, which is no speaker to learn: the
    // tests of speaker adaptation turn it on.
    config.adaptToSpeaker = false;
    return config;
}

// Options come as name and value in turn; a last name without a value is ignored. Returns null if
// the options do not parse, the decoder does not start or setSearch refuses; otherwise the caller
// must free the decoder.
ps_decoder_s* newTestDecoder(const std::vector<std::string>& options,
                             const std::function<bool(ps_decoder_s*)>& setSearch) {
    const PocketSphinxConfig config = testConfig();
    SphinxOptions settings{"-hmm", config.acousticModelPath, "-logfn", "/dev/null"};
    for (std::size_t i = 0; i + 1 < options.size(); i += 2) {
        setOption(settings, options[i], options[i + 1]);
    }
    cmd_ln_t* parsed = parseOptions(settings);
    if (parsed == nullptr) {
        return nullptr;
    }
    ps_decoder_t* decoder = ps_init(parsed);
    // The decoder holds its own reference to the options, so this one is released whether or not
    // ps_init succeeded.
    cmd_ln_free_r(parsed);
    if (decoder != nullptr && !setSearch(decoder)) {
        ps_free(decoder);
        decoder = nullptr;
    }
    return decoder;
}

std::string hearUtterance(ps_decoder_s* decoder, const std::vector<std::int16_t>& samples) {
    constexpr std::size_t kBlock = 1024;
    ps_start_utt(decoder);
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
        // Passed on in blocks as live audio would be: 2500 samples go as 1024, 1024 and 452. The
        // two flags ask for searching at once and say that a block is not the whole utterance.
        ps_process_raw(decoder, samples.data() + at, std::min(kBlock, samples.size() - at), FALSE,
                       FALSE);
    }
    ps_end_utt(decoder);
    std::int32_t score = 0;
    const char* hypothesis = ps_get_hyp(decoder, &score);
    return (hypothesis != nullptr ? std::string(hypothesis) : std::string()) + " / " +
           std::to_string(score);
}

std::vector<HeardEvent> decodeSamples(PocketSphinxRecoContext& context, QueueDispatcher& ui,
                                      RecordingSink& sink, std::vector<std::int16_t> samples,
                                      PocketSphinxRecoContext::EndOfAudio atEnd) {
    // The sink keeps events of earlier calls, so only those from this index on are returned.
    const std::size_t before = sink.events.size();
    bool done = false;
    context.decodeSource(std::make_unique<FileAudioSource>(std::move(samples), "clip"), atEnd,
                         [&done] { done = true; });
    ui.runUntil([&done] { return done; });
    return {sink.events.begin() + static_cast<std::ptrdiff_t>(before), sink.events.end()};
}

std::string describeValues(const RecognitionResult& result, bool withConfidence) {
    std::string text;
    for (const PhraseProperty& property : result.Properties) {
        if (!text.empty()) {
            text += ' ';
        }
        text += std::to_string(property.Value);
        if (withConfidence) {
            text += ':' + std::to_string(property.Confidence);
        }
    }
    return text;
}

// Builds a graph with start 0 and final 1, adding a state between each two words of a command.
// {"jump", "open map"} gives 0 to 1 "jump", 0 to 2 "open" and 2 to 1 "map", with values 1 and 2.
GrammarGraph commandGraph(const std::vector<std::string>& commands) {
    GrammarGraph graph;
    graph.start = 0;
    graph.final = 1;
    graph.stateCount = 2;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::istringstream words(commands[i]);
        std::vector<std::string> parts{std::istream_iterator<std::string>(words), {}};
        graph.properties.push_back({commands[i], 0, static_cast<std::int32_t>(i + 1)});
        int from = graph.start;
        for (std::size_t w = 0; w < parts.size(); ++w) {
            const bool last = w + 1 == parts.size();
            const int to = last ? graph.final : graph.stateCount++;
            // Only a command's last word carries its property index; the earlier ones have -1, so
            // a command broken off yields no value.
            graph.arcs.push_back({from, to, parts[w], 1.0f, last ? static_cast<int>(i) : -1});
            from = to;
        }
    }
    // The wordless arc back to the start lets one utterance hold several commands.
    graph.arcs.push_back({graph.final, graph.start, "", 1.0f, -1});
    return graph;
}

}  // namespace kelvora::testing
