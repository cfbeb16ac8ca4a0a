#include "platform/pocketsphinx/PhoneLoop.h"

#include <pocketsphinx.h>
#include <sphinxbase/fsg_model.h>

#include <utility>

namespace kelvora {

bool addBackgroundSearch(ps_decoder_t* decoder, const char* name) {
    fsg_model_t* fsg = fsg_model_init(name, ps_get_logmath(decoder), 1.0, 2);
    fsg->start_state = 0;
    fsg->final_state = 1;
    fsg_model_trans_add(fsg, 0, 1, 0, fsg_model_word_add(fsg, "<sil>"));
    const bool added = ps_set_fsg(decoder, name, fsg) >= 0;
    if (!added || fsg->refcount > 1) {
        fsg_model_free(fsg);
    }
    return added;
}

void hearAsBackground(ps_decoder_t* decoder, const char* backgroundSearch, const char* searchInUse,
                      const std::int16_t* samples, std::size_t count) {
    const bool quick = *searchInUse != '\0' && ps_set_search(decoder, backgroundSearch) >= 0;
    ps_start_utt(decoder);
    ps_process_raw(decoder, samples, count, FALSE, FALSE);
    ps_end_utt(decoder);
    if (quick) {
        ps_set_search(decoder, searchInUse);
    }
}

PhoneLoop::PhoneLoop(ps_decoder_s* decoder, std::string loopSearch, std::string backgroundSearch)
    : decoder_(decoder),
      loopSearch_(std::move(loopSearch)),
      backgroundSearch_(std::move(backgroundSearch)) {}

PhoneLoop::~PhoneLoop() {
    if (inUtterance_ && !kept_) {
        ps_end_utt(decoder_);
    }
}

void PhoneLoop::start() {
    if (inUtterance_) {
        return;
    }
    settle();
    inUtterance_ = true;
    kept_ = true;
    keptAudio_.clear();
    keptBlocks_.clear();
}

void PhoneLoop::process(const std::int16_t* samples, std::size_t count) {
    if (!inUtterance_) {
        return;
    }
    if (kept_ && keptAudio_.size() + count > kMostKeptSamples) {
        // A long wait for speech, or sound the detector keeps taking for it: heard as it comes.
        flush(true);
    }
    if (kept_) {
        keptAudio_.insert(keptAudio_.end(), samples, samples + count);
        keptBlocks_.push_back(count);
    } else {
        ps_process_raw(decoder_, samples, count, FALSE, FALSE);
    }
}

void PhoneLoop::end() {
    if (!inUtterance_) {
        return;
    }
    inUtterance_ = false;
    if (!kept_) {
        ps_end_utt(decoder_);
    }
}

ps_decoder_s* PhoneLoop::decoded() {
    if (kept_) {
        flush(true);
    }
    return heardAsBackground_ ? nullptr : decoder_;
}

CepstralState PhoneLoop::state() {
    // Nothing heard yet since the start: the mean is as it was (starting an utterance does not
    // touch it).
    if (!(kept_ && inUtterance_ && keptAudio_.empty())) {
        settle();
    }
    return cepstralState(decoder_);
}

void PhoneLoop::restore(const CepstralState& state) {
    if (kept_ && !inUtterance_) {
        restoresAfter_.push_back(state);
        return;
    }
    if (!(kept_ && keptAudio_.empty())) {
        settle();
    }
    restoreCepstralState(decoder_, state);
}

void PhoneLoop::setMean(const std::vector<float>& mean) {
    settle();
    setCepstralMean(decoder_, mean);
}

void PhoneLoop::hearBackground(const std::int16_t* samples, std::size_t count) {
    if (inUtterance_) {
        return;
    }
    settle();
    hearAsBackground(decoder_, backgroundSearch_.c_str(), loopSearch_.c_str(), samples, count);
    heardAsBackground_ = true;
}

void PhoneLoop::settle() {
    if (!kept_) {
        return;
    }
    // An utterance under way must go on through the loop: its phones may yet be read. One
    // ended unread will not be.
    flush(inUtterance_);
}

void PhoneLoop::flush(bool throughLoop) {
    kept_ = false;
    const bool quick = !throughLoop && ps_set_search(decoder_, backgroundSearch_.c_str()) >= 0;
    ps_start_utt(decoder_);
    // Block by block as the audio came: the live cepstral mean moves on between blocks, so the
    // features are the ones the decoder would have computed hearing it live.
    std::size_t at = 0;
    for (const std::size_t count : keptBlocks_) {
        ps_process_raw(decoder_, keptAudio_.data() + at, count, FALSE, FALSE);
        at += count;
    }
    keptAudio_.clear();
    keptBlocks_.clear();
    if (!inUtterance_) {
        ps_end_utt(decoder_);
    }
    if (quick) {
        ps_set_search(decoder_, loopSearch_.c_str());
    }
    heardAsBackground_ = quick;
    for (const CepstralState& state : restoresAfter_) {
        restoreCepstralState(decoder_, state);
    }
    restoresAfter_.clear();
}

}  // namespace kelvora
