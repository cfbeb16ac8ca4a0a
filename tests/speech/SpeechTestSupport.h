#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Dispatcher.h"
#include "platform/SpeechEngine.h"
#include "platform/pocketsphinx/GrammarGraph.h"
#include "platform/pocketsphinx/PocketSphinxEngine.h"

struct ps_decoder_s;

namespace kelvora::testing {

/// The user-interface thread of a test: posted work queues up until the test runs it.
class QueueDispatcher : public Dispatcher {
public:
    void post(std::function<void()> task) override;
    /// Runs queued work until `done()` is true or `timeoutMs` passes. True when done.
    bool runUntil(const std::function<bool()>& done, int timeoutMs = 20000);
    /// Runs what is queued now.
    void drain();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
};

/// What a recognition context told its sink, in order.
struct HeardEvent {
    enum class Kind { PhraseStart, Interference, Recognition } kind;
    int interference = 0;
    RecognitionResult result;
};

class RecordingSink : public RecoContextEvents {
public:
    void PhraseStart(std::int32_t, std::int64_t) override;
    void Interference(std::int32_t, std::int64_t, int interference) override;
    void Recognition(std::int32_t, std::int64_t, int, const RecognitionResult& result) override;

    std::vector<HeardEvent> events;
    std::vector<RecognitionResult> recognitions() const;
    bool sawInterference() const;
};

/// The command grammar as the recogniser builds it: grammar 10, "CommandRule" (top level and
/// dynamic, id 2), a chain state, one word transition per command from the initial state and
/// from the chain state, the rule itself and an empty transition to the end.
class CommandGrammar {
public:
    explicit CommandGrammar(RecoContext& context);
    /// Clears the rule and loads `commands` (numbers 1..n), commits and activates it.
    void load(const std::vector<std::string>& commands);
    SpeechGrammar& grammar() { return *grammar_; }
    SpeechRule& rule() { return *rule_; }

private:
    void skeleton();
    SpeechGrammar* grammar_;
    SpeechRule* rule_;
    SpeechRuleState* chain_ = nullptr;
};

/// Engine settings for tests: the installed model, no saved cepstral mean, no speaker
/// adaptation.
PocketSphinxConfig testConfig();

/// A decoder with the installed model, logging nowhere, with `options` (name, value, ...) on top,
/// and its search set up by `setSearch` (false: none made). Null when any of it fails.
ps_decoder_s* newTestDecoder(const std::vector<std::string>& options,
                             const std::function<bool(ps_decoder_s*)>& setSearch);

/// What `decoder` hears in `samples` as one utterance, fed to it a block at a time as the
/// engine feeds it: "hypothesis / score".
std::string hearUtterance(ps_decoder_s* decoder, const std::vector<std::int16_t>& samples);

/// Decodes `samples` through `context` and returns what it heard.
std::vector<HeardEvent> decodeSamples(PocketSphinxRecoContext& context, QueueDispatcher& ui,
                                      RecordingSink& sink, std::vector<std::int16_t> samples,
                                      PocketSphinxRecoContext::EndOfAudio atEnd);

/// "3:0 5:1" for a result's values and confidences; values only with `withConfidence` false.
std::string describeValues(const RecognitionResult& result, bool withConfidence = false);

/// The commands as a word graph: one path of words per command from the start to the end, the
/// last word carrying the command's number (from 1), and a way back to the start for chains.
GrammarGraph commandGraph(const std::vector<std::string>& commands);

}  // namespace kelvora::testing
