/*
 * Turns one utterance into cepstra by asking the front end twice: first how many frames the audio
 * makes, then for the frames themselves.
 */
#include "platform/pocketsphinx/Cepstra.h"

#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/fe.h>

#include <type_traits>

namespace kelvora {

bool frontEndCepstra(fe_t* frontEnd, const std::vector<std::int16_t>& audio,
                     std::vector<float>& frames, int& count) {
    static_assert(std::is_same_v<mfcc_t, float>, "a floating-point front end");
    const int size = fe_get_output_size(frontEnd);
    fe_start_utt(frontEnd);
    const std::int16_t* samples = audio.data();
    std::size_t left = audio.size();
    int32 wanted = 0;
    // With no output buffer the front end only counts; samples and left stay put for the second
    // call.
    if (fe_process_frames(frontEnd, &samples, &left, nullptr, &wanted, nullptr) < 0) {
        return false;
    }
    // One row more than counted, for the last partial frame that fe_end_utt may write at
    // buffer[made].
    mfcc_t** buffer = static_cast<mfcc_t**>(ckd_calloc_2d(
        static_cast<std::size_t>(wanted) + 1, static_cast<std::size_t>(size), sizeof(mfcc_t)));
    int32 made = wanted;
    const bool processed =
        fe_process_frames(frontEnd, &samples, &left, buffer, &made, nullptr) >= 0;
    int32 last = 0;
    fe_end_utt(frontEnd, buffer[made], &last);
    made += last;
    frames.assign(buffer[0], buffer[0] + static_cast<std::size_t>(made) * size);
    ckd_free_2d(buffer);
    count = made;
    return processed && made > 0;
}

}  // namespace kelvora
