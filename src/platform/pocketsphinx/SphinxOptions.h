#pragma once

#include <string>
#include <utility>
#include <vector>

struct cmd_ln_s;

namespace kelvora {

/// Decoder settings by their PocketSphinx names, as "-name value" pairs, each name once.
using SphinxOptions = std::vector<std::string>;

void setOption(SphinxOptions& options, const std::string& name, const std::string& value);
void setOptions(SphinxOptions& options,
                const std::vector<std::pair<std::string, std::string>>& more);

/// The decoder's settings from `options`; null if the library refuses them. The settings keep
/// pointers to the names: `options` must outlive them.
cmd_ln_s* parseOptions(const SphinxOptions& options);

/// The front end's frequency warp: the axis scaled by 1/`warp`. Always given explicitly: the
/// library keeps the last warp it was given in static storage, and an unset warp after a set
/// one is not reliably neutral.
std::vector<std::pair<std::string, std::string>> warpOptions(double warp);

}  // namespace kelvora
