#pragma once

#include <vector>

struct ps_decoder_s;

namespace kelvora {

/// A decoder's live cepstral mean with the running sums it comes from.
struct CepstralState {
    std::vector<float> mean;
    std::vector<float> sum;
    int frames = 0;
};

/// The decoder's live cepstral mean as it stands (empty for a decoder without one).
CepstralState cepstralState(ps_decoder_s* decoder);
/// Puts back a state taken from the same decoder (or one with the same front end); a state of
/// another size is ignored.
void restoreCepstralState(ps_decoder_s* decoder, const CepstralState& state);

}  // namespace kelvora
