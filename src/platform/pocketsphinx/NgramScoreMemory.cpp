// The language models' trigram and bigram scores, remembered.
//
// The library's phone loop scores each step from phone to phone with ngram_tg_score (or
// ngram_bg_score at the start): for every phone that ends in a frame, each of the phones that
// may follow it, against the two phones before. On dense speech that is a few hundred thousand
// calls a second of audio, each a walk through the model's bit-packed trie, and was an eighth of
// all listening's CPU. A phone model has a few dozen words, so its answers fit a small table:
// this file keeps each answer the library gives, per model, for word ids below kWords, and
// gives it again. Anything else goes to the library.
//
// What a model scores is fixed by how it was read and weighted: it changes only through the
// library's functions that weigh, extend, select, map or free a model, and each of those is
// taken over here too, forgets what was kept for the model it is given, and calls the library's
// own. As with the codebook scoring (MixtureScoring.cpp), the library calls these by name, so
// the functions below take the library's place for the whole process and reach the library's
// own with dlsym(RTLD_NEXT); that is why the memory is one object for the process. The first
// kCheckedAnswers answers given from memory for each model are also asked of the library and
// compared; a difference leaves that model to the library for good.
//
// Threads: a model is scored by one thread at a time, but another thread may build or free
// other models meanwhile. Each model's table is its own, entries are written and read whole
// (atomically), and a table goes only when its own model is freed or changed; every thread
// keeps the table it used last and looks again whenever any table has gone.

#include "platform/pocketsphinx/NgramScoreMemory.h"

#include "platform/pocketsphinx/LooseCount.h"

#include <dlfcn.h>
#include <sphinxbase/ngram_model.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

using kelvora::NgramScoreCounts;

/// Word ids below this are remembered (a phone model has about forty-five words).
constexpr std::int32_t kWords = 64;
constexpr std::size_t kTrigrams = static_cast<std::size_t>(kWords) * kWords * kWords;
constexpr std::size_t kBigrams = static_cast<std::size_t>(kWords) * kWords;
constexpr std::uint64_t kCheckedAnswers = 256;

/// An answer as kept: the score in the low 32 bits, the order of n-gram used above it, and the
/// top bit set once known.
constexpr std::uint64_t kKnown = std::uint64_t{1} << 63;

std::uint64_t packed(std::int32_t score, std::int32_t used) {
    return kKnown |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(used) & 0x7fffffffU) << 32) |
           static_cast<std::uint32_t>(score);
}
std::int32_t scoreOf(std::uint64_t entry) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(entry));
}
std::int32_t usedOf(std::uint64_t entry) {
    return static_cast<std::int32_t>((entry >> 32) & 0x7fffffffU);
}

bool remembered(std::int32_t word) {
    return word >= 0 && word < kWords;
}

/// What is kept for one model.
struct ModelMemory {
    std::unique_ptr<std::atomic<std::uint64_t>[]> trigrams {
        new std::atomic<std::uint64_t>[ kTrigrams ]()
    };
    std::unique_ptr<std::atomic<std::uint64_t>[]> bigrams {
        new std::atomic<std::uint64_t>[ kBigrams ]()
    };
    std::atomic<std::uint64_t> checksLeft{0};
    std::atomic<bool> libraryOnly{false};
};

using TrigramScore = std::int32_t (*)(ngram_model_t*, std::int32_t, std::int32_t, std::int32_t,
                                      std::int32_t*);
using BigramScore = std::int32_t (*)(ngram_model_t*, std::int32_t, std::int32_t, std::int32_t*);

template <typename Function>
Function library(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

class NgramScoreMemory {
public:
    static NgramScoreMemory& instance() {
        // Never destroyed: a model may still be freed while the process exits.
        static NgramScoreMemory* const memory = new NgramScoreMemory();
        return *memory;
    }

    std::int32_t trigram(ngram_model_t* model, std::int32_t w3, std::int32_t w2, std::int32_t w1,
                         std::int32_t* used) {
        ModelMemory* memory =
            remembered(w3) && remembered(w2) && remembered(w1) ? memoryFor(model) : nullptr;
        if (memory == nullptr) {
            return libraryTrigram_(model, w3, w2, w1, used);
        }
        auto& entry =
            memory
                ->trigrams[(static_cast<std::size_t>(w3) * kWords + static_cast<std::size_t>(w2)) *
                               kWords +
                           static_cast<std::size_t>(w1)];
        return answer(*memory, entry, used,
                      [&](std::int32_t* n) { return libraryTrigram_(model, w3, w2, w1, n); });
    }

    std::int32_t bigram(ngram_model_t* model, std::int32_t w2, std::int32_t w1,
                        std::int32_t* used) {
        ModelMemory* memory = remembered(w2) && remembered(w1) ? memoryFor(model) : nullptr;
        if (memory == nullptr) {
            return libraryBigram_(model, w2, w1, used);
        }
        auto& entry =
            memory->bigrams[static_cast<std::size_t>(w2) * kWords + static_cast<std::size_t>(w1)];
        return answer(*memory, entry, used,
                      [&](std::int32_t* n) { return libraryBigram_(model, w2, w1, n); });
    }

    /// The model is about to change or go: what was kept for it goes first.
    void forget(const ngram_model_t* model) {
        const std::lock_guard lock(mutex_);
        if (models_.erase(model) != 0) {
            generation_.fetch_add(1, std::memory_order_release);
        }
    }

    NgramScoreCounts counts() const {
        NgramScoreCounts c;
        c.lookedUp = lookedUp_.load();
        c.remembered = remembered_.load();
        c.checked = checked_.load();
        c.mismatches = mismatches_.load();
        return c;
    }
    void setCheckCount(std::uint64_t count) { checkCount_.store(count); }
    void setLibraryOnly(bool libraryOnly) {
        const std::lock_guard lock(mutex_);
        libraryOnly_.store(libraryOnly);
        models_.clear();
        generation_.fetch_add(1, std::memory_order_release);
    }

private:
    NgramScoreMemory()
        : libraryTrigram_(library<TrigramScore>("ngram_tg_score")),
          libraryBigram_(library<BigramScore>("ngram_bg_score")) {}

    ModelMemory* memoryFor(const ngram_model_t* model) {
        thread_local const ngram_model_t* lastModel = nullptr;
        thread_local std::uint64_t lastGeneration = 0;
        thread_local ModelMemory* lastMemory = nullptr;
        if (model == lastModel && generation_.load(std::memory_order_acquire) == lastGeneration) {
            return lastMemory;
        }
        const std::lock_guard lock(mutex_);
        ModelMemory* memory = nullptr;
        if (!libraryOnly_.load()) {
            auto& kept = models_[model];
            if (!kept) {
                kept = std::make_unique<ModelMemory>();
                kept->checksLeft.store(checkCount_.load());
            }
            memory = kept->libraryOnly.load() ? nullptr : kept.get();
        }
        lastModel = model;
        lastGeneration = generation_.load(std::memory_order_acquire);
        lastMemory = memory;
        return memory;
    }

    template <typename Ask>
    std::int32_t answer(ModelMemory& memory, std::atomic<std::uint64_t>& entry, std::int32_t* used,
                        Ask ask) {
        const std::uint64_t kept = entry.load(std::memory_order_relaxed);
        std::int32_t n = 0;
        if ((kept & kKnown) == 0) {
            const std::int32_t score = ask(&n);
            kelvora::addLoosely(lookedUp_);
            if (n >= 0) {
                entry.store(packed(score, n), std::memory_order_relaxed);
            }
            if (used != nullptr) {
                *used = n;
            }
            return score;
        }
        if (memory.checksLeft.load(std::memory_order_relaxed) > 0) {
            memory.checksLeft.fetch_sub(1, std::memory_order_relaxed);
            checked_.fetch_add(1, std::memory_order_relaxed);
            const std::int32_t score = ask(&n);
            if (score != scoreOf(kept) || n != usedOf(kept)) {
                // The library's answer stands, and this model is the library's from now on.
                memory.libraryOnly.store(true);
                generation_.fetch_add(1, std::memory_order_release);
                mismatches_.fetch_add(1, std::memory_order_relaxed);
                if (used != nullptr) {
                    *used = n;
                }
                return score;
            }
        }
        kelvora::addLoosely(remembered_);
        if (used != nullptr) {
            *used = usedOf(kept);
        }
        return scoreOf(kept);
    }

    TrigramScore libraryTrigram_;
    BigramScore libraryBigram_;
    std::mutex mutex_;
    std::unordered_map<const ngram_model_t*, std::unique_ptr<ModelMemory>> models_;
    /// Moves on whenever a model's memory goes or is turned off: each thread's last table is
    /// good only while it has not moved.
    std::atomic<std::uint64_t> generation_{1};
    std::atomic<std::uint64_t> checkCount_{kCheckedAnswers};
    std::atomic<bool> libraryOnly_{false};
    std::atomic<std::uint64_t> lookedUp_{0};
    std::atomic<std::uint64_t> remembered_{0};
    std::atomic<std::uint64_t> checked_{0};
    std::atomic<std::uint64_t> mismatches_{0};
};

void forget(const ngram_model_t* model) {
    NgramScoreMemory::instance().forget(model);
}

}  // namespace

// The library's functions, by name: scoring from memory, and every change to a model
// forgetting what was kept for it.
extern "C" {

__attribute__((visibility("default"))) int32 ngram_tg_score(ngram_model_t* model, int32 w3,
                                                            int32 w2, int32 w1, int32* n_used) {
    return NgramScoreMemory::instance().trigram(model, w3, w2, w1, n_used);
}

__attribute__((visibility("default"))) int32 ngram_bg_score(ngram_model_t* model, int32 w2,
                                                            int32 w1, int32* n_used) {
    return NgramScoreMemory::instance().bigram(model, w2, w1, n_used);
}

__attribute__((visibility("default"))) int ngram_model_free(ngram_model_t* model) {
    static const auto theirs = library<int (*)(ngram_model_t*)>("ngram_model_free");
    forget(model);
    return theirs(model);
}

__attribute__((visibility("default"))) int ngram_model_casefold(ngram_model_t* model, int kase) {
    static const auto theirs = library<int (*)(ngram_model_t*, int)>("ngram_model_casefold");
    forget(model);
    return theirs(model, kase);
}

__attribute__((visibility("default"))) int ngram_model_apply_weights(ngram_model_t* model,
                                                                     float32 lw, float32 wip) {
    static const auto theirs =
        library<int (*)(ngram_model_t*, float32, float32)>("ngram_model_apply_weights");
    forget(model);
    return theirs(model, lw, wip);
}

__attribute__((visibility("default"))) int32 ngram_model_add_word(ngram_model_t* model,
                                                                  const char* word,
                                                                  float32 weight) {
    static const auto theirs =
        library<int32 (*)(ngram_model_t*, const char*, float32)>("ngram_model_add_word");
    forget(model);
    return theirs(model, word, weight);
}

__attribute__((visibility("default"))) int32 ngram_model_add_class(
    ngram_model_t* model, const char* classname, float32 classweight, char** words,
    const float32* weights, int32 n_words) {
    static const auto theirs =
        library<int32 (*)(ngram_model_t*, const char*, float32, char**, const float32*, int32)>(
            "ngram_model_add_class");
    forget(model);
    return theirs(model, classname, classweight, words, weights, n_words);
}

__attribute__((visibility("default"))) int32 ngram_model_add_class_word(ngram_model_t* model,
                                                                        const char* classname,
                                                                        const char* word,
                                                                        float32 weight) {
    static const auto theirs =
        library<int32 (*)(ngram_model_t*, const char*, const char*, float32)>(
            "ngram_model_add_class_word");
    forget(model);
    return theirs(model, classname, word, weight);
}

__attribute__((visibility("default"))) ngram_model_t* ngram_model_set_select(ngram_model_t* set,
                                                                             const char* name) {
    static const auto theirs =
        library<ngram_model_t* (*)(ngram_model_t*, const char*)>("ngram_model_set_select");
    forget(set);
    return theirs(set, name);
}

__attribute__((visibility("default"))) ngram_model_t* ngram_model_set_interp(
    ngram_model_t* set, const char** names, const float32* weights) {
    static const auto theirs =
        library<ngram_model_t* (*)(ngram_model_t*, const char**, const float32*)>(
            "ngram_model_set_interp");
    forget(set);
    return theirs(set, names, weights);
}

__attribute__((visibility("default"))) ngram_model_t* ngram_model_set_add(
    ngram_model_t* set, ngram_model_t* model, const char* name, float32 weight, int reuse_widmap) {
    static const auto theirs =
        library<ngram_model_t* (*)(ngram_model_t*, ngram_model_t*, const char*, float32, int)>(
            "ngram_model_set_add");
    forget(set);
    return theirs(set, model, name, weight, reuse_widmap);
}

__attribute__((visibility("default"))) ngram_model_t* ngram_model_set_remove(ngram_model_t* set,
                                                                             const char* name,
                                                                             int reuse_widmap) {
    static const auto theirs =
        library<ngram_model_t* (*)(ngram_model_t*, const char*, int)>("ngram_model_set_remove");
    forget(set);
    return theirs(set, name, reuse_widmap);
}

__attribute__((visibility("default"))) void ngram_model_set_map_words(ngram_model_t* set,
                                                                      const char** words,
                                                                      int32 n_words) {
    static const auto theirs =
        library<void (*)(ngram_model_t*, const char**, int32)>("ngram_model_set_map_words");
    forget(set);
    theirs(set, words, n_words);
}

__attribute__((visibility("default"))) void ngram_model_flush(ngram_model_t* lm) {
    static const auto theirs = library<void (*)(ngram_model_t*)>("ngram_model_flush");
    forget(lm);
    theirs(lm);
}
}

namespace kelvora {

NgramScoreCounts ngramScoreCounts() {
    return NgramScoreMemory::instance().counts();
}

void setNgramScoreCheckCount(std::uint64_t count) {
    NgramScoreMemory::instance().setCheckCount(count);
}

void setNgramScoresByLibraryOnly(bool libraryOnly) {
    NgramScoreMemory::instance().setLibraryOnly(libraryOnly);
}

}  // namespace kelvora
