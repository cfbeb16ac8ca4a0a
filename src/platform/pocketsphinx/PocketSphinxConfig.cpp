#include "platform/pocketsphinx/PocketSphinxConfig.h"

#include <cstdlib>

namespace kelvora {

std::string defaultCepstralMeanPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/kelvora/cepstral-mean";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.local/state/kelvora/cepstral-mean";
    }
    return {};
}

}  // namespace kelvora
