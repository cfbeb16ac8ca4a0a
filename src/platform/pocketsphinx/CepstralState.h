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
/// Starts the decoder's live cepstral mean from `mean`, weighted as a full window of frames. The
/// decoder reads the model's feat.params after its own settings, so its -cmninit always comes
/// from the model: a mean of our own has to be set afterwards. A mean of another size is
/// ignored.
void setCepstralMean(ps_decoder_s* decoder, const std::vector<float>& mean);

}  // namespace kelvora
