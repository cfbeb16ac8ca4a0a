// The phone loop decoding only what is read: what it reads must be what the loop would have
// found hearing everything live, and what it leaves unread must teach the decoder the same.

#include <gtest/gtest.h>

#include <pocketsphinx.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "SpeechTestSupport.h"
#include "platform/pocketsphinx/PhoneLoop.h"
#include "support/SpeechAudio.h"

namespace kelvora::testing {
namespace {

constexpr const char* kLoop = "phones";
constexpr const char* kBackground = "background";
constexpr std::size_t kBlock = 1024;  // samples per block, as the audio source hands them on

/// A phone-loop decoder made as the engine makes its own.
ps_decoder_t* newPhoneDecoder() {
    const std::string phoneModel = testConfig().phoneModelPath;
    return newTestDecoder({"-allphone_ci", "yes", "-lw", "2.0"}, [&](ps_decoder_t* decoder) {
        return ps_set_allphone_file(decoder, kLoop, phoneModel.c_str()) >= 0 &&
               ps_set_search(decoder, kLoop) >= 0 && addBackgroundSearch(decoder, kBackground);
    });
}

/// The phones found (name, first and last frame, acoustic score) and the path's score.
struct Phones {
    std::vector<std::tuple<std::string, int, int, std::int32_t>> phones;
    std::int32_t score = 0;
    bool operator==(const Phones&) const = default;
};

Phones phonesOf(ps_decoder_t* decoder) {
    Phones heard;
    ps_get_hyp(decoder, &heard.score);
    for (ps_seg_t* seg = ps_seg_iter(decoder); seg != nullptr; seg = ps_seg_next(seg)) {
        int first = 0;
        int last = 0;
        ps_seg_frames(seg, &first, &last);
        std::int32_t acoustic = 0;
        std::int32_t language = 0;
        std::int32_t back = 0;
        ps_seg_prob(seg, &acoustic, &language, &back);
        heard.phones.emplace_back(ps_seg_word(seg), first, last, acoustic);
    }
    return heard;
}

template <typename Hear>
void inBlocks(const std::vector<std::int16_t>& samples, Hear&& hear) {
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
        hear(samples.data() + at, std::min(kBlock, samples.size() - at));
    }
}

class PhoneLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!speechToolsAvailable()) {
            GTEST_SKIP() << "espeak-ng or sox missing";
        }
        live_ = newPhoneDecoder();
        kept_ = newPhoneDecoder();
        ASSERT_NE(live_, nullptr);
        ASSERT_NE(kept_, nullptr);
        std::string error;
        for (const char* text : {"fire at will", "cover me", "hold position", "go go go"}) {
            SpeechClip clip;
            ASSERT_TRUE(makeClip({text}, testVoices().front(), {}, clip, error)) << error;
            clips_.push_back(std::move(clip.samples));
        }
    }
    void TearDown() override {
        loop_.reset();
        for (ps_decoder_t* decoder : {live_, kept_}) {
            if (decoder != nullptr) {
                ps_free(decoder);
            }
        }
    }
    /// The live decoder hears `samples` as one utterance through the loop.
    Phones hearLive(const std::vector<std::int16_t>& samples) {
        ps_start_utt(live_);
        inBlocks(samples, [this](const std::int16_t* block, std::size_t count) {
            ps_process_raw(live_, block, count, FALSE, FALSE);
        });
        ps_end_utt(live_);
        return phonesOf(live_);
    }
    void hearKept(const std::vector<std::int16_t>& samples) {
        loop_->start();
        inBlocks(samples, [this](const std::int16_t* block, std::size_t count) {
            loop_->process(block, count);
        });
        loop_->end();
    }

    ps_decoder_t* live_ = nullptr;
    ps_decoder_t* kept_ = nullptr;
    std::unique_ptr<PhoneLoop> loop_;
    std::vector<std::vector<std::int16_t>> clips_;
};

TEST_F(PhoneLoopTest, ReadLaterItFindsWhatTheLoopFindsLiveAndUnreadItTeachesTheSame) {
    loop_ = std::make_unique<PhoneLoop>(kept_, kLoop, kBackground);

    // Read after the utterance ended.
    const Phones first = hearLive(clips_[0]);
    hearKept(clips_[0]);
    ASSERT_FALSE(first.phones.empty());
    EXPECT_EQ(phonesOf(loop_->decoded()), first);
    const CepstralState afterFirst = loop_->state();

    // Never read: heard as background when the next utterance starts. The next one's phones
    // and the cepstral mean after it are those of hearing both through the loop.
    hearLive(clips_[1]);
    hearKept(clips_[1]);
    EXPECT_EQ(loop_->state().mean, cepstralState(live_).mean);
    EXPECT_EQ(loop_->decoded(), nullptr) << "its phones were never found";
    const Phones third = hearLive(clips_[2]);
    hearKept(clips_[2]);
    EXPECT_EQ(phonesOf(loop_->decoded()), third);
    EXPECT_EQ(loop_->state().mean, cepstralState(live_).mean);

    // Read halfway through: the rest is heard live.
    const Phones fourth = hearLive(clips_[3]);
    const auto half = static_cast<std::ptrdiff_t>(clips_[3].size() / 2 / kBlock * kBlock);
    const auto keep = [this](const std::int16_t* block, std::size_t count) {
        loop_->process(block, count);
    };
    loop_->start();
    inBlocks({clips_[3].begin(), clips_[3].begin() + half}, keep);
    EXPECT_TRUE(loop_->keeping());
    loop_->decoded();
    EXPECT_FALSE(loop_->keeping());
    inBlocks({clips_[3].begin() + half, clips_[3].end()}, keep);
    loop_->end();
    EXPECT_EQ(phonesOf(loop_->decoded()), fourth);

    // A state put back after the end (as after a second hearing) is put back after the kept
    // audio is heard, not before.
    hearKept(clips_[0]);
    const Phones again = hearLive(clips_[0]);
    loop_->restore(afterFirst);
    restoreCepstralState(live_, afterFirst);
    EXPECT_EQ(phonesOf(loop_->decoded()), again);
    EXPECT_EQ(loop_->state().mean, cepstralState(live_).mean);
    EXPECT_EQ(loop_->state().frames, cepstralState(live_).frames);
}

}  // namespace
}  // namespace kelvora::testing
