#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activation/ActivationInput.h"
#include "activation/cls_joystick.h"
#include "input/PlaybackQueue.h"
#include "input/StopSwitch.h"
#include "model/KeyRecord.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/InputInjector.h"
#include "platform/Joystick.h"
#include "platform/KeyState.h"
#include "platform/KeyboardLayout.h"
#include "platform/SpeechEngine.h"

namespace kelvora {

class cls_command;

/// The services the recogniser works through. All are borrowed and must outlive it.
struct SpeechServices {
    SpeechEngine& engine;
    InputInjector& injector;
    KeyboardLayout& layout;
    KeyState& keyState;
    Clock& clock;
    JoystickDriver& joystickDriver;
    Dialogs& dialogs;
    /// Asks the application shell to end the program (after the no-engine message).
    std::function<void()> terminate;
    /// The product web site, named in the no-engine message.
    std::string webSiteAddress;
    /// The stop key's switch, when there is one: it stops this recogniser's playing.
    StopSwitch* stopSwitch = nullptr;
};

/// A recognition as the handler decided it: the engine's result, the properties it accepted (in
/// spoken order) and the text it raised. For tools and tests that need more than the text.
struct RecognitionOutcome {
    const RecognitionResult& result;
    std::vector<PhraseProperty> accepted;
    std::string text;
};

/// The recogniser: one shared recognition context with one grammar (id 10) holding the single
/// dynamic top-level rule "CommandRule" built from the open command list. When the engine
/// recognises an utterance it works out which commands were said, applies the confidence
/// option, plays each accepted command's keystrokes and raises Recognized with their texts.
///
/// Grammar shape. Every command k with spoken text T is a word transition on T carrying the
/// property {name T, id 0, value k}, once from the initial state to the chain state and once
/// from the chain state back to itself. From the chain state the utterance may end (an empty
/// word transition) or start over through the rule itself. So an utterance is one or more
/// commands said in a row, and each command said yields one property whose value is its
/// 1-based number: the position of its keystroke list in the model.
///
/// Everything runs on the user-interface thread; the engine's events arrive there too, except
/// playing: each accepted utterance's keystrokes are copied when it is accepted and handed to
/// the player's own thread, which plays the utterances in the order they were accepted. So a
/// long macro never blocks the window, and StopPlaying (the stop key) or destroying this
/// object (closing the list, quitting) ends it and lets go of every key it holds.
class cls_speech : private RecoContextEvents, private ActivationSource {
public:
    explicit cls_speech(SpeechServices services);
    ~cls_speech() override;
    cls_speech(const cls_speech&) = delete;
    cls_speech& operator=(const cls_speech&) = delete;

    /// The open command list (borrowed; the editor window owns it). Source of the confidence
    /// switch and of each command's keystrokes.
    cls_command* oCommandSet = nullptr;
    /// Activation mode 0..3 and input, copied from the model; read by the player and the
    /// activation monitor.
    std::uint8_t vActivationType = 0;
    std::optional<KeyRecord> vActivationKey;
    /// Recognitions are shown but no keystrokes are played.
    bool vNoActions = false;

    /// Recognizer.State inactive / active. Pausing ends the utterance being heard, whose
    /// result then arrives at once.
    void PauseRecognition();
    void ResumeRecognition();

    /// Creates the recognition context, the grammar and the rule skeleton. With no engine
    /// installed it shows "NO SPEECH ENGINE INSTALLED", asks the shell to terminate and returns
    /// false. Returns false also when the engine refuses the grammar or the rule, after saying
    /// so ("CANNOT LISTEN"); the other methods then do nothing.
    bool InitRecognition();
    /// Whether InitRecognition found no engine at all (the program is then ending).
    bool engineMissing() const { return engineMissing_; }
    /// Adds command `vValue` with spoken text `vText`; takes effect at CommitGrammar().
    void LoadGrammarItem(const std::string& vText, std::int16_t vValue);
    /// Empties the rule and rebuilds its skeleton.
    void RemoveAllGrammar();
    /// Commits the rule and makes it active when it holds at least one command. When it holds
    /// none but was active, it is made inactive: the engine would otherwise go on recognising
    /// the commands it last committed, numbers the model no longer has.
    void CommitGrammar();

    /// The virtual-key code of a bare key name; sets `extended` for extended keys.
    std::int32_t Keycode2Virtualkey(const std::string& KeyCode, bool& extended);

    /// The engine's own dialogs, each titled "Kelvora!" and owned by `parenthWnd`; each returns
    /// when the dialog closes, or at once when the engine does not offer it.
    void runMicTrainer(std::uintptr_t parenthWnd);
    void runUserTrainer(std::uintptr_t parenthWnd);
    void runProfileProperties(std::uintptr_t parenthWnd);

    /// Whether the activation input (vActivationKey) is held now.
    bool isPressedActivation() override;

    /// Ends the command being played and forgets those waiting to be played; every key and
    /// button held is released. Returns at once; safe from any thread.
    void StopPlaying();
    /// Returns once every accepted command has been played (or stopped) and released.
    void WaitUntilPlayed();

    /// Raised after an accepted recognition with the accepted commands' texts, each followed
    /// by a blank.
    std::function<void(const std::string& Command)> Recognized;
    /// Raised with Recognized, with what the engine reported and what was accepted.
    std::function<void(const RecognitionOutcome& outcome)> RecognizedOutcome;

private:
    // RecoContextEvents: the recognition context's events.
    void PhraseStart(std::int32_t StreamNumber, std::int64_t StreamPosition) override;
    void Interference(std::int32_t StreamNumber, std::int64_t StreamPosition,
                      int interference) override;
    void Recognition(std::int32_t StreamNumber, std::int64_t StreamPosition, int RecognitionType,
                     const RecognitionResult& Result) override;

    void RecoContext_PhraseStart(std::int32_t StreamNumber, std::int64_t StreamPosition);
    void RecoContext_Interference(std::int32_t StreamNumber, std::int64_t StreamPosition,
                                  int interference);
    void RecoContext_Recognition(std::int32_t StreamNumber, std::int64_t StreamPosition,
                                 int RecognitionType, const RecognitionResult& Result);

    // ActivationSource: what the player sees of the activation settings.
    std::uint8_t activationType() const override { return vActivationType; }
    const std::optional<KeyRecord>& activationKey() const override { return vActivationKey; }

    void addSkeleton();
    /// The number the list gives the command a recognised property names; 0 when the list no
    /// longer has it.
    std::int32_t currentNumberOf(const PhraseProperty& property) const;
    void runEngineDialog(std::uintptr_t parenthWnd, const std::string& typeOfUI);
    void showNoEngineMessage();
    void showCannotListenMessage(const std::string& reason);

    SpeechServices services_;
    cls_joystick oJoystick;
    ActivationInput activationInput_;
    PlaybackQueue playback_;
    std::unique_ptr<kelvora::RecoContext> oRecoContext;
    SpeechGrammar* oGrammar = nullptr;
    SpeechRule* oCommandRule = nullptr;
    SpeechRuleState* oChainState = nullptr;
    bool vInterference = false;
    bool vRuleActive = false;
    bool engineMissing_ = false;
};

}  // namespace kelvora
