/*
 * Keeps decoder settings as a flat list of alternating names and values, and passes that list to
 * PocketSphinx's command-line parser.
 */
#include "platform/pocketsphinx/SphinxOptions.h"

#include <pocketsphinx.h>

#include <cstdio>

namespace kelvora {

void setOption(SphinxOptions& options, const std::string& name, const std::string& value) {
    // Steps from name to name, so a value that looks like a name is not matched.
    for (std::size_t i = 0; i + 1 < options.size(); i += 2) {
        if (options[i] == name) {
            options[i + 1] = value;
            return;
        }
    }
    options.push_back(name);
    options.push_back(value);
}

void setOptions(SphinxOptions& options,
                const std::vector<std::pair<std::string, std::string>>& more) {
    for (const auto& [name, value] : more) {
        setOption(options, name, value);
    }
}

cmd_ln_t* parseOptions(const SphinxOptions& options) {
    std::vector<char*> argv;
    argv.reserve(options.size() + 1);
    for (const std::string& option : options) {
        argv.push_back(const_cast<char*>(option.c_str()));
    }
    // The closing null is not part of the count passed below.
    argv.push_back(nullptr);
    return cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(options.size()), argv.data(),
                          TRUE);
}

std::vector<std::pair<std::string, std::string>> warpOptions(double warp) {
    char text[32];
    // Fixed to four decimals: 1.1 becomes "1.1000".
    std::snprintf(text, sizeof text, "%.4f", warp);
    return {{"-warp_type", "inverse_linear"}, {"-warp_params", text}};
}

}  // namespace kelvora
