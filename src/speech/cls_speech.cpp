#include "speech/cls_speech.h"

#include <utility>

#include "input/KeyNames.h"
#include "model/cls_command.h"

namespace kelvora {

namespace {

constexpr std::int32_t kGrammarId = 10;
constexpr const char* kCommandRuleName = "CommandRule";
constexpr std::int32_t kCommandRuleId = 2;
constexpr std::int32_t kCommandRuleAttributes = SRATopLevel | SRADynamic;  // 33
constexpr const char* kWordSeparators = " ";
constexpr float kWeight = 1.0F;

constexpr const char* kDialogTitle = "Kelvora!";
constexpr const char* kMicTraining = "MicTraining";
constexpr const char* kUserTraining = "UserTraining";
constexpr const char* kRecoProfileProperties = "RecoProfileProperties";

}  // namespace

cls_speech::cls_speech(SpeechServices services)
    : services_(std::move(services)),
      oJoystick(services_.joystickDriver),
      activationInput_(services_.keyState, services_.layout, oJoystick),
      playback_(services_.injector, services_.layout, services_.clock,
                [this](const std::optional<KeyRecord>& key) {
                    // Reads only the key state and the layout, both safe from the player's
                    // thread.
                    return activationInput_.isPressedActivation(key);
                }) {
    if (services_.stopSwitch != nullptr) {
        services_.stopSwitch->attach(playback_);
    }
}

cls_speech::~cls_speech() {
    // The context may outlive nothing of ours, but an engine worker could still post an event
    // for a sink that is going away: detach first.
    if (oRecoContext != nullptr) {
        oRecoContext->SetEventSink(nullptr);
    }
    if (services_.stopSwitch != nullptr) {
        services_.stopSwitch->detach(playback_);
    }
    // Whatever is playing stops here, and every key is let go, before the services go.
    playback_.stop();
}

void cls_speech::StopPlaying() {
    playback_.stop();
}

void cls_speech::WaitUntilPlayed() {
    playback_.waitUntilIdle();
}

void cls_speech::PauseRecognition() {
    if (oRecoContext != nullptr) {
        oRecoContext->SetRecognizerState(RecognizerStateValue::Inactive);
    }
}

void cls_speech::ResumeRecognition() {
    if (oRecoContext != nullptr) {
        oRecoContext->SetRecognizerState(RecognizerStateValue::Active);
    }
}

bool cls_speech::InitRecognition() {
    std::string error;
    oRecoContext = services_.engine.CreateSharedRecoContext(error);
    if (oRecoContext == nullptr) {
        engineMissing_ = true;
        showNoEngineMessage();
        if (services_.terminate) {
            services_.terminate();
        }
        return false;
    }
    oRecoContext->SetEventSink(this);

    oGrammar = oRecoContext->CreateGrammar(kGrammarId);
    if (oGrammar == nullptr) {
        showCannotListenMessage("it could not make a grammar for the commands");
        return false;
    }
    oCommandRule = oGrammar->AddRule(kCommandRuleName, kCommandRuleAttributes, kCommandRuleId);
    if (oCommandRule == nullptr) {
        oGrammar = nullptr;
        showCannotListenMessage("it refused the rule that holds the commands");
        return false;
    }
    oChainState = &oCommandRule->AddState();
    addSkeleton();
    return true;
}

// From the chain state an utterance either starts over through the rule itself (another
// command follows) or ends on the empty word transition.
void cls_speech::addSkeleton() {
    oChainState->AddRuleTransition(nullptr, *oCommandRule, "", 0, 0, kWeight);
    oChainState->AddWordTransition(nullptr, "", kWordSeparators, SPWT_LEXICAL, "", 0, 0, kWeight);
}

void cls_speech::LoadGrammarItem(const std::string& vText, std::int16_t vValue) {
    if (oCommandRule == nullptr) {
        return;
    }
    oCommandRule->InitialState().AddWordTransition(oChainState, vText, kWordSeparators,
                                                   SPWT_LEXICAL, vText, 0, vValue, kWeight);
    oChainState->AddWordTransition(oChainState, vText, kWordSeparators, SPWT_LEXICAL, vText, 0,
                                   vValue, kWeight);
}

void cls_speech::RemoveAllGrammar() {
    if (oCommandRule == nullptr) {
        return;
    }
    oCommandRule->Clear();
    oChainState = &oCommandRule->AddState();
    addSkeleton();
}

void cls_speech::CommitGrammar() {
    if (oCommandRule == nullptr) {
        return;
    }
    if (oCommandRule->InitialState().TransitionCount() > 0) {
        oGrammar->CommitRules();
        oGrammar->CmdSetRuleState(kCommandRuleName, SpeechRuleStateValue::Active);
        vRuleActive = true;
    } else if (vRuleActive) {
        // The last command was deleted. The engine still holds the rule as last committed;
        // switching it off keeps it from recognising commands the list no longer has.
        oGrammar->CmdSetRuleState(kCommandRuleName, SpeechRuleStateValue::Inactive);
        vRuleActive = false;
    }
}

std::int32_t cls_speech::Keycode2Virtualkey(const std::string& KeyCode, bool& extended) {
    return ::kelvora::Keycode2Virtualkey(services_.layout, KeyCode, extended);
}

void cls_speech::runMicTrainer(std::uintptr_t parenthWnd) {
    runEngineDialog(parenthWnd, kMicTraining);
}

void cls_speech::runUserTrainer(std::uintptr_t parenthWnd) {
    runEngineDialog(parenthWnd, kUserTraining);
}

void cls_speech::runProfileProperties(std::uintptr_t parenthWnd) {
    runEngineDialog(parenthWnd, kRecoProfileProperties);
}

void cls_speech::runEngineDialog(std::uintptr_t parenthWnd, const std::string& typeOfUI) {
    if (oRecoContext != nullptr && oRecoContext->IsUISupported(typeOfUI)) {
        oRecoContext->DisplayUI(parenthWnd, kDialogTitle, typeOfUI);
    }
}

bool cls_speech::isPressedActivation() {
    return activationInput_.isPressedActivation(vActivationKey);
}

// The engine is there but cannot listen to this list. Said, so that the user does not speak
// to an editor that never hears; the list itself can still be edited and saved.
void cls_speech::showCannotListenMessage(const std::string& reason) {
    services_.dialogs.showMessage(
        "The speech engine cannot listen to this command list: " + reason +
            ".\r\n\r\nThe list can still be edited and saved. Close it and open it again to "
            "try once more.",
        "CANNOT LISTEN", MessageIcon::Error, MessageButtons::Ok);
}

void cls_speech::showNoEngineMessage() {
    std::string text =
        "There is no Speech Recognition Engine installed on your machine. Please, visit the "
        "DOWNLOAD section at ";
    text += services_.webSiteAddress;
    text += " to download one.";
    text += "\r\n\r\n";
    text += "See Kelvora! documentation for further details. The application will now exit.";
    services_.dialogs.showMessage(text, "NO SPEECH ENGINE INSTALLED", MessageIcon::Error,
                                  MessageButtons::Ok);
}

// --- the recognition context's events

void cls_speech::PhraseStart(std::int32_t StreamNumber, std::int64_t StreamPosition) {
    RecoContext_PhraseStart(StreamNumber, StreamPosition);
}

void cls_speech::Interference(std::int32_t StreamNumber, std::int64_t StreamPosition,
                              int interference) {
    RecoContext_Interference(StreamNumber, StreamPosition, interference);
}

void cls_speech::Recognition(std::int32_t StreamNumber, std::int64_t StreamPosition,
                             int RecognitionType, const RecognitionResult& Result) {
    RecoContext_Recognition(StreamNumber, StreamPosition, RecognitionType, Result);
}

void cls_speech::RecoContext_PhraseStart(std::int32_t /*StreamNumber*/,
                                         std::int64_t /*StreamPosition*/) {
    vInterference = false;
}

// Any kind of interference (noise, no signal, too loud, too quiet) spoils the phrase.
void cls_speech::RecoContext_Interference(std::int32_t /*StreamNumber*/,
                                          std::int64_t /*StreamPosition*/, int /*interference*/) {
    vInterference = true;
}

// The engine numbers a command as the grammar it decided the utterance on numbered it. That is
// the list's numbering unless the list was edited since: the grammar then in use was committed
// before the edit (an utterance under way finishes on it), or the engine refused the new one
// and kept the old. Either way the property's text still names the command said. A command
// whose text no command has any more is gone; playing whatever now has its number would play
// another command's keystrokes.
std::int32_t cls_speech::currentNumberOf(const PhraseProperty& property) const {
    const CommandRecord* numbered = oCommandSet->command(property.Value);
    if (numbered != nullptr && numbered->commandString == property.Name) {
        return property.Value;
    }
    for (std::int32_t i = 1; i <= oCommandSet->commandCount(); ++i) {
        if (oCommandSet->command(i)->commandString == property.Name) {
            return i;
        }
    }
    return 0;
}

void cls_speech::RecoContext_Recognition(std::int32_t /*StreamNumber*/,
                                         std::int64_t /*StreamPosition*/, int /*RecognitionType*/,
                                         const RecognitionResult& Result) {
    std::string text;
    std::vector<PhraseProperty> accepted;
    PlaybackJob job{
        .commands = {}, .activationType = vActivationType, .activationKey = vActivationKey};

    if (!Result.Properties.empty() && !vInterference) {
        // Each command said is one property, in spoken order; every command is played in
        // full before the next.
        for (PhraseProperty property : Result.Properties) {
            if (property.Value <= 0 || oCommandSet == nullptr) {
                continue;
            }
            property.Value = currentNumberOf(property);
            if (property.Value <= 0) {
                continue;
            }
            if (oCommandSet->vConfidenceThreshold && property.Confidence < kConfidenceNormal) {
                continue;
            }
            text += property.Name;
            text += ' ';
            accepted.push_back(property);

            const KeyList* keys = oCommandSet->keys(property.Value);
            if (vNoActions || keys == nullptr) {
                continue;
            }
            // A copy: the list may be edited while the player's thread plays it.
            job.commands.push_back(*keys);
        }
    }
    if (!job.commands.empty()) {
        playback_.play(std::move(job));
    }

    if (text.empty()) {
        return;
    }
    if (RecognizedOutcome) {
        RecognizedOutcome(RecognitionOutcome{Result, accepted, text});
    }
    // Last: the receiver may react in ways that end this object's use.
    if (Recognized) {
        Recognized(text);
    }
}

}  // namespace kelvora
