/*
 * Saves, restores and seeds a decoder's running cepstral mean by working on its normaliser
 * directly. A caller can take a state, let the decoder hear something else, then put the state
 * back.
 */
#include "platform/pocketsphinx/CepstralState.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <type_traits>

namespace kelvora {

namespace {

static_assert(std::is_same_v<mfcc_t, float>, "the live cepstral mean is kept as floats");

// Null for a null decoder or one without a normaliser; callers check for it.
cmn_t* cepstralNormaliser(ps_decoder_t* decoder) {
    feat_t* features = decoder != nullptr ? ps_get_feat(decoder) : nullptr;
    return features != nullptr ? features->cmn_struct : nullptr;
}

}  // namespace

CepstralState cepstralState(ps_decoder_t* decoder) {
    CepstralState state;
    if (cmn_t* cmn = cepstralNormaliser(decoder); cmn != nullptr) {
        state.mean.assign(cmn->cmn_mean, cmn->cmn_mean + cmn->veclen);
        state.sum.assign(cmn->sum, cmn->sum + cmn->veclen);
        state.frames = cmn->nframe;
    }
    return state;
}

void restoreCepstralState(ps_decoder_t* decoder, const CepstralState& state) {
    cmn_t* cmn = cepstralNormaliser(decoder);
    // A state taken from a decoder without a normaliser has size 0, so it fails this check and
    // changes nothing.
    if (cmn == nullptr || static_cast<int>(state.mean.size()) != cmn->veclen) {
        return;
    }
    // All three go back together: later means are worked out from the sum and the frame count.
    std::copy(state.mean.begin(), state.mean.end(), cmn->cmn_mean);
    std::copy(state.sum.begin(), state.sum.end(), cmn->sum);
    cmn->nframe = state.frames;
}

void setCepstralMean(ps_decoder_t* decoder, const std::vector<float>& mean) {
    feat_t* features = decoder != nullptr ? ps_get_feat(decoder) : nullptr;
    if (features == nullptr || features->cmn_struct == nullptr ||
        static_cast<int>(mean.size()) != feat_cepsize(features)) {
        return;
    }
    cmn_live_set(features->cmn_struct, mean.data());
}

}  // namespace kelvora
