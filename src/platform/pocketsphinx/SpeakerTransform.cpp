/*
 * Adapts an acoustic model's Gaussians to one speaker by maximum likelihood linear regression.
 * create() loads the model's files into fixed tables and sizes the running sums. learn() aligns an
 * utterance to its known phones with a Viterbi search and adds its speech frames to those sums, so
 * they grow from call to call. solve() turns the sums into a matrix, an offset and a variance
 * scale per feature stream, and leaves them as they are, so more speech can follow. The free
 * functions at the end store such a transform, load it, and check its shape against a model.
 */
#include "platform/pocketsphinx/SpeakerTransform.h"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmd_ln.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <locale>
#include <numbers>
#include <sstream>
#include <type_traits>

#include "platform/pocketsphinx/Cepstra.h"
#include "platform/pocketsphinx/SphinxOptions.h"

namespace kelvora {

namespace {

// The log of probability zero. Adding a finite score to it leaves it at minus infinity, and the
// searches compare with a strict >, so a path through an impossible step is not chosen.
constexpr double kNever = -std::numeric_limits<double>::infinity();
/// The library's variance floor (its -varfloor default): smaller variances count as this.
constexpr double kVarianceFloor = 1e-4;
/// The variances are scaled by no less and no more than this (a handful of prompts cannot
/// say more).
constexpr double kMinVarianceScale = 0.25;
constexpr double kMaxVarianceScale = 4.0;
/// A Gaussian's share of a frame below this is not counted (it would change nothing).
constexpr double kMinShare = 1e-4;
/// Word positions of the model definition's context tree.
enum WordPosition { kInternal = 0, kBegin = 1, kEnd = 2, kSingle = 3 };

/// Reads the whole of `path`; empty when it cannot be read.
std::string fileText(const std::string& path) {
    // A file that fails to open gives an empty string rather than an error, and the callers rely
    // on their format checks to refuse it: the parameter files by the missing "s3", the definition
    // by its length, the senone dump by an explicit test.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Reads the numbers of the model's binary files in order, in their byte order.
class BinaryReader {
public:
    // The reader keeps a reference, so the string must outlive it. `at` must not lie beyond the
    // end of the string, because take() subtracts it from the size in unsigned arithmetic.
    BinaryReader(const std::string& bytes, std::size_t at, bool swap)
        : bytes_(bytes), at_(at), swap_(swap) {}

    // Failure is sticky: after one read past the end, later reads fail too, numbers come back as 0
    // and the position stays put. Callers can therefore read a whole header and test once, before
    // they use the values.
    bool ok() const { return ok_; }
    std::size_t at() const { return at_; }
    void skip(std::size_t count) { take(count); }

    // Starts from 0 because read() leaves the value untouched on failure.
    std::int32_t int32() {
        std::uint32_t value = 0;
        read(&value, 4);
        return static_cast<std::int32_t>(value);
    }
    std::int16_t int16() {
        std::uint16_t value = 0;
        read(&value, 2);
        return static_cast<std::int16_t>(value);
    }
    // The bytes are read, and swapped if need be, as an integer; the finished bit pattern is then
    // copied into the float. A pattern in the wrong byte order is thus not handled as a
    // floating-point number.
    float float32() {
        std::uint32_t bits = 0;
        read(&bits, 4);
        float value = 0;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    // The single place where the position advances and the bounds are tested. Comparing what
    // remains with `count`, instead of adding `count` to the position, keeps a huge count from a
    // damaged header from wrapping round and passing the test.
    const char* take(std::size_t count) {
        if (!ok_ || bytes_.size() - at_ < count) {
            ok_ = false;
            return nullptr;
        }
        const char* start = bytes_.data() + at_;
        at_ += count;
        return start;
    }

private:
    template <typename T>
    void read(T* value, std::size_t size) {
        const char* start = take(size);
        if (start == nullptr) {
            return;
        }
        std::memcpy(value, start, size);
        if (swap_) {
            auto* raw = reinterpret_cast<unsigned char*>(value);
            std::reverse(raw, raw + size);
        }
    }

    const std::string& bytes_;
    std::size_t at_;
    bool swap_;
    bool ok_ = true;
};

// The byte-order mark as this machine reads it from a file in its own order. A file of the
// opposite order shows 0x44332211 here instead.
constexpr std::uint32_t kByteOrder = 0x11223344;

/// A reader positioned after the text header ("s3" ... "endhdr") and byte-order mark of one of
/// the model's parameter files (means, variances, transition matrices); not ok() when the file
/// is not one.
BinaryReader parameterReader(const std::string& bytes) {
    // The search runs backwards from offset 4096, so the header has to end within about the first
    // 4 KB. With "endhdr\n" at offset 60, its 7 characters put the mark at 67 and the first number
    // at 71.
    const std::size_t end = bytes.rfind("endhdr\n", 4096);
    if (bytes.rfind("s3\n", 0) != 0 || end == std::string::npos) {
        // A reader placed at the end and made to fail once. Callers need no separate error path:
        // their reads give 0, ok() is false, and the bytes left after at() count as 0.
        BinaryReader failed(bytes, bytes.size(), false);
        failed.take(1);
        return failed;
    }
    std::uint32_t mark = 0;
    const std::size_t at = end + 7;
    if (bytes.size() >= at + 4) {
        std::memcpy(&mark, bytes.data() + at, 4);
    }
    // A mark that differs is first taken for a swapped one, then read again through the reader
    // with that setting. If it still isn't the expected value, the file is neither order. Taking
    // the full size must then fail, since the header has already used up part of it, and that
    // marks the reader as bad.
    const bool swap = mark != kByteOrder;
    BinaryReader reader(bytes, at, swap);
    if (reader.int32() != static_cast<std::int32_t>(kByteOrder)) {
        reader.take(bytes.size());
    }
    return reader;
}

// One parameter file in memory. The values run codebook by codebook, in it stream by stream, in
// that density by density, and last by dimension. Model::vectorAt computes offsets for exactly
// this order.
struct Gaussians {
    int codebooks = 0;
    int streams = 0;
    int densities = 0;
    std::vector<int> lengths;  ///< per stream
    std::vector<float> values;
};

/// Reads a means or variances file: codebooks x streams x densities vectors.
bool readGaussians(const std::string& path, Gaussians& gaussians, std::string& error) {
    // The text has to stay alive as long as the reader below, which points into it. `gaussians`
    // must come in empty, because the stream lengths are appended.
    const std::string bytes = fileText(path);
    BinaryReader in = parameterReader(bytes);
    gaussians.codebooks = in.int32();
    gaussians.streams = in.int32();
    gaussians.densities = in.int32();
    if (!in.ok() || gaussians.codebooks <= 0 || gaussians.streams <= 0 || gaussians.streams > 8 ||
        gaussians.densities <= 0) {
        error = path + " is not a file of Gaussians";
        return false;
    }
    std::int64_t total = 0;
    for (int f = 0; f < gaussians.streams; ++f) {
        gaussians.lengths.push_back(in.int32());
        if (gaussians.lengths.back() <= 0 || gaussians.lengths.back() > 100) {
            error = path + " is not a file of Gaussians";
            return false;
        }
        total += gaussians.lengths.back();
    }
    // The count of floats the file must hold. With 2 codebooks, 2 densities and streams of 4, 5
    // and 3 numbers, it is 12 * 2 * 2 = 48, or 192 bytes. Both the stored count and the bytes left
    // are checked against it before the vector is sized, so a damaged header cannot ask for memory
    // the file does not fill.
    total *= static_cast<std::int64_t>(gaussians.codebooks) * gaussians.densities;
    if (in.int32() != total || !in.ok() ||
        static_cast<std::int64_t>(bytes.size() - in.at()) < total * 4) {
        error = path + " is not a file of Gaussians";
        return false;
    }
    gaussians.values.resize(static_cast<std::size_t>(total));
    for (float& value : gaussians.values) {
        value = in.float32();
    }
    return true;
}

/// The decoder's front end and feature computation, made the way the decoder makes its own.
struct Features {
    // Both pointers are owned here and stay null until create() sets them, so a create() that
    // gives up halfway still frees just what was made. A copy of this struct would free them
    // twice.
    fe_t* frontEnd = nullptr;
    feat_t* computer = nullptr;
    ~Features() {
        if (computer != nullptr) {
            feat_free(computer);
        }
        if (frontEnd != nullptr) {
            fe_free(frontEnd);
        }
    }
};

}  // namespace

// The acoustic model as tables, filled by create() in a fixed order and then read by learn() and
// solve(). Base phones, codebooks and the first entries of `phones` share one numbering: a base
// phone's index is also its codebook and its phone without context.
struct SpeakerTransformFit::Model {
    // The model definition: base phones (sorted), the context tree, each phone's senones.
    std::vector<std::string> basePhones;
    int silence = -1;
    int states = 0;
    // When `below` is 0 the node is a leaf and `next` is a phone. Otherwise `next` is the index in
    // `tree` of the first child and `below` is how many children follow one another from there.
    struct TreeNode {
        std::int16_t context;
        std::int16_t below;
        std::int32_t next;  ///< first node of the level below, or the phone at a leaf
    };
    std::vector<TreeNode> tree;
    // `senoneSequence` picks a row of `states` entries in senoneSequences, and `transitions` picks
    // a matrix in logTransitions. Both are range-checked while loading, so the lookups further
    // down do no checks.
    struct PhoneEntry {
        std::int32_t senoneSequence;
        std::int32_t transitions;
    };
    std::vector<PhoneEntry> phones;
    std::vector<std::uint16_t> senoneSequences;
    int senones = 0;

    Gaussians means;
    // Laid out like means.values, so that one offset from vectorAt() serves both.
    std::vector<float> inverseVariances;
    std::vector<double> logConstants;  ///< per Gaussian: -(log det(2 pi var)) / 2
    // Running sums of the stream lengths with a leading 0, so the last entry is the length of all
    // streams together. Lengths 2, 3 and 1 give 0, 2, 5, 6.
    std::vector<std::size_t> streamOffsets;

    std::vector<std::uint8_t> weights;       ///< stream x density x senone, quantised -log
    std::array<double, 256> linearWeight{};  ///< the weight of each quantised value

    int transitionStates = 0;
    std::vector<double> logTransitions;  ///< matrix x from x to (to: states + the exit)

    Features features;
    std::vector<std::string> options;

    // Index of a Gaussian where there is one number per Gaussian: logConstants here and the
    // occupancy that learn() gathers.
    std::size_t gaussian(int codebook, int stream, int density) const {
        return (static_cast<std::size_t>(codebook) * means.streams + stream) * means.densities +
               density;
    }
    /// Offset of Gaussian's vector in the means / sums (codebook, stream, density).
    std::size_t vectorAt(int codebook, int stream, int density) const {
        // With streams of 2 and 3 numbers and 4 densities, codebook 1, stream 1, density 2 lies at
        // 1*5*4 + 2*4 + 2*3 = 34. The streamOffsets must be filled before the first call.
        return static_cast<std::size_t>(codebook) * streamOffsets.back() *
                   static_cast<std::size_t>(means.densities) +
               streamOffsets[static_cast<std::size_t>(stream)] *
                   static_cast<std::size_t>(means.densities) +
               static_cast<std::size_t>(density) *
                   static_cast<std::size_t>(means.lengths[static_cast<std::size_t>(stream)]);
    }
    // A binary search, which is why readDefinition refuses a model whose base phones are not
    // sorted. Gives -1 for a name the model does not have.
    int basePhone(const std::string& name) const {
        const auto it = std::lower_bound(basePhones.begin(), basePhones.end(), name);
        return it != basePhones.end() && *it == name ? static_cast<int>(it - basePhones.begin())
                                                     : -1;
    }
    // `phone` must be a base phone index. Names are known not to be empty, as readDefinition
    // rejects an empty one, so front() has a character to look at.
    bool isFiller(int phone) const {
        return phone == silence || basePhones[static_cast<std::size_t>(phone)].front() == '+';
    }
    /// The phone of `base` between `left` and `right` at `position`; `base` itself when the
    /// model has no such triphone.
    int phoneIn(int base, int left, int right, int position) const {
        // The tree is descended one level per entry: word position, the phone itself, its left and
        // its right neighbour. A filler next to the phone counts as plain silence. K at the start
        // of a word, after silence and before AE, is looked up as kBegin, K, SIL, AE.
        const int context[4] = {position, base, isFiller(left) ? silence : left,
                                isFiller(right) ? silence : right};
        // The top level is the first four nodes, one for each word position.
        std::size_t first = 0;
        std::size_t count = 4;
        for (int level = 0; level < 4; ++level) {
            std::size_t i = first;
            while (i < first + count && i < tree.size() && tree[i].context != context[level]) {
                ++i;
            }
            // No sibling carries this context, so the triphone is absent and the phone without
            // context stands in for it. This keeps learn() going for phone pairs the model was not
            // trained on.
            if (i >= first + count || i >= tree.size()) {
                return base;
            }
            // A leaf can hold a negative number or one outside the phone table; both fall back to
            // the base phone as well, so the result can be used as an index into `phones`.
            if (tree[i].below == 0) {
                return tree[i].next >= 0 && static_cast<std::size_t>(tree[i].next) < phones.size()
                           ? tree[i].next
                           : base;
            }
            first = static_cast<std::size_t>(tree[i].next);
            count = static_cast<std::size_t>(tree[i].below);
        }
        return base;
    }
    int senoneOf(int phone, int state) const {
        return senoneSequences[static_cast<std::size_t>(
                                   phones[static_cast<std::size_t>(phone)].senoneSequence) *
                                   static_cast<std::size_t>(states) +
                               static_cast<std::size_t>(state)];
    }
    /// Log likelihood of `frame` (stream `stream`) in each density of `codebook`.
    void densityScores(int codebook, int stream, const mfcc_t* frame,
                       std::vector<double>& scores) const {
        // The log of a Gaussian with a diagonal covariance, without its mixture weight: a constant
        // minus half the squared distance in units of the variance. A dimension that is 1 off with
        // variance 0.25 costs 0.5 * 1 * 4 = 2. `frame` must hold as many numbers as the stream's
        // length, which create() checks against the feature computer.
        const int length = means.lengths[static_cast<std::size_t>(stream)];
        scores.resize(static_cast<std::size_t>(means.densities));
        for (int m = 0; m < means.densities; ++m) {
            const std::size_t at = vectorAt(codebook, stream, m);
            const float* mean = means.values.data() + at;
            const float* inverse = inverseVariances.data() + at;
            double sum = 0;
            for (int d = 0; d < length; ++d) {
                const double diff = frame[d] - mean[d];
                sum += diff * diff * inverse[d];
            }
            scores[static_cast<std::size_t>(m)] =
                logConstants[gaussian(codebook, stream, m)] - 0.5 * sum;
        }
    }
    // A larger value means a smaller weight; linearWeight turns it into a factor, with 0 standing
    // for 1.
    std::uint8_t quantisedWeight(int stream, int density, int senone) const {
        return weights[(static_cast<std::size_t>(stream) * means.densities + density) *
                           static_cast<std::size_t>(senones) +
                       static_cast<std::size_t>(senone)];
    }
};

namespace {

bool readDefinition(const std::string& path, SpeakerTransformFit::Model& model,
                    std::string& error) {
    const std::string bytes = fileText(path);
    // Set before anything is checked, so that the plain `return false` lines below all report it.
    // It is cleared at the end, once the definition has been accepted.
    error = path + " is not a binary model definition";
    if (bytes.size() < 12 || bytes.compare(0, 4, "BMDF") != 0) {
        return false;
    }
    BinaryReader in(bytes, 4, false);
    // The format version, which also settles the byte order: this reader does not swap, so a file
    // of the other order shows 16777216 here and is refused.
    if (in.int32() != 1) {
        return false;
    }
    const std::int32_t described = in.int32();
    in.skip(static_cast<std::size_t>(std::max(described, 0)));
    const std::int32_t basePhones = in.int32();
    const std::int32_t phones = in.int32();
    model.states = in.int32();
    // Fields that are not needed are still read, since the next field is found by position alone.
    in.int32();  // context-independent senones
    model.senones = in.int32();
    in.int32();  // transition matrices
    const std::int32_t sequences = in.int32();
    in.int32();  // phones of context
    const std::int32_t treeNodes = in.int32();
    in.int32();  // the silence phone, found by name below
    // One test covers all the reads above. There must be at least as many phones as base phones,
    // because phoneIn() returns a base phone's index as a phone number.
    if (!in.ok() || basePhones <= 0 || phones < basePhones || model.states <= 0 ||
        model.states > 10 || sequences <= 0 || treeNodes < 0 || model.senones <= 0) {
        return false;
    }
    const std::size_t namesStart = in.at();
    for (int i = 0; i < basePhones; ++i) {
        const std::size_t end = bytes.find('\0', in.at());
        if (end == std::string::npos || end == in.at()) {
            return false;
        }
        model.basePhones.emplace_back(bytes, in.at(), end - in.at());
        in.skip(end - in.at() + 1);
    }
    // The names are padded to a multiple of 4 bytes, counted from where they start. Names of 10
    // bytes are followed by (4 - 2) % 4 = 2 bytes of padding; for 8 bytes the outer % 4 turns 4
    // into 0.
    in.skip((4 - (in.at() - namesStart) % 4) % 4);
    model.tree.resize(static_cast<std::size_t>(treeNodes));
    for (auto& node : model.tree) {
        node.context = in.int16();
        node.below = in.int16();
        node.next = in.int32();
    }
    model.phones.resize(static_cast<std::size_t>(phones));
    for (auto& phone : model.phones) {
        phone.senoneSequence = in.int32();
        phone.transitions = in.int32();
        // A phone's record is 12 bytes long, and its last 4 are not used here. Without the skip
        // the next record would be read from the middle of this one.
        in.skip(4);
    }
    const std::int32_t sequenceValues = in.int32();
    if (!in.ok() || sequenceValues != sequences * model.states) {
        return false;
    }
    model.senoneSequences.resize(static_cast<std::size_t>(sequenceValues));
    for (auto& senone : model.senoneSequences) {
        senone = static_cast<std::uint16_t>(in.int16());
        // Checked here once, because senone numbers later index the mixture weights directly.
        if (senone >= model.senones) {
            return false;
        }
    }
    // The sequence number is checked against its upper limit here. The transition number is not,
    // since the count of matrices becomes known when readTransitions opens its own file.
    for (const auto& phone : model.phones) {
        if (phone.senoneSequence < 0 || phone.senoneSequence >= sequences ||
            phone.transitions < 0) {
            return false;
        }
    }
    if (!in.ok() || !std::is_sorted(model.basePhones.begin(), model.basePhones.end())) {
        return false;
    }
    model.silence = model.basePhone("SIL");
    if (model.silence < 0) {
        error = path + " has no silence phone";
        return false;
    }
    error.clear();
    return true;
}

/// The senone dump: per stream and density, one quantised -log weight per senone.
bool readSenoneDump(const std::string& path, SpeakerTransformFit::Model& model,
                    std::string& error) {
    const std::string bytes = fileText(path);
    if (bytes.empty()) {
        error =
            "the acoustic model has no mixture weights in a form adaptation reads (" + path + ")";
        return false;
    }
    BinaryReader in(bytes, 0, false);
    // The header is a run of strings, each preceded by its length, and a length of 0 ends it. The
    // one string of interest is the cluster count; its name with the space after it is 14
    // characters long, and the number follows.
    int clusters = 0;
    for (int strings = 0; strings < 1000; ++strings) {
        const std::int32_t size = in.int32();
        if (!in.ok() || size < 0 || size > 1000) {
            error = path + " is not a senone dump";
            return false;
        }
        if (size == 0) {
            break;
        }
        const char* text = in.take(static_cast<std::size_t>(size));
        if (text != nullptr && std::strncmp(text, "cluster_count ", 14) == 0) {
            clusters = std::atoi(text + 14);
        }
    }
    // The table must have one row per density and one column per senone, so the means and the
    // definition have to be loaded before this. A dump with clusters stores its weights another
    // way and is refused, as quantisedWeight() expects one byte per weight.
    const std::int32_t rows = in.int32();
    const std::int32_t columns = in.int32();
    const auto streams = static_cast<std::size_t>(model.means.streams);
    if (!in.ok() || clusters != 0 || rows != model.means.densities || columns != model.senones) {
        error = path + " is not a senone dump of this model (or a compressed one)";
        return false;
    }
    const std::size_t count = streams * static_cast<std::size_t>(rows) * columns;
    const char* data = in.take(count);
    if (data == nullptr) {
        error = path + " is shorter than its header says";
        return false;
    }
    model.weights.assign(data, data + count);
    // The values are -log weights in the library's units: base 1.0001, shifted by 10 bits.
    const double unit = 1024.0 * std::log(1.0001);
    // All 256 values are worked out once, so a weight costs a table lookup later. One step is 1024
    // * ln(1.0001), about 0.1024, so a stored 10 becomes exp(-1.024), about 0.36.
    for (std::size_t q = 0; q < model.linearWeight.size(); ++q) {
        model.linearWeight[q] = std::exp(-static_cast<double>(q) * unit);
    }
    return true;
}

bool readTransitions(const std::string& path, SpeakerTransformFit::Model& model,
                     std::string& error) {
    const std::string bytes = fileText(path);
    BinaryReader in = parameterReader(bytes);
    const std::int32_t matrices = in.int32();
    const std::int32_t from = in.int32();
    const std::int32_t to = in.int32();
    const std::int32_t total = in.int32();
    // A matrix has a row per state and one more column than rows, the last being the way out of
    // the phone. With 3 states that is 3 * 4 = 12 numbers per matrix.
    if (!in.ok() || matrices <= 0 || from != model.states || to != from + 1 ||
        total != matrices * from * to) {
        error = path + " is not a file of transition matrices for this model";
        return false;
    }
    model.transitionStates = from;
    model.logTransitions.resize(static_cast<std::size_t>(total));
    for (double& value : model.logTransitions) {
        // Logs are stored because the search adds scores along a path. A probability of 0 becomes
        // kNever explicitly, which rules the step out.
        const float p = in.float32();
        value = p > 0 ? std::log(static_cast<double>(p)) : kNever;
    }
    // The second half of the range check begun in readDefinition, now that the number of matrices
    // is known.
    for (const auto& phone : model.phones) {
        if (phone.transitions >= matrices) {
            error = path + " has fewer transition matrices than the model definition uses";
            return false;
        }
    }
    // A file that ends too early shows up here: the missing numbers were read as 0, and the reader
    // has stopped being ok.
    return in.ok();
}

}  // namespace

// Constructor and destructor are defined here because creating and deleting a Model needs its full
// definition, which is in this source file.
SpeakerTransformFit::SpeakerTransformFit() : model_(std::make_unique<Model>()) {}
SpeakerTransformFit::~SpeakerTransformFit() = default;

std::unique_ptr<SpeakerTransformFit> SpeakerTransformFit::create(const PocketSphinxConfig& config,
                                                                 std::string& error) {
    std::unique_ptr<SpeakerTransformFit> fit(new SpeakerTransformFit());
    Model& model = *fit->model_;
    const std::string folder = config.acousticModelPath + "/";
    // The loading order matters. The definition supplies the states, phones and senones, and the
    // means supply the streams and densities, against which the senone dump and the transition
    // matrices are checked further down. On failure the reader has already filled in `error`, and
    // `fit` frees what was built so far.
    if (!readDefinition(folder + "mdef", model, error) ||
        !readGaussians(folder + "means", model.means, error)) {
        return nullptr;
    }
    Gaussians variances;
    if (!readGaussians(folder + "variances", variances, error)) {
        return nullptr;
    }
    if (variances.codebooks != model.means.codebooks || variances.streams != model.means.streams ||
        variances.densities != model.means.densities || variances.lengths != model.means.lengths) {
        error = "the acoustic model's means and variances do not match";
        return nullptr;
    }
    // learn() uses a base phone's index as its codebook number. With one codebook for all phones,
    // or one per senone, that index would pick the wrong Gaussians.
    if (model.means.codebooks != static_cast<int>(model.basePhones.size())) {
        error = "adaptation needs a model with one codebook per base phone; this one has " +
                std::to_string(model.means.codebooks) + " for " +
                std::to_string(model.basePhones.size()) + " phones";
        return nullptr;
    }
    if (!readSenoneDump(folder + "sendump", model, error) ||
        !readTransitions(folder + "transition_matrices", model, error)) {
        return nullptr;
    }
    // Has to come before the loop over the variances, which finds its vectors through vectorAt().
    model.streamOffsets.push_back(0);
    for (const int length : model.means.lengths) {
        model.streamOffsets.push_back(model.streamOffsets.back() +
                                      static_cast<std::size_t>(length));
    }
    model.inverseVariances.resize(variances.values.size());
    model.logConstants.assign(static_cast<std::size_t>(model.means.codebooks) *
                                  model.means.streams * model.means.densities,
                              0.0);
    for (int cb = 0; cb < model.means.codebooks; ++cb) {
        for (int f = 0; f < model.means.streams; ++f) {
            for (int m = 0; m < model.means.densities; ++m) {
                const std::size_t at = model.vectorAt(cb, f, m);
                double logDeterminant = 0;
                for (int d = 0; d < model.means.lengths[static_cast<std::size_t>(f)]; ++d) {
                    // Without the floor a variance of 0 would make the inverse infinite and the
                    // logarithm minus infinity. The floored value goes into both, so the constant
                    // and the distance describe the same Gaussian. A single dimension of variance
                    // 1 gives a constant of -0.5 * ln(2 pi), about -0.92.
                    const double variance =
                        std::max(static_cast<double>(variances.values[at + d]), kVarianceFloor);
                    model.inverseVariances[at + d] = static_cast<float>(1.0 / variance);
                    logDeterminant += std::log(2 * std::numbers::pi * variance);
                }
                model.logConstants[model.gaussian(cb, f, m)] = -0.5 * logDeterminant;
            }
        }
    }

    // The front end and features as the decoder makes them: the model's feature settings on
    // top of the options, every frame kept (the alignment wants the silence around the words).
    model.options = {"-hmm", config.acousticModelPath, "-logfn", "/dev/null"};
    setOptions(model.options, config.decoderOptions);
    setOptions(model.options, warpOptions(config.speakerWarp));
    setOption(model.options, "-remove_silence", "no");
    cmd_ln_t* settings = parseOptions(model.options);
    if (settings == nullptr) {
        error = "the speech engine's settings were refused";
        return nullptr;
    }
    // The model's own feature settings go in after the options, and before the front end and the
    // feature computer are made from them.
    cmd_ln_parse_file_r(settings, ps_args(), (folder + "feat.params").c_str(), FALSE);
    model.features.frontEnd = fe_init_auto_r(settings);
    model.features.computer = feat_init(
        cmd_ln_str_r(settings, "-feat"), cmn_type_from_str(cmd_ln_str_r(settings, "-cmn")),
        cmd_ln_boolean_r(settings, "-varnorm"), agc_type_from_str(cmd_ln_str_r(settings, "-agc")),
        FALSE, cmd_ln_int32_r(settings, "-ceplen"));
    const char* subvectors = cmd_ln_str_r(settings, "-svspec");
    // Stays true while each step towards usable features succeeds: the computer exists, a
    // sub-vector specification, if there is one, could be parsed and set, and then every stream
    // agrees with the means.
    bool streamsMatch = model.features.computer != nullptr;
    if (streamsMatch && subvectors != nullptr) {
        int32** parsed = parse_subvecs(subvectors);
        streamsMatch = parsed != nullptr && feat_set_subvecs(model.features.computer, parsed) >= 0;
    }
    // Not freed earlier, because `subvectors` points into the settings and is parsed just above.
    cmd_ln_free_r(settings);
    if (model.features.frontEnd == nullptr || !streamsMatch) {
        error = "the speech front end could not be made";
        return nullptr;
    }
    feat_t* computer = model.features.computer;
    // The number of streams is compared first, so that the loop does not ask the computer for a
    // stream it lacks. Once the sizes agree, learn() can read as many numbers of a frame as the
    // means have.
    streamsMatch = feat_dimension1(computer) == model.means.streams;
    for (int f = 0; streamsMatch && f < model.means.streams; ++f) {
        streamsMatch = static_cast<int>(feat_dimension2(computer, f)) ==
                       model.means.lengths[static_cast<std::size_t>(f)];
    }
    if (!streamsMatch) {
        error = "the acoustic model's feature streams do not match its feature settings";
        return nullptr;
    }
    // The running sums start at zero: the share of frames per Gaussian, indexed by gaussian(), and
    // the weighted sums of the frames and of their squares, indexed by vectorAt().
    fit->occupancy_.assign(model.logConstants.size(), 0.0);
    fit->sums_.assign(model.means.values.size(), 0.0);
    fit->squares_.assign(model.means.values.size(), 0.0);
    return fit;
}

bool SpeakerTransformFit::learn(const std::vector<std::int16_t>& audio,
                                const std::vector<std::string>& pronunciations) {
    // The feature computer is handed pointers straight into a vector of floats below, which needs
    // its number type to be float.
    static_assert(std::is_same_v<mfcc_t, float>, "a floating-point front end");
    // The sums are touched only in the last loop, after the last `return false`, so an utterance
    // that is refused leaves what was learnt before unchanged.
    const Model& model = *model_;
    // The phones to align: optional silence around and between the words, each word's phones
    // in their context.
    struct Unit {
        int phone;  ///< model phone (a triphone where the model has it)
        int base;
        bool optional;
    };
    // Three lists in step, one entry per spoken phone across all the words, so that a phone at a
    // word's edge can see its neighbour in the next word.
    std::vector<int> spoken;
    std::vector<int> positions;
    std::vector<bool> wordEnds;
    for (const std::string& word : pronunciations) {
        std::istringstream names(word);
        std::vector<int> phones;
        for (std::string name; names >> name;) {
            const int base = model.basePhone(name);
            // An unknown phone refuses the whole utterance. Leaving it out would force its frames
            // onto the neighbouring phones and teach those the wrong sound.
            if (base < 0) {
                return false;
            }
            phones.push_back(base);
        }
        if (phones.empty()) {
            return false;
        }
        for (std::size_t i = 0; i < phones.size(); ++i) {
            spoken.push_back(phones[i]);
            // "K AE T" gives kBegin, kInternal, kEnd, and a word of one phone gives kSingle. The
            // single case is tested first because such a phone is both the first and the last.
            positions.push_back(phones.size() == 1       ? kSingle
                                : i == 0                 ? kBegin
                                : i + 1 == phones.size() ? kEnd
                                                         : kInternal);
            wordEnds.push_back(i + 1 == phones.size());
        }
    }
    if (spoken.empty() || audio.empty()) {
        return false;
    }
    // A word of two phones followed by a word of one becomes silence, phone, phone, silence,
    // phone, silence. No two optional units are adjacent. The context of a phone is the next
    // word's phone even though a silence may be taken between them.
    std::vector<Unit> units{{model.silence, model.silence, true}};
    for (std::size_t i = 0; i < spoken.size(); ++i) {
        const int left = i == 0 ? model.silence : spoken[i - 1];
        const int right = i + 1 == spoken.size() ? model.silence : spoken[i + 1];
        units.push_back({model.phoneIn(spoken[i], left, right, positions[i]), spoken[i], false});
        if (wordEnds[i]) {
            units.push_back({model.silence, model.silence, true});
        }
    }

    // Features of the utterance, with its own cepstral mean.
    fe_t* frontEnd = model.features.frontEnd;
    feat_t* computer = model.features.computer;
    const int cepstrumSize = fe_get_output_size(frontEnd);
    std::vector<float> cepstra;
    int made = 0;
    const bool processed = frontEndCepstra(frontEnd, audio, cepstra, made);
    // Row pointers into `cepstra`, as the library wants them, so that vector must not be resized
    // from here on. A negative count is treated as no rows.
    std::vector<mfcc_t*> rows(static_cast<std::size_t>(std::max(made, 0)));
    for (std::size_t row = 0; row < rows.size(); ++row) {
        rows[row] = cepstra.data() + row * static_cast<std::size_t>(cepstrumSize);
    }
    mfcc_t*** features = feat_array_alloc(computer, made + feat_window_size(computer));
    int32 consumed = made;
    // The two TRUE arguments say that the utterance begins and ends with this call, so it is
    // processed as a whole and nothing carries over from the one before.
    const int frames =
        processed ? feat_s2mfc2feat_live(computer, rows.data(), &consumed, TRUE, TRUE, features)
                  : 0;
    // The feature array is a C allocation without an owner object, so each return from here on
    // must call this first.
    const auto release = [&] { feat_array_free(features); };
    if (frames <= 0) {
        release();
        return false;
    }

    // The senones the units use, scored on every frame, and the codebook of each (that of its
    // base phone).
    const int states = model.states;
    // Units often share senones and codebooks, above all the repeated silence, so each distinct
    // one is listed once and scored once per frame. senoneIndex leads from a unit's state to its
    // senone's place in the list. The codebook recorded for a senone is that of the first unit
    // using it, which takes for granted that different base phones do not share a senone.
    std::vector<int> codebooks;
    std::vector<int> senones;
    std::vector<std::size_t> senoneCodebook;
    std::vector<int> senoneIndex(units.size() * static_cast<std::size_t>(states));
    for (std::size_t u = 0; u < units.size(); ++u) {
        auto book = std::find(codebooks.begin(), codebooks.end(), units[u].base);
        if (book == codebooks.end()) {
            book = codebooks.insert(codebooks.end(), units[u].base);
        }
        for (int s = 0; s < states; ++s) {
            const int senone = model.senoneOf(units[u].phone, s);
            auto it = std::find(senones.begin(), senones.end(), senone);
            if (it == senones.end()) {
                it = senones.insert(senones.end(), senone);
                senoneCodebook.push_back(static_cast<std::size_t>(book - codebooks.begin()));
            }
            senoneIndex[u * static_cast<std::size_t>(states) + static_cast<std::size_t>(s)] =
                static_cast<int>(it - senones.begin());
        }
    }
    const int streams = model.means.streams;
    const int densities = model.means.densities;
    // A senone's score is log(sum over m of weight(m) * exp(density(m))). Each codebook's
    // densities are taken out of the log once a frame, against their best (exp(density - best)),
    // so that each senone of the codebook costs a weighted sum rather than an exp a Gaussian.
    std::vector<double> scores(static_cast<std::size_t>(frames) * senones.size());
    // Each senone's weights, stream by stream, side by side: the model keeps them density by
    // density across all its senones, a cache line apart.
    const auto weightCount = static_cast<std::size_t>(densities);
    std::vector<double> senoneWeights(senones.size() * static_cast<std::size_t>(streams) *
                                      weightCount);
    for (std::size_t k = 0; k < senones.size(); ++k) {
        for (int f = 0; f < streams; ++f) {
            double* weights =
                senoneWeights.data() +
                (k * static_cast<std::size_t>(streams) + static_cast<std::size_t>(f)) * weightCount;
            for (int m = 0; m < densities; ++m) {
                weights[m] = model.linearWeight[model.quantisedWeight(f, m, senones[k])];
            }
        }
    }
    // One slot per codebook and stream. Its shares and its best score are overwritten on each
    // frame, and the vectors keep their memory.
    const std::size_t books = codebooks.size() * static_cast<std::size_t>(streams);
    std::vector<std::vector<double>> densityShares(books);
    std::vector<double> densityBest(books);
    for (int t = 0; t < frames; ++t) {
        for (std::size_t c = 0; c < codebooks.size(); ++c) {
            for (int f = 0; f < streams; ++f) {
                const std::size_t book =
                    c * static_cast<std::size_t>(streams) + static_cast<std::size_t>(f);
                std::vector<double>& shares = densityShares[book];
                model.densityScores(codebooks[c], f, features[t][f], shares);
                // Taking the best out first keeps the exponentials within range: exp(-800) is 0 in
                // a double. Log densities of -800 and -801 become shares of 1 and 0.37. With
                // weights of 0.5 each the sum is 0.684, and the senone's score is -800 +
                // ln(0.684), about -800.38.
                const double best = *std::max_element(shares.begin(), shares.end());
                for (double& share : shares) {
                    share = std::exp(share - best);
                }
                densityBest[book] = best;
            }
        }
        for (std::size_t k = 0; k < senones.size(); ++k) {
            const std::size_t c = senoneCodebook[k];
            // The streams are treated as independent, so their likelihoods multiply and their logs
            // add up.
            double total = 0;
            for (int f = 0; f < streams; ++f) {
                const std::size_t book =
                    c * static_cast<std::size_t>(streams) + static_cast<std::size_t>(f);
                const std::vector<double>& shares = densityShares[book];
                const double* weights =
                    senoneWeights.data() +
                    (k * static_cast<std::size_t>(streams) + static_cast<std::size_t>(f)) *
                        weightCount;
                double sum = 0;
                for (int m = 0; m < densities; ++m) {
                    sum += shares[static_cast<std::size_t>(m)] * weights[m];
                }
                // The best density's share is 1 and no weight is below exp(-26): sum > 0.
                total += densityBest[book] + std::log(sum);
            }
            scores[static_cast<std::size_t>(t) * senones.size() + k] = total;
        }
    }

    // Viterbi through the units' states: each phone's own transition matrix, a phone left
    // from any state with an exit, an optional unit skipped.
    const std::size_t stateCount = units.size() * static_cast<std::size_t>(states);
    // The log probability of going from one state of a unit's phone to another. `to` equal to
    // `states` is the way out of the phone.
    const auto transition = [&](std::size_t unit, int from, int to) {
        const auto matrix = static_cast<std::size_t>(
            model.phones[static_cast<std::size_t>(units[unit].phone)].transitions);
        return model.logTransitions[(matrix * static_cast<std::size_t>(states) +
                                     static_cast<std::size_t>(from)) *
                                        static_cast<std::size_t>(states + 1) +
                                    static_cast<std::size_t>(to)];
    };
    // Just two rows of scores are kept, for the last frame and the current one, whereas the steps
    // back are kept for every frame to trace the path at the end. A -1 marks a state that was not
    // reached.
    std::vector<double> score(stateCount, kNever);
    std::vector<double> next(stateCount);
    std::vector<int> back(static_cast<std::size_t>(frames) * stateCount, -1);
    const auto emission = [&](int t, std::size_t state) {
        return scores[static_cast<std::size_t>(t) * senones.size() +
                      static_cast<std::size_t>(senoneIndex[state])];
    };
    // A path may start in the first state of the leading silence or skip it and start in the first
    // phone. The loop stops after the first unit that cannot be skipped.
    for (std::size_t u = 0; u < units.size(); ++u) {
        score[u * static_cast<std::size_t>(states)] =
            emission(0, u * static_cast<std::size_t>(states));
        if (!units[u].optional) {
            break;
        }
    }
    std::vector<double> exits(units.size());
    std::vector<int> exitFrom(units.size());
    // Finds the best way out of each unit from the scores now in `score`. exitFrom holds a
    // meaningful state only where exits is above kNever, so readers compare the exit first.
    const auto computeExits = [&] {
        for (std::size_t u = 0; u < units.size(); ++u) {
            exits[u] = kNever;
            for (int s = 0; s < states; ++s) {
                const std::size_t state =
                    u * static_cast<std::size_t>(states) + static_cast<std::size_t>(s);
                const double value = score[state] + transition(u, s, states);
                if (value > exits[u]) {
                    exits[u] = value;
                    exitFrom[u] = static_cast<int>(state);
                }
            }
        }
    };
    for (int t = 1; t < frames; ++t) {
        // Must run before the new frame is scored, because entering a unit at frame t continues
        // from a unit left after frame t - 1.
        computeExits();
        // After the swap, `next` still holds scores from two frames back. States not reached in
        // this frame must read as impossible, not as those old values.
        std::fill(next.begin(), next.end(), kNever);
        int* from = back.data() + static_cast<std::size_t>(t) * stateCount;
        for (std::size_t u = 0; u < units.size(); ++u) {
            const std::size_t first = u * static_cast<std::size_t>(states);
            for (int to = 0; to < states; ++to) {
                double best = kNever;
                int bestFrom = -1;
                // Within a phone a path stays in its state or moves forward, so later states are
                // not considered as sources.
                for (int s = 0; s <= to; ++s) {
                    const double value =
                        score[first + static_cast<std::size_t>(s)] + transition(u, s, to);
                    if (value > best) {
                        best = value;
                        bestFrom = static_cast<int>(first) + s;
                    }
                }
                if (to == 0) {
                    // Entered from the unit before, or past optional ones.
                    for (std::size_t v = u; v-- > 0;) {
                        if (exits[v] > best) {
                            best = exits[v];
                            bestFrom = exitFrom[v];
                        }
                        // The search for a predecessor ends at the first unit that has to be
                        // spoken. With the units silence, A, silence, B, the phone B can follow
                        // the second silence or A directly, but nothing earlier, since that would
                        // drop A.
                        if (!units[v].optional) {
                            break;
                        }
                    }
                }
                if (bestFrom >= 0 && best != kNever) {
                    const std::size_t state = first + static_cast<std::size_t>(to);
                    next[state] = best + emission(t, state);
                    from[state] = bestFrom;
                }
            }
        }
        score.swap(next);
    }
    // Once more for the last frame, as the loop computed the exits before it scored that frame.
    computeExits();
    double best = kNever;
    int state = -1;
    // A path may end in the closing silence or in the last phone before it. Ending anywhere else
    // would leave words unspoken.
    for (std::size_t u = units.size(); u-- > 0;) {
        if (exits[u] > best) {
            best = exits[u];
            state = exitFrom[u];
        }
        if (!units[u].optional) {
            break;
        }
    }
    // No complete path fits, as when the utterance is too short: if no state can be skipped, three
    // phones of 3 states need at least 9 frames.
    if (state < 0 || best == kNever) {
        release();
        return false;
    }
    std::vector<int> path(static_cast<std::size_t>(frames));
    // The steps back stored for frame t name the state at frame t - 1, so the path is filled from
    // the end, and frame 0 has nothing to look up.
    for (int t = frames - 1; t >= 0; --t) {
        path[static_cast<std::size_t>(t)] = state;
        if (t > 0) {
            state =
                back[static_cast<std::size_t>(t) * stateCount + static_cast<std::size_t>(state)];
            if (state < 0) {
                release();
                return false;
            }
        }
    }

    // Each frame of speech counts for the Gaussians of its senone by their share of it.
    std::vector<double> shares;
    for (int t = 0; t < frames; ++t) {
        // States are numbered through all units. With 3 states a unit, state 7 is state 1 of unit
        // 2.
        const auto unit = static_cast<std::size_t>(path[static_cast<std::size_t>(t)]) /
                          static_cast<std::size_t>(states);
        // Silence and noise say nothing about the voice, and counting them would pull the
        // transform towards the room.
        if (model.isFiller(units[unit].base)) {
            continue;
        }
        const int codebook = units[unit].base;
        const int senone = senones[static_cast<std::size_t>(
            senoneIndex[static_cast<std::size_t>(path[static_cast<std::size_t>(t)])])];
        for (int f = 0; f < streams; ++f) {
            const mfcc_t* frame = features[t][f];
            // The densities are computed again because the earlier shares were overwritten frame
            // by frame. This time just the one codebook on the path is needed.
            model.densityScores(codebook, f, frame, shares);
            const double top = *std::max_element(shares.begin(), shares.end());
            double total = 0;
            for (int m = 0; m < densities; ++m) {
                double& share = shares[static_cast<std::size_t>(m)];
                // Weight times density, with the best density taken out to avoid underflow. The
                // factor cancels in the division by `total`, which leaves the share of the frame
                // each Gaussian accounts for.
                share =
                    std::exp(share - top) * model.linearWeight[model.quantisedWeight(f, m, senone)];
                total += share;
            }
            const int length = model.means.lengths[static_cast<std::size_t>(f)];
            for (int m = 0; m < densities; ++m) {
                const double share = shares[static_cast<std::size_t>(m)] / total;
                if (share < kMinShare) {
                    continue;
                }
                // Share, share times frame and share times squared frame are sufficient for
                // solve(), so the audio need not be kept. Shares that were skipped are not handed
                // to the others, so a frame may add slightly less than 1 per stream.
                occupancy_[model.gaussian(codebook, f, m)] += share;
                double* sum = sums_.data() + model.vectorAt(codebook, f, m);
                double* square = squares_.data() + model.vectorAt(codebook, f, m);
                for (int d = 0; d < length; ++d) {
                    sum[d] += share * frame[d];
                    square[d] += share * frame[d] * frame[d];
                }
            }
        }
        // Counts frames of speech, once for all streams; solve() measures its minimum amount of
        // speech by this.
        ++frames_;
    }
    release();
    return true;
}

bool SpeakerTransformFit::solve(SpeakerTransform& transform, std::string& error) const {
    // The message takes 100 frames for a second and cuts off the fraction.
    if (frames_ < kMinFrames) {
        error = "too little speech to adapt the acoustic model to (" +
                std::to_string(frames_ / 100) + " s, " + std::to_string(kMinFrames / 100) +
                " s are needed)";
        return false;
    }
    const Model& model = *model_;
    // Any earlier contents are dropped. When a later stream fails, the streams solved before it
    // remain in `transform`, so it is to be used only after a true result.
    transform.streams.clear();
    for (int f = 0; f < model.means.streams; ++f) {
        const int n = model.means.lengths[static_cast<std::size_t>(f)];
        const auto size = static_cast<std::size_t>(n + 1);
        SpeakerTransform::Stream stream;
        stream.size = n;
        stream.a.assign(static_cast<std::size_t>(n * n), 0.0);
        stream.b.assign(static_cast<std::size_t>(n), 0.0);
        // With diagonal variances the rows of a stream's transform do not depend on each other, so
        // each is a small system of n + 1 unknowns. The matrix is built anew per row because it is
        // weighted by that row's variance, and the elimination overwrites it.
        for (int row = 0; row < n; ++row) {
            // Row `row` of [b A] from the normal equations G w = k, where each Gaussian adds
            // its occupancy over its variance times the extended mean [1 mean] twice (G) and
            // its weighted frames over its variance times the extended mean (k).
            std::vector<double> g(size * size, 0.0);
            std::vector<double> k(size, 0.0);
            std::vector<double> extended(size);
            for (int cb = 0; cb < model.means.codebooks; ++cb) {
                for (int m = 0; m < model.means.densities; ++m) {
                    const double occupancy = occupancy_[model.gaussian(cb, f, m)];
                    // A Gaussian no frame fell on adds nothing to the equations. Its mean is still
                    // moved later, by the transform learnt from the others.
                    if (occupancy <= 0) {
                        continue;
                    }
                    const std::size_t at = model.vectorAt(cb, f, m);
                    const double inverse =
                        model.inverseVariances[at + static_cast<std::size_t>(row)];
                    // The leading 1 is what makes the first unknown the offset. Take one
                    // dimension, variance 1, and means 0 and 2, each seen once, with frames 1 and
                    // 4. Then G is [2 2; 2 4] and k is [5 8], which gives offset 1 and factor 1.5:
                    // 0 moves to 1 and 2 moves to 4.
                    extended[0] = 1;
                    for (int d = 0; d < n; ++d) {
                        extended[static_cast<std::size_t>(d) + 1] =
                            model.means.values[at + static_cast<std::size_t>(d)];
                    }
                    const double weight = occupancy * inverse;
                    const double observed = sums_[at + static_cast<std::size_t>(row)] * inverse;
                    for (std::size_t i = 0; i < size; ++i) {
                        k[i] += observed * extended[i];
                        for (std::size_t j = 0; j < size; ++j) {
                            g[i * size + j] += weight * extended[i] * extended[j];
                        }
                    }
                }
            }
            // Gaussian elimination with partial pivoting.
            for (std::size_t col = 0; col < size; ++col) {
                // The largest remaining entry of the column is used as the divisor, which avoids
                // dividing by zero or magnifying rounding errors.
                std::size_t pivot = col;
                for (std::size_t r = col + 1; r < size; ++r) {
                    if (std::fabs(g[r * size + col]) > std::fabs(g[pivot * size + col])) {
                        pivot = r;
                    }
                }
                // Each Gaussian seen adds one direction to the matrix, so at least n + 1 of them
                // with independent means are needed. With fewer, many transforms would fit equally
                // well, and none is returned.
                if (std::fabs(g[pivot * size + col]) < 1e-9) {
                    error = "the speech does not determine a transform of the acoustic model";
                    return false;
                }
                if (pivot != col) {
                    for (std::size_t j = 0; j < size; ++j) {
                        std::swap(g[col * size + j], g[pivot * size + j]);
                    }
                    std::swap(k[col], k[pivot]);
                }
                for (std::size_t r = col + 1; r < size; ++r) {
                    const double factor = g[r * size + col] / g[col * size + col];
                    for (std::size_t j = col; j < size; ++j) {
                        g[r * size + j] -= factor * g[col * size + j];
                    }
                    k[r] -= factor * k[col];
                }
            }
            std::vector<double> w(size);
            // Solves from the last unknown upwards, as each equation now holds its own unknown and
            // later ones.
            for (std::size_t i = size; i-- > 0;) {
                double value = k[i];
                for (std::size_t j = i + 1; j < size; ++j) {
                    value -= g[i * size + j] * w[j];
                }
                w[i] = value / g[i * size + i];
            }
            stream.b[static_cast<std::size_t>(row)] = w[0];
            for (int d = 0; d < n; ++d) {
                stream.a[static_cast<std::size_t>(row * n + d)] =
                    w[static_cast<std::size_t>(d) + 1];
            }
        }
        {
            // The variances' scale per dimension: the frames' spread about the adapted means,
            // in the model's variances.
            std::vector<double> spread(static_cast<std::size_t>(n), 0.0);
            // Cannot stay 0: without an occupied Gaussian the matrix above would have been all
            // zeros and the function would have returned.
            double total = 0;
            for (int cb = 0; cb < model.means.codebooks; ++cb) {
                for (int m = 0; m < model.means.densities; ++m) {
                    const double occupancy = occupancy_[model.gaussian(cb, f, m)];
                    if (occupancy <= 0) {
                        continue;
                    }
                    total += occupancy;
                    const std::size_t at = model.vectorAt(cb, f, m);
                    for (int d = 0; d < n; ++d) {
                        // The model's mean moved by the transform just solved, which is why the
                        // variances come after all the rows of the stream.
                        double mean = stream.b[static_cast<std::size_t>(d)];
                        for (int j = 0; j < n; ++j) {
                            mean += stream.a[static_cast<std::size_t>(d * n + j)] *
                                    model.means.values[at + static_cast<std::size_t>(j)];
                        }
                        const std::size_t i = at + static_cast<std::size_t>(d);
                        // The weighted sum of (frame - mean)^2, multiplied out so that the stored
                        // sums suffice. Frames 1 and 3 about a mean of 2 give 10 - 2*2*4 + 4*2 =
                        // 2, the same as 1 + 1. Divided by the model's variance, the average is 1
                        // when the speaker varies as much as the model expects.
                        spread[static_cast<std::size_t>(d)] +=
                            (squares_[i] - 2 * mean * sums_[i] + mean * mean * occupancy) *
                            model.inverseVariances[i];
                    }
                }
            }
            for (double& value : spread) {
                stream.h.push_back(std::clamp(value / total, kMinVarianceScale, kMaxVarianceScale));
            }
        }
        for (double value : stream.a) {
            if (!std::isfinite(value)) {
                error = "the speech does not determine a transform of the acoustic model";
                return false;
            }
        }
        transform.streams.push_back(std::move(stream));
    }
    return true;
}

namespace {

/// `value` as an integer with a decimal exponent ("-1234567890e-9"): read the same in every
/// locale, where a decimal point is not.
std::string localeFreeNumber(double value) {
    char text[40];
    // Rounds to nine decimals: 1.5 becomes "1500000000e-9". The scaled value must fit in 64 bits,
    // so the number has to stay below about 9.2e9 in size. The longest text, 20 characters and the
    // exponent, fits the buffer.
    std::snprintf(text, sizeof text, "%" PRId64 "e-9",
                  static_cast<std::int64_t>(std::llround(value * 1e9)));
    return text;
}

}  // namespace

bool writeSpeakerTransform(const std::string& path, const SpeakerTransform& transform) {
    if (transform.streams.empty()) {
        return false;
    }
    // One class of Gaussians; per stream its size, then A row by row, b, and the variance
    // scale (left as it is).
    std::string text = "1\n" + std::to_string(transform.streams.size()) + "\n";
    // The whole file is put together in memory first and handed over in one piece. A matrix row
    // ends with a line break and its numbers are separated by spaces; the order has to match what
    // readSpeakerTransform expects.
    for (const SpeakerTransform::Stream& stream : transform.streams) {
        text += std::to_string(stream.size) + "\n";
        for (int row = 0; row < stream.size; ++row) {
            for (int col = 0; col < stream.size; ++col) {
                text +=
                    localeFreeNumber(stream.a[static_cast<std::size_t>(row * stream.size + col)]) +
                    (col + 1 < stream.size ? " " : "\n");
            }
        }
        for (int row = 0; row < stream.size; ++row) {
            text += localeFreeNumber(stream.b[static_cast<std::size_t>(row)]) +
                    (row + 1 < stream.size ? " " : "\n");
        }
        // A transform without variance scales is written with ones, which leave the model's
        // variances unchanged.
        for (int row = 0; row < stream.size; ++row) {
            text += (stream.h.empty() ? std::string("1")
                                      : localeFreeNumber(stream.h[static_cast<std::size_t>(row)])) +
                    (row + 1 < stream.size ? " " : "\n");
        }
    }
    return writeStateFile(path, text);
}

bool readSpeakerTransform(const std::string& path, SpeakerTransform& transform,
                          std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // Numbers are read with a decimal point whatever the program's locale is.
    in.imbue(std::locale::classic());
    // Stands for every failure below and is cleared at the end. After a failure `transform` may be
    // partly filled.
    error = path + " is not a transform of the acoustic model";
    int classes = 0;
    int streams = 0;
    // One class, at most 8 streams and sizes up to 100: the limits readGaussians also applies.
    // They bound the memory a damaged file can ask for.
    if (!(in >> classes >> streams) || classes != 1 || streams < 1 || streams > 8) {
        return false;
    }
    transform.streams.assign(static_cast<std::size_t>(streams), {});
    for (SpeakerTransform::Stream& stream : transform.streams) {
        if (!(in >> stream.size) || stream.size < 1 || stream.size > 100) {
            return false;
        }
        const auto n = static_cast<std::size_t>(stream.size);
        stream.a.resize(n * n);
        stream.b.resize(n);
        stream.h.resize(n);
        for (double& value : stream.a) {
            in >> value;
        }
        for (double& value : stream.b) {
            in >> value;
        }
        for (double& value : stream.h) {
            in >> value;
        }
        // Tested once after all three lists, because a stream that has failed to read a number
        // goes on failing.
        if (!in) {
            return false;
        }
        for (const std::vector<double>* values : {&stream.a, &stream.b}) {
            for (const double value : *values) {
                if (!std::isfinite(value)) {
                    return false;
                }
            }
        }
        // A scale multiplies a variance, which has to stay above 0.
        for (const double value : stream.h) {
            if (!std::isfinite(value) || value <= 0) {
                return false;
            }
        }
    }
    // Anything left over means the sizes and the numbers do not belong together, so the file is
    // refused even though all the reads succeeded.
    std::string more;
    if (in >> more) {
        return false;
    }
    error.clear();
    return true;
}

bool speakerTransformFits(const std::string& path, const std::string& acousticModelPath) {
    SpeakerTransform transform;
    std::string error;
    if (!readSpeakerTransform(path, transform, error)) {
        return false;
    }
    // Only the means' header is needed: their streams and sizes.
    std::ifstream in(acousticModelPath + "/means", std::ios::binary);
    // The first 4096 bytes are enough when the text header is short; should the fields not all lie
    // within them, the reads fail and the answer is no. A smaller file is cut to what was really
    // read, so that padding zeros are not taken for data.
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    BinaryReader reader = parameterReader(head);
    // The fields come as in readGaussians: codebooks, streams, densities, then the stream lengths.
    // Codebooks and densities are passed over, because a transform applies to all Gaussians of a
    // stream, however many there are.
    reader.int32();
    const std::int32_t streams = reader.int32();
    reader.int32();
    if (!reader.ok() || streams != static_cast<std::int32_t>(transform.streams.size())) {
        return false;
    }
    // Only the shape is compared. A transform learnt on another model with the same streams passes
    // too.
    for (const SpeakerTransform::Stream& stream : transform.streams) {
        if (reader.int32() != stream.size) {
            return false;
        }
    }
    return reader.ok();
}

}  // namespace kelvora
