// The tied-mixture model's frame scoring, in place of the library's own.
//
// How the library scores a frame: the model has one codebook of Gaussians per base phone and
// feature stream; every senone is a mixture over its phone's codebook. For each frame the
// library (1) copies the previous frame's best four codewords of every codebook, (2) works out
// those four again on this frame and sorts them, (3) for every codebook an active senone uses,
// runs through all its Gaussians and inserts each that scores at least the fourth best (as an
// integer) into the four, (4) scales the four of every active codebook against the best of the
// stream, and (5) mixes each active senone's score from its codebook's four and its mixture
// weights with an 8-bit log-add table. Steps 1-4, one Gaussian at a time with an early exit per
// Gaussian, were two thirds of listening's CPU; this file does them sixteen Gaussians at a time,
// into the library's own history of best codewords, and step 5 with the library's own table and
// the weights laid out senone by senone. Where Kelvora cannot mix (weights kept 4-bit clustered,
// or a sum that would index past the table) the library does: asked for a frame before its own
// frame counter, it takes the four kept for that frame as they are and only mixes the senones.
//
// An engine's grammar decoder and phone loop search the same codebooks on the same features
// (the loop a moment later), and a second hearing of an utterance searches its frames again:
// about a third of all full searches repeat one made before. Where a search's outcome cannot
// depend on the frame before (CodebookSearch.h: no ties among the best), it is remembered by
// the frame's features for a few seconds and the repeat copies it.
//
// The scores must be the library's to the bit: the rejection thresholds, the speaker fitting
// and every figure measured are read off them. So each Gaussian is summed over its dimensions
// in the library's order with the same single-precision subtract, square, multiply and
// subtract (no fused multiply-add: this file is built with -ffp-contract=off), and the
// insertion into the best four keeps the library's order of ties. Skipping the early exit
// changes nothing: a Gaussian's running score only falls as dimensions are added, so one that
// ends at or above the threshold never left early, and one that ends below it is dropped
// either way.
//
// The library calls its scorer through a table of functions filled in by symbol name, so a
// function of the same name in the program takes its place for every decoder the process
// makes; the library's own is found behind it with dlsym(RTLD_NEXT). That is why this hook is
// one object for the process rather than a backend handed in: nothing can be handed to a
// function the library calls by name. The library's structures are read as Debian's
// libpocketsphinx 0.8+5prealpha lays them out; a model whose table, sizes or pointers do not
// look as expected is left to the library, and the first frames of each model are scored both
// ways and compared, any difference handing the model back to the library for good.

#include "platform/pocketsphinx/MixtureScoring.h"

#include "platform/pocketsphinx/CodebookSearch.h"
#include "platform/pocketsphinx/LooseCount.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

extern "C" std::int32_t ptm_mgau_frame_eval(void* model, std::int16_t* senoneScores,
                                            std::uint8_t* senoneActive, std::int32_t activeCount,
                                            float** features, std::int32_t frame,
                                            std::int32_t computeAll);

namespace {

using kelvora::MixtureScoringCounts;
using kelvora::placeRescored;
using kelvora::searchCodebook;
using kelvora::settledWithoutHistory;

// --- The library's structures, as its tied-mixture scorer lays them out.

using LibraryTopCodeword = kelvora::TopCodeword;
static_assert(sizeof(LibraryTopCodeword) == 8);

struct LibraryFrameBest {
    LibraryTopCodeword*** top;       // [codebook][stream][rank]
    std::uint32_t* activeCodebooks;  // one bit a codebook, 32 a word
};

struct LibraryGaussians {
    float**** means;           // [codebook][stream][codeword] -> dimensions
    float**** variances;       // the same, already 1 / (2 variance)
    float*** logDeterminants;  // [codebook][stream][codeword]
    void* logMath;
    std::int32_t codebooks;
    std::int32_t streams;
    std::int32_t codewords;
    std::int32_t* streamLengths;
};

struct LibraryLogAddTable {  // the head of the library's log-math object
    void* table;
    std::uint32_t size;
    std::uint8_t width;
    std::int8_t shift;
};

struct LibraryScorerFunctions {
    const char* name;
    void* frameEval;
    void* transform;
    void* free;
};

struct LibraryMixtureModel {
    LibraryScorerFunctions* functions;
    std::int32_t frameIndex;
    void* config;
    LibraryGaussians* gaussians;
    std::int32_t senones;
    std::uint8_t* senoneCodebook;
    std::uint8_t*** mixtureWeights;
    void* mixtureWeightsMap;
    std::uint8_t* mixtureWeightCodebook;
    std::int16_t topCount;
    std::int16_t downsampling;
    LibraryFrameBest* history;
    LibraryFrameBest* current;
    std::int32_t historyLength;
    void* logMath8Bit;
    void* logMathFull;
};

static_assert(offsetof(LibraryMixtureModel, frameIndex) == 8);
static_assert(offsetof(LibraryMixtureModel, gaussians) == 24);
static_assert(offsetof(LibraryMixtureModel, senoneCodebook) == 40);
static_assert(offsetof(LibraryMixtureModel, topCount) == 72);
static_assert(offsetof(LibraryMixtureModel, history) == 80);
static_assert(offsetof(LibraryMixtureModel, current) == 88);
static_assert(offsetof(LibraryMixtureModel, historyLength) == 96);
static_assert(offsetof(LibraryGaussians, codebooks) == 32);
static_assert(offsetof(LibraryGaussians, streamLengths) == 48);
static_assert(sizeof(LibraryFrameBest) == 16);

constexpr int kScoreShift = 10;  // scores kept in 1/1024ths
constexpr std::int32_t kWorstScore = static_cast<std::int32_t>(0xE0000000u);
constexpr std::int32_t kLowestScaledScore = 96;  // codeword scores clamp here

using FrameEval = std::int32_t (*)(void*, std::int16_t*, std::uint8_t*, std::int32_t, float**,
                                   std::int32_t, std::int32_t);
using ModelFree = void (*)(void*);
using ModelTransform = std::int32_t (*)(void*, void*);

// --- Densities, many Gaussians at a time.

#if defined(__x86_64__) && defined(__GNUC__)
#define KELVORA_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define KELVORA_VECTOR_CLONES
#endif

constexpr int kLanes = kelvora::kSearchGroup;

using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));

/// out[k] = logDeterminant[k] - sum over j of ((z[j] - mean[j][k])^2 * variance[j][k]), summed
/// over j in order, for `count` codewords (a multiple of kLanes). `interleaved` holds kLanes
/// codewords at a time, dimension by dimension, their kLanes means then their kLanes variances,
/// so that each group's numbers are read in one run.
KELVORA_VECTOR_CLONES
void densities(const float* z, const float* interleaved, const float* logDeterminants, int count,
               int length, float* out) {
    for (int k = 0; k < count; k += kLanes) {
        Lanes d;
        std::memcpy(&d, logDeterminants + k, sizeof d);
        for (int j = 0; j < length; ++j) {
            Lanes mean;
            Lanes variance;
            std::memcpy(&mean, interleaved, sizeof mean);
            std::memcpy(&variance, interleaved + kLanes, sizeof variance);
            interleaved += 2 * kLanes;
            const Lanes difference = z[j] - mean;
            const Lanes square = difference * difference;
            const Lanes weighed = square * variance;
            d = d - weighed;
        }
        std::memcpy(out + k, &d, sizeof d);
    }
}

/// scores[k] -= best, in 16 bits (wrapping as the library's scores do).
KELVORA_VECTOR_CLONES
void relativeTo(std::int16_t* scores, std::size_t count, std::int16_t best) {
    constexpr std::size_t kShorts = 32;
    using Shorts = std::int16_t __attribute__((vector_size(kShorts * sizeof(std::int16_t))));
    std::size_t k = 0;
    for (; k + kShorts <= count; k += kShorts) {
        Shorts v;
        std::memcpy(&v, scores + k, sizeof v);
        v -= best;
        std::memcpy(scores + k, &v, sizeof v);
    }
    for (; k < count; ++k) {
        scores[k] = static_cast<std::int16_t>(scores[k] - best);
    }
}

/// One codeword's density, laid out as the library keeps it (dimensions of a codeword together).
float density(const float* z, const float* mean, const float* variance, float logDeterminant,
              int length) {
    float d = logDeterminant;
    for (int j = 0; j < length; ++j) {
        const float difference = z[j] - mean[j];
        const float square = difference * difference;
        const float weighed = square * variance[j];
        d = d - weighed;
    }
    return d;
}

/// One model's codebooks laid out dimension by dimension, and what is known of its scoring.
struct PreparedModel {
    int codebooks = 0;
    int streams = 0;
    int codewords = 0;
    int topCount = 0;
    std::vector<int> streamLengths;
    std::vector<std::size_t> offsets;  // [codebook * streams + stream] into means / variances
    /// See densities(); shared by the models loaded from the same means and variances.
    std::shared_ptr<const std::vector<float>> interleaved;
    /// The mixture weights senone by senone, [stream][senone][codeword], when Kelvora mixes the
    /// senones too (null: the library does); shared as `interleaved` is.
    std::shared_ptr<const std::vector<std::uint8_t>> weights;
    const std::uint8_t* logAddTable = nullptr;
    int logAddSize = 0;
    std::vector<float> scratch;  // one codebook's densities
    std::uint64_t framesToCheck = 0;
    bool libraryOnly = false;
    // What the library made of a checked frame, to compare with.
    std::vector<std::int16_t> checkScores;
    std::vector<LibraryTopCodeword> checkTop;
    std::vector<std::uint32_t> checkActive;
};

bool isSet(const std::uint32_t* bits, int index) {
    return ((bits[index / 32] >> (index % 32)) & 1U) != 0;
}

/// What full searches of the codebooks found for recent frames, where it did not depend on the
/// frame before (settledWithoutHistory). An engine's two decoders search the same codebooks on
/// the same features, the phone loop a moment after the grammar decoder, and a second hearing
/// of an utterance searches its frames again: about a third of all searches are repeats.
/// One for each thread and model layout (and number of best codewords kept), so that nothing
/// is shared between threads.
class SearchMemory {
public:
    static constexpr std::size_t kFrames = 256;

    SearchMemory(const PreparedModel& model);

    bool serves(const PreparedModel& model) const;
    bool orphaned() const { return layout_.expired(); }

    /// This frame's slot, found by its features or made afresh in place of the oldest.
    std::size_t slotFor(float* const* features);

    const LibraryTopCodeword* found(std::size_t slot, std::size_t search) const {
        return known_[slot * searches_ + search] != 0
                   ? tops_.data() + (slot * searches_ + search) * topCount_
                   : nullptr;
    }
    void remember(std::size_t slot, std::size_t search, const LibraryTopCodeword* top) {
        std::memcpy(tops_.data() + (slot * searches_ + search) * topCount_, top,
                    topCount_ * sizeof(LibraryTopCodeword));
        known_[slot * searches_ + search] = 1;
    }

private:
    std::weak_ptr<const std::vector<float>> layout_;
    std::size_t topCount_;
    std::size_t searches_;  // codebooks * streams
    std::vector<int> streamLengths_;
    std::size_t featureLength_;
    std::vector<float> features_;           // [slot][all streams' dimensions]
    std::vector<std::uint8_t> known_;       // [slot][search]
    std::vector<LibraryTopCodeword> tops_;  // [slot][search][rank]
    std::vector<std::uint64_t> hashes_;     // [slot]
    std::unordered_map<std::uint64_t, std::size_t> slotOfHash_;
    std::size_t next_ = 0;
    std::size_t used_ = 0;
};

SearchMemory::SearchMemory(const PreparedModel& model)
    : layout_(model.interleaved),
      topCount_(static_cast<std::size_t>(model.topCount)),
      searches_(static_cast<std::size_t>(model.codebooks) *
                static_cast<std::size_t>(model.streams)),
      streamLengths_(model.streamLengths),
      featureLength_(0) {
    for (const int length : streamLengths_) {
        featureLength_ += static_cast<std::size_t>(length);
    }
    features_.resize(kFrames * featureLength_);
    known_.resize(kFrames * searches_);
    tops_.resize(kFrames * searches_ * topCount_);
    hashes_.resize(kFrames);
}

bool SearchMemory::serves(const PreparedModel& model) const {
    // The same layout object, not one made later at the same address.
    return !layout_.expired() && !layout_.owner_before(model.interleaved) &&
           !model.interleaved.owner_before(layout_) &&
           topCount_ == static_cast<std::size_t>(model.topCount) &&
           streamLengths_ == model.streamLengths;
}

std::size_t SearchMemory::slotFor(float* const* features) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (std::size_t s = 0; s < streamLengths_.size(); ++s) {
        for (int j = 0; j < streamLengths_[s]; ++j) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, features[s] + j, sizeof bits);
            hash = (hash ^ bits) * 1099511628211ULL;
        }
    }
    const auto sameFeatures = [&](std::size_t slot) {
        const float* kept = features_.data() + slot * featureLength_;
        for (std::size_t s = 0; s < streamLengths_.size(); ++s) {
            const auto length = static_cast<std::size_t>(streamLengths_[s]);
            if (std::memcmp(kept, features[s], length * sizeof(float)) != 0) {
                return false;
            }
            kept += length;
        }
        return true;
    };
    if (const auto found = slotOfHash_.find(hash);
        found != slotOfHash_.end() && sameFeatures(found->second)) {
        return found->second;
    }
    const std::size_t slot = next_;
    next_ = (next_ + 1) % kFrames;
    if (used_ < kFrames) {
        ++used_;
    } else if (const auto old = slotOfHash_.find(hashes_[slot]);
               old != slotOfHash_.end() && old->second == slot) {
        slotOfHash_.erase(old);
    }
    float* kept = features_.data() + slot * featureLength_;
    for (std::size_t s = 0; s < streamLengths_.size(); ++s) {
        const auto length = static_cast<std::size_t>(streamLengths_[s]);
        std::memcpy(kept, features[s], length * sizeof(float));
        kept += length;
    }
    std::memset(known_.data() + slot * searches_, 0, searches_);
    hashes_[slot] = hash;
    slotOfHash_[hash] = slot;
    return slot;
}

/// This thread's memory for `model`'s layout: a few are kept, the least recently used going.
SearchMemory& searchMemoryFor(const PreparedModel& model) {
    constexpr std::size_t kKept = 4;
    thread_local std::vector<std::unique_ptr<SearchMemory>> memories;
    for (std::size_t i = 0; i < memories.size(); ++i) {
        if (memories[i]->serves(model)) {
            std::rotate(memories.begin(), memories.begin() + static_cast<std::ptrdiff_t>(i),
                        memories.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return *memories.front();
        }
    }
    // Those of layouts gone (their models all freed) first, else the least recently used.
    std::erase_if(memories, [](const auto& memory) { return memory->orphaned(); });
    if (memories.size() == kKept) {
        memories.pop_back();
    }
    memories.insert(memories.begin(), std::make_unique<SearchMemory>(model));
    return *memories.front();
}

/// `made`, or a layout already made that is the same: the decoders of one engine mostly load the
/// same model, and one layout serves them all.
template <typename Value>
std::shared_ptr<const std::vector<Value>> shareLayout(
    std::vector<std::weak_ptr<const std::vector<Value>>>& layouts, std::vector<Value> made) {
    std::erase_if(layouts, [](const auto& layout) { return layout.expired(); });
    for (const auto& layout : layouts) {
        auto existing = layout.lock();
        if (existing && *existing == made) {
            return existing;
        }
    }
    auto shared = std::make_shared<const std::vector<Value>>(std::move(made));
    layouts.push_back(shared);
    return shared;
}

/// The process's hook: the library's own functions behind Kelvora's, and the prepared models.
class MixtureScoringHook {
public:
    MixtureScoringHook()
        : libraryFrameEval_(reinterpret_cast<FrameEval>(dlsym(RTLD_NEXT, "ptm_mgau_frame_eval"))),
          libraryFree_(reinterpret_cast<ModelFree>(dlsym(RTLD_NEXT, "ptm_mgau_free"))),
          libraryTransform_(
              reinterpret_cast<ModelTransform>(dlsym(RTLD_NEXT, "ptm_mgau_mllr_transform"))) {}

    static MixtureScoringHook& instance() {
        // Never destroyed: a model may still be freed while the process exits.
        static MixtureScoringHook* const hook = new MixtureScoringHook();
        return *hook;
    }

    std::int32_t frameEval(void* model, std::int16_t* senoneScores, std::uint8_t* senoneActive,
                           std::int32_t activeCount, float** features, std::int32_t frame,
                           std::int32_t computeAll);
    void forget(void* model) {
        const std::lock_guard lock(mutex_);
        models_.erase(model);
    }
    void free(void* model) {
        forget(model);
        if (libraryFree_ != nullptr) {
            libraryFree_(model);
        }
    }
    std::int32_t transform(void* model, void* transformation) {
        forget(model);  // the means and variances change: lay them out again when next scored
        return libraryTransform_ != nullptr ? libraryTransform_(model, transformation) : -1;
    }

    MixtureScoringCounts counts() const {
        MixtureScoringCounts c;
        c.vectorFrames = vectorFrames_.load();
        c.libraryFrames = libraryFrames_.load();
        c.checkedFrames = checkedFrames_.load();
        c.mismatches = mismatches_.load();
        c.models = preparedModels_.load();
        c.mixedModels = mixedModels_.load();
        c.codebookSearches = searches_.load();
        c.rememberedSearches = rememberedSearches_.load();
        return c;
    }
    void setCheckFrames(std::uint64_t frames) { checkFrames_.store(frames); }
    void setLibraryOnly(bool libraryOnly) { libraryOnly_.store(libraryOnly); }

private:
    PreparedModel* prepared(LibraryMixtureModel* model);
    std::unique_ptr<PreparedModel> prepare(const LibraryMixtureModel& model);
    void prepareMixing(const LibraryMixtureModel& model, PreparedModel& prepared);
    bool mixOwnSenones(const PreparedModel& prepared, LibraryMixtureModel& model,
                       std::int16_t* senoneScores, const std::uint8_t* senoneActive,
                       std::int32_t activeCount, bool computeAll) const;
    void scoreCodebooks(PreparedModel& prepared, LibraryMixtureModel& model,
                        const std::uint8_t* senoneActive, std::int32_t activeCount,
                        float** features, std::int32_t frame, bool computeAll);
    std::int32_t mixSenones(LibraryMixtureModel& model, std::int16_t* senoneScores,
                            std::uint8_t* senoneActive, std::int32_t activeCount, float** features,
                            std::int32_t frame, std::int32_t computeAll) {
        // Asked for a frame before its own frame counter, the library takes the best codewords
        // kept for that frame as they are and only mixes the senones.
        const std::int32_t frameIndex = model.frameIndex;
        model.frameIndex = frame + 1;
        const std::int32_t result = libraryFrameEval_(&model, senoneScores, senoneActive,
                                                      activeCount, features, frame, computeAll);
        model.frameIndex = frameIndex;
        return result;
    }

    FrameEval libraryFrameEval_;
    ModelFree libraryFree_;
    ModelTransform libraryTransform_;
    std::mutex mutex_;
    std::unordered_map<void*, std::unique_ptr<PreparedModel>> models_;
    std::vector<std::weak_ptr<const std::vector<float>>> codebookLayouts_;
    std::vector<std::weak_ptr<const std::vector<std::uint8_t>>> weightLayouts_;
    std::atomic<std::uint64_t> checkFrames_{32};
    std::atomic<bool> libraryOnly_{false};
    std::atomic<std::uint64_t> vectorFrames_{0};
    std::atomic<std::uint64_t> libraryFrames_{0};
    std::atomic<std::uint64_t> checkedFrames_{0};
    std::atomic<std::uint64_t> mismatches_{0};
    std::atomic<std::uint64_t> preparedModels_{0};
    std::atomic<std::uint64_t> mixedModels_{0};
    std::atomic<std::uint64_t> searches_{0};
    std::atomic<std::uint64_t> rememberedSearches_{0};
};

PreparedModel* MixtureScoringHook::prepared(LibraryMixtureModel* model) {
    const std::lock_guard lock(mutex_);
    auto found = models_.find(model);
    if (found == models_.end()) {
        auto made = libraryOnly_.load() ? nullptr : prepare(*model);
        if (made) {
            made->framesToCheck = checkFrames_.load();
            preparedModels_.fetch_add(1);
        } else {
            made = std::make_unique<PreparedModel>();
            made->libraryOnly = true;
        }
        found = models_.emplace(model, std::move(made)).first;
    }
    return found->second.get();
}

std::unique_ptr<PreparedModel> MixtureScoringHook::prepare(const LibraryMixtureModel& model) {
    // Only a model that looks exactly as expected: the library's own table of functions, with
    // this program's scorer in it, and sizes the library's loaders allow.
    const LibraryScorerFunctions* functions = model.functions;
    if (functions == nullptr || functions->name == nullptr ||
        std::strcmp(functions->name, "ptm") != 0 ||
        functions->frameEval != reinterpret_cast<void*>(&ptm_mgau_frame_eval)) {
        return nullptr;
    }
    const LibraryGaussians* g = model.gaussians;
    if (g == nullptr || g->means == nullptr || g->variances == nullptr ||
        g->logDeterminants == nullptr || g->streamLengths == nullptr || g->codebooks < 1 ||
        g->codebooks > 256 || g->streams < 1 || g->streams > 8 || g->codewords < 1 ||
        g->codewords > 4096 || g->codewords % kLanes != 0 || model.topCount < 1 ||
        model.topCount > g->codewords || model.downsampling < 1 || model.historyLength < 1 ||
        model.history == nullptr || model.senoneCodebook == nullptr || model.senones < 1) {
        return nullptr;
    }
    auto prepared = std::make_unique<PreparedModel>();
    prepared->codebooks = g->codebooks;
    prepared->streams = g->streams;
    prepared->codewords = g->codewords;
    prepared->topCount = model.topCount;
    for (int s = 0; s < g->streams; ++s) {
        if (g->streamLengths[s] < 1 || g->streamLengths[s] > 128) {
            return nullptr;
        }
        prepared->streamLengths.push_back(g->streamLengths[s]);
    }
    std::size_t total = 0;
    for (int c = 0; c < g->codebooks; ++c) {
        for (int s = 0; s < g->streams; ++s) {
            prepared->offsets.push_back(total);
            total += static_cast<std::size_t>(g->codewords) *
                     static_cast<std::size_t>(prepared->streamLengths[s]);
        }
    }
    std::vector<float> interleaved(2 * total);
    const auto codewords = static_cast<std::size_t>(g->codewords);
    for (int c = 0; c < g->codebooks; ++c) {
        for (int s = 0; s < g->streams; ++s) {
            const auto length = static_cast<std::size_t>(prepared->streamLengths[s]);
            const float* means = g->means[c][s][0];
            const float* variances = g->variances[c][s][0];
            if (means == nullptr || variances == nullptr || g->logDeterminants[c][s] == nullptr) {
                return nullptr;
            }
            float* out = interleaved.data() +
                         2 * prepared->offsets[static_cast<std::size_t>(c * g->streams + s)];
            for (std::size_t group = 0; group < codewords; group += kLanes) {
                for (std::size_t j = 0; j < length; ++j) {
                    for (std::size_t lane = 0; lane < kLanes; ++lane) {
                        out[lane] = means[(group + lane) * length + j];
                        out[kLanes + lane] = variances[(group + lane) * length + j];
                    }
                    out += 2 * kLanes;
                }
            }
        }
    }
    prepared->interleaved = shareLayout(codebookLayouts_, std::move(interleaved));
    prepareMixing(model, *prepared);
    prepared->scratch.resize(codewords);
    return prepared;
}

void MixtureScoringHook::prepareMixing(const LibraryMixtureModel& model, PreparedModel& prepared) {
    // Mixture weights kept as one byte each (not the 4-bit clustered kind), and the library's
    // 8-bit log-add table of at least 256 entries (a weight plus a scaled codeword score stays
    // below 256).
    const auto* logAdd = static_cast<const LibraryLogAddTable*>(model.logMath8Bit);
    if (model.mixtureWeights == nullptr || model.mixtureWeightCodebook != nullptr ||
        logAdd == nullptr || logAdd->table == nullptr || logAdd->width != 1 || logAdd->size < 256) {
        return;
    }
    const auto senones = static_cast<std::size_t>(model.senones);
    const auto codewords = static_cast<std::size_t>(prepared.codewords);
    std::vector<std::uint8_t> weights(static_cast<std::size_t>(prepared.streams) * senones *
                                      codewords);
    for (std::size_t f = 0; f < static_cast<std::size_t>(prepared.streams); ++f) {
        if (model.mixtureWeights[f] == nullptr) {
            return;
        }
        for (std::size_t k = 0; k < codewords; ++k) {
            const std::uint8_t* row = model.mixtureWeights[f][k];
            if (row == nullptr) {
                return;
            }
            for (std::size_t sen = 0; sen < senones; ++sen) {
                weights[(f * senones + sen) * codewords + k] = row[sen];
            }
        }
    }
    prepared.weights = shareLayout(weightLayouts_, std::move(weights));
    prepared.logAddTable = static_cast<const std::uint8_t*>(logAdd->table);
    prepared.logAddSize = static_cast<int>(logAdd->size);
    mixedModels_.fetch_add(1);
}

bool MixtureScoringHook::mixOwnSenones(const PreparedModel& prepared, LibraryMixtureModel& model,
                                       std::int16_t* senoneScores, const std::uint8_t* senoneActive,
                                       std::int32_t activeCount, bool computeAll) const {
    // Each senone's score from its codebook's best codewords and its weights for them, a
    // stream at a time, log-added with the library's table in negated log units; then every
    // score made relative to the best (the smallest).
    const LibraryFrameBest* now = model.current;
    const std::uint8_t* table = prepared.logAddTable;
    const int tableSize = prepared.logAddSize;
    const auto senones = static_cast<std::size_t>(model.senones);
    const auto codewords = static_cast<std::size_t>(prepared.codewords);
    const int topCount = prepared.topCount;
    std::memset(senoneScores, 0, senones * sizeof(std::int16_t));
    const std::int32_t count = computeAll ? model.senones : activeCount;
    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    int senone = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        senone = computeAll ? i : senone + senoneActive[i];
        const int codebook = model.senoneCodebook[senone];
        if (!isSet(now->activeCodebooks, codebook)) {
            // A senone of a codebook left out of this frame scores as badly as a codeword can.
            for (int s = 0; s < prepared.streams; ++s) {
                for (int r = 0; r < topCount; ++r) {
                    now->top[codebook][s][r].score = kLowestScaledScore;
                }
            }
        }
        std::int32_t score = 0;
        for (int s = 0; s < prepared.streams; ++s) {
            const LibraryTopCodeword* top = now->top[codebook][s];
            const std::uint8_t* weights =
                prepared.weights->data() +
                (static_cast<std::size_t>(s) * senones + static_cast<std::size_t>(senone)) *
                    codewords;
            std::int32_t mixed = weights[top[0].codeword] + top[0].score;
            for (int r = 1; r < topCount; ++r) {
                const std::int32_t other = weights[top[r].codeword] + top[r].score;
                const std::int32_t low = std::min(mixed, other);
                const std::int32_t apart = std::max(mixed, other) - low;
                if (apart >= tableSize) {
                    // Past the end of the table (a sum gone below zero): the library's own
                    // mixing gives this frame whatever it gives.
                    return false;
                }
                mixed = low - table[apart];
            }
            score += mixed;
        }
        best = std::min(best, score);
        senoneScores[senone] = static_cast<std::int16_t>(score);
    }
    relativeTo(senoneScores, senones, static_cast<std::int16_t>(best));
    return true;
}

void MixtureScoringHook::scoreCodebooks(PreparedModel& prepared, LibraryMixtureModel& model,
                                        const std::uint8_t* senoneActive, std::int32_t activeCount,
                                        float** features, std::int32_t frame, bool computeAll) {
    const LibraryGaussians& g = *model.gaussians;
    const int index = frame % model.historyLength;
    LibraryFrameBest* now = model.history + index;
    const LibraryFrameBest* before =
        model.history + (index == 0 ? model.historyLength - 1 : index - 1);
    model.current = now;
    const int topCount = prepared.topCount;
    // The previous frame's best codewords are where this frame's search starts.
    std::memcpy(now->top[0][0], before->top[0][0],
                static_cast<std::size_t>(prepared.codebooks) *
                    static_cast<std::size_t>(prepared.streams) *
                    static_cast<std::size_t>(topCount) * sizeof(LibraryTopCodeword));

    const int words = (prepared.codebooks + 31) / 32;
    std::uint32_t* active = now->activeCodebooks;
    if (computeAll) {
        std::memset(active, 0xFF, static_cast<std::size_t>(words) * sizeof(std::uint32_t));
    } else {
        std::memset(active, 0, static_cast<std::size_t>(words) * sizeof(std::uint32_t));
        int senone = 0;
        for (std::int32_t i = 0; i < activeCount; ++i) {
            senone += senoneActive[i];
            const int codebook = model.senoneCodebook[senone];
            active[codebook / 32] |= 1U << (codebook % 32);
        }
    }

    const bool searchAll = frame % model.downsampling == 0;
    float* scratch = prepared.scratch.data();
    SearchMemory* memory = searchAll ? &searchMemoryFor(prepared) : nullptr;
    const std::size_t slot = memory != nullptr ? memory->slotFor(features) : 0;
    for (int c = 0; c < prepared.codebooks; ++c) {
        const bool searched = searchAll && isSet(active, c);
        for (int s = 0; s < prepared.streams; ++s) {
            LibraryTopCodeword* top = now->top[c][s];
            const float* z = features[s];
            const int length = prepared.streamLengths[static_cast<std::size_t>(s)];
            const float* logDeterminants = g.logDeterminants[c][s];
            if (!searched) {
                // Only the kept codewords again, as the library does for every codebook.
                const float* means = g.means[c][s][0];
                const float* variances = g.variances[c][s][0];
                for (int r = 0; r < topCount; ++r) {
                    const std::ptrdiff_t codeword = top[r].codeword;
                    const float d =
                        density(z, means + codeword * length, variances + codeword * length,
                                logDeterminants[codeword], length);
                    placeRescored(top, r, static_cast<std::int32_t>(d));
                }
                continue;
            }
            const auto search = static_cast<std::size_t>(c * prepared.streams + s);
            if (const LibraryTopCodeword* found = memory->found(slot, search)) {
                std::memcpy(top, found, static_cast<std::size_t>(topCount) * sizeof *top);
                kelvora::addLoosely(rememberedSearches_);
                continue;
            }
            const std::size_t offset = prepared.offsets[search];
            densities(z, prepared.interleaved->data() + 2 * offset, logDeterminants,
                      prepared.codewords, length, scratch);
            searchCodebook(top, topCount, scratch, prepared.codewords);
            kelvora::addLoosely(searches_);
            if (settledWithoutHistory(top, topCount, scratch, prepared.codewords)) {
                memory->remember(slot, search, top);
            }
        }
    }

    // Scale every active codebook's best against the best of its stream, for the library's
    // 8-bit log-add table.
    for (int s = 0; s < prepared.streams; ++s) {
        std::int32_t norm = kWorstScore;
        for (int c = 0; c < prepared.codebooks; ++c) {
            if (isSet(active, c)) {
                const std::int32_t best = now->top[c][s][0].score >> kScoreShift;
                if (norm < best) {
                    norm = best;
                }
            }
        }
        for (int c = 0; c < prepared.codebooks; ++c) {
            if (!isSet(active, c)) {
                continue;
            }
            LibraryTopCodeword* top = now->top[c][s];
            for (int r = 0; r < topCount; ++r) {
                std::int32_t score = top[r].score >> kScoreShift;
                score -= norm;
                score = -score;
                top[r].score = score > kLowestScaledScore ? kLowestScaledScore : score;
            }
        }
    }
}

std::int32_t MixtureScoringHook::frameEval(void* modelPointer, std::int16_t* senoneScores,
                                           std::uint8_t* senoneActive, std::int32_t activeCount,
                                           float** features, std::int32_t frame,
                                           std::int32_t computeAll) {
    auto* model = static_cast<LibraryMixtureModel*>(modelPointer);
    PreparedModel* prepared = this->prepared(model);
    if (prepared->libraryOnly || frame < model->frameIndex) {
        libraryFrames_.fetch_add(1, std::memory_order_relaxed);
        return libraryFrameEval_(modelPointer, senoneScores, senoneActive, activeCount, features,
                                 frame, computeAll);
    }
    scoreCodebooks(*prepared, *model, senoneActive, activeCount, features, frame, computeAll != 0);
    // The library's scorer returns 0 for every frame.
    const std::int32_t result =
        prepared->weights && mixOwnSenones(*prepared, *model, senoneScores, senoneActive,
                                           activeCount, computeAll != 0)
            ? 0
            : mixSenones(*model, senoneScores, senoneActive, activeCount, features, frame,
                         computeAll);
    if (prepared->framesToCheck == 0) {
        vectorFrames_.fetch_add(1, std::memory_order_relaxed);
        return result;
    }

    // Score the frame again the library's own way, from the same previous frame, and compare.
    --prepared->framesToCheck;
    checkedFrames_.fetch_add(1, std::memory_order_relaxed);
    const auto senones = static_cast<std::size_t>(model->senones);
    const std::size_t tops = static_cast<std::size_t>(prepared->codebooks) *
                             static_cast<std::size_t>(prepared->streams) *
                             static_cast<std::size_t>(prepared->topCount);
    const auto words = static_cast<std::size_t>((prepared->codebooks + 31) / 32);
    LibraryFrameBest* now = model->current;
    prepared->checkScores.assign(senoneScores, senoneScores + senones);
    prepared->checkTop.assign(now->top[0][0], now->top[0][0] + tops);
    prepared->checkActive.assign(now->activeCodebooks, now->activeCodebooks + words);
    const std::int32_t libraryResult = libraryFrameEval_(modelPointer, senoneScores, senoneActive,
                                                         activeCount, features, frame, computeAll);
    const bool same = libraryResult == result && model->current == now &&
                      std::memcmp(prepared->checkScores.data(), senoneScores,
                                  senones * sizeof(std::int16_t)) == 0 &&
                      std::memcmp(prepared->checkTop.data(), now->top[0][0],
                                  tops * sizeof(LibraryTopCodeword)) == 0 &&
                      std::memcmp(prepared->checkActive.data(), now->activeCodebooks,
                                  words * sizeof(std::uint32_t)) == 0;
    if (!same) {
        // The library's result stands; this model is scored by the library from now on.
        prepared->libraryOnly = true;
        mismatches_.fetch_add(1, std::memory_order_relaxed);
    }
    return libraryResult;
}

}  // namespace

// The library's scorer functions, by the names its table of functions is filled in with.
extern "C" {

__attribute__((visibility("default"))) std::int32_t ptm_mgau_frame_eval(
    void* model, std::int16_t* senoneScores, std::uint8_t* senoneActive, std::int32_t activeCount,
    float** features, std::int32_t frame, std::int32_t computeAll) {
    return MixtureScoringHook::instance().frameEval(model, senoneScores, senoneActive, activeCount,
                                                    features, frame, computeAll);
}

__attribute__((visibility("default"))) void ptm_mgau_free(void* model) {
    MixtureScoringHook::instance().free(model);
}

__attribute__((visibility("default"))) std::int32_t ptm_mgau_mllr_transform(void* model,
                                                                            void* transformation) {
    return MixtureScoringHook::instance().transform(model, transformation);
}
}

namespace kelvora {

MixtureScoringCounts mixtureScoringCounts() {
    return MixtureScoringHook::instance().counts();
}

void setMixtureScoringCheckFrames(std::uint64_t frames) {
    MixtureScoringHook::instance().setCheckFrames(frames);
}

void setMixtureScoringByLibraryOnly(bool libraryOnly) {
    MixtureScoringHook::instance().setLibraryOnly(libraryOnly);
}

}  // namespace kelvora
