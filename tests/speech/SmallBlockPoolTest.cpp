// The decoder library's list nodes come from Kelvora's pool, other blocks do not, and a thread
// that ends leaves its free blocks to the others; decoding is the same either way.

#include <gtest/gtest.h>

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/glist.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "SpeechTestSupport.h"
#include "platform/pocketsphinx/SmallBlockPool.h"
#include "support/SpeechAudio.h"

namespace kelvora::testing {
namespace {

std::uint64_t blocksMade() {
    return smallBlockCounts().blocksMade;
}

std::uint64_t handedOut() {
    return smallBlockCounts().handedOut;
}

/// A list of `count` nodes made by the library, each pointing at its own number.
glist_t makeList(std::vector<int>& values) {
    glist_t list = nullptr;
    for (int& value : values) {
        list = glist_add_ptr(list, &value);
    }
    return list;
}

TEST(SmallBlockPoolTest, OnlyTheLibrarysListNodesComeFromThePoolAndEndedThreadsLeaveTheirs) {
    std::vector<int> values(1000);
    // Another block of the same size, asked for by Kelvora's code: from the library.
    const std::uint64_t before = handedOut();
    void* own = ckd_calloc(1, 16);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(static_cast<const char*>(own)[15], 0);
    EXPECT_EQ(handedOut(), before);
    ckd_free(own);

    // A thread with no free blocks of its own takes 1000 and frees them as it ends.
    std::thread([&] {
        glist_t list = makeList(values);
        EXPECT_EQ(glist_count(list), 1000);
        glist_free(list);
    }).join();
    EXPECT_EQ(handedOut() - before, 1000U);
    const std::uint64_t afterFirst = blocksMade();

    // The next thread takes those over instead of making more; the nodes hold what they should.
    std::thread([&] {
        glist_t list = makeList(values);
        int expected = 999;
        for (gnode_t* node = list; node != nullptr; node = gnode_next(node)) {
            EXPECT_EQ(gnode_ptr(node), &values[static_cast<std::size_t>(expected--)]);
        }
        // A node grown by the library's realloc leaves the pool with its contents.
        auto* grown = static_cast<gnode_t*>(ckd_realloc(list, 256));
        EXPECT_EQ(gnode_ptr(grown), &values[999]);
        std::memset(static_cast<char*>(static_cast<void*>(grown)) + 16, 1, 240);
        list = gnode_next(grown);
        ckd_free(grown);
        glist_free(list);
    }).join();
    EXPECT_LE(blocksMade() - afterFirst, 8U);
}

TEST(SmallBlockPoolTest, GrammarDecoderHearsTheSameWithTheLibrarysOwnAllocation) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    SpeechClip clip;
    std::string error;
    ASSERT_TRUE(makeClip({"take cover"}, testVoices().front(), {}, clip, error)) << error;
    const auto hear = [&] {
        ps_decoder_t* decoder =
            newTestDecoder({"-dict", testConfig().dictionaryPath}, [](ps_decoder_t* d) {
                return ps_set_jsgf_string(d, "commands",
                                          "#JSGF V1.0; grammar commands; "
                                          "public <command> = fire | reload | take cover;") >= 0 &&
                       ps_set_search(d, "commands") >= 0;
            });
        if (decoder == nullptr) {
            return std::string("no decoder");
        }
        std::string heard = hearUtterance(decoder, clip.samples);
        ps_free(decoder);
        return heard;
    };
    const std::string pooled = hear();
    setSmallBlocksByLibraryOnly(true);
    const std::string library = hear();
    setSmallBlocksByLibraryOnly(false);
    EXPECT_EQ(pooled, library);
    EXPECT_EQ(pooled.rfind("take cover / ", 0), 0U) << pooled;
}

}  // namespace
}  // namespace kelvora::testing
