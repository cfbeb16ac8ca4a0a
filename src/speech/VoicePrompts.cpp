#include "speech/VoicePrompts.h"

#include <algorithm>

#include "model/Text.h"

namespace kelvora {

const std::vector<std::string>& phoneCoveringPrompts() {
    // Every phone of the CMU set appears at least once: AA AE AH AO AW AY B CH D DH EH ER EY F
    // G HH IH IY JH K L M N NG OW OY P R S SH T TH UH UW V W Y Z ZH.
    static const std::vector<std::string> prompts{"reload",
                                                  "jump",
                                                  "crouch",
                                                  "fire",
                                                  "open map",
                                                  "throw grenade",
                                                  "take cover",
                                                  "push forward",
                                                  "sprint",
                                                  "next weapon",
                                                  "previous weapon",
                                                  "zoom in",
                                                  "zoom out",
                                                  "hold position",
                                                  "follow me",
                                                  "attack the bridge",
                                                  "quick save",
                                                  "show inventory",
                                                  "switch view",
                                                  "lights on",
                                                  "pause the game",
                                                  "equip shield",
                                                  "cast a healing spell",
                                                  "join the boys at the garage"};
    return prompts;
}

std::vector<std::string> voiceTrainingPrompts(const std::vector<std::string>& listCommands) {
    std::vector<std::string> prompts;
    const auto add = [&prompts](const std::string& text) {
        std::string trimmed(trimSpaces(text));
        if (!trimmed.empty() && prompts.size() < kMaxPrompts &&
            std::find(prompts.begin(), prompts.end(), trimmed) == prompts.end()) {
            prompts.push_back(std::move(trimmed));
        }
    };
    for (const std::string& command : listCommands) {
        add(command);
    }
    for (const std::string& prompt : phoneCoveringPrompts()) {
        if (prompts.size() >= kMinPrompts) {
            break;
        }
        add(prompt);
    }
    return prompts;
}

}  // namespace kelvora
