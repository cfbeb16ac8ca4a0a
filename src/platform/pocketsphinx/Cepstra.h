#pragma once

#include <cstdint>
#include <vector>

struct fe_s;

namespace kelvora {

/// Runs `audio` (16 kHz mono) through `frontEnd` as one utterance: `count` frames of cepstra,
/// each of the front end's output size, one after another in `frames`. False when the front end
/// fails or makes no frame.
bool frontEndCepstra(fe_s* frontEnd, const std::vector<std::int16_t>& audio,
                     std::vector<float>& frames, int& count);

}  // namespace kelvora
