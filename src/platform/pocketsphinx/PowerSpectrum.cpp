#include "platform/pocketsphinx/PowerSpectrum.h"

#include <cmath>
#include <numbers>

namespace kelvora {

PowerSpectrum::PowerSpectrum(std::size_t size)
    : size_(size),
      half_(size / 2),
      reversed_(size / 2),
      cosines_(size / 2),
      sines_(size / 2),
      re_(size / 2),
      im_(size / 2) {
    std::size_t bits = 0;
    while ((std::size_t{1} << bits) < half_) {
        ++bits;
    }
    for (std::size_t i = 0; i < half_; ++i) {
        std::size_t r = 0;
        for (std::size_t b = 0; b < bits; ++b) {
            r |= ((i >> b) & 1U) << (bits - 1 - b);
        }
        reversed_[i] = r;
    }
    for (std::size_t k = 0; k < half_; ++k) {
        const double angle =
            2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size_);
        cosines_[k] = static_cast<float>(std::cos(angle));
        sines_[k] = static_cast<float>(std::sin(angle));
    }
}

void PowerSpectrum::compute(const float* frame, float* power) {
    // z[m] = x[2m] + i·x[2m+1], in bit-reversed order for the butterflies.
    for (std::size_t m = 0; m < half_; ++m) {
        re_[reversed_[m]] = frame[2 * m];
        im_[reversed_[m]] = frame[2 * m + 1];
    }
    // Z = FFT(z) over half_ points; a twiddle of the half-size transform, e^(-2πi·k/length),
    // is the full size's e^(-2πi·k·(size/length)/size).
    for (std::size_t length = 2; length <= half_; length <<= 1) {
        const std::size_t stride = size_ / length;
        const std::size_t span = length / 2;
        for (std::size_t start = 0; start < half_; start += length) {
            for (std::size_t k = 0; k < span; ++k) {
                const float wr = cosines_[k * stride];
                const float wi = -sines_[k * stride];
                const std::size_t a = start + k;
                const std::size_t b = a + span;
                const float oddRe = re_[b] * wr - im_[b] * wi;
                const float oddIm = re_[b] * wi + im_[b] * wr;
                re_[b] = re_[a] - oddRe;
                im_[b] = im_[a] - oddIm;
                re_[a] += oddRe;
                im_[a] += oddIm;
            }
        }
    }
    // X[k] = E[k] + e^(-2πik/size)·O[k], with E[k] = (Z[k] + conj Z[half-k]) / 2 the even
    // samples' transform and O[k] = (Z[k] - conj Z[half-k]) / 2i the odd ones'.
    for (std::size_t k = 0; k <= half_; ++k) {
        const std::size_t j = k % half_;
        const std::size_t mirror = (half_ - j) % half_;
        const float zr = re_[j];
        const float zi = im_[j];
        const float mr = re_[mirror];
        const float mi = -im_[mirror];
        const float evenRe = 0.5F * (zr + mr);
        const float evenIm = 0.5F * (zi + mi);
        // (Z - conj Z') / 2i = ((zi - mi) - i(zr - mr)) / 2
        const float oddRe = 0.5F * (zi - mi);
        const float oddIm = -0.5F * (zr - mr);
        const float wr = k < half_ ? cosines_[k] : -1.0F;
        const float wi = k < half_ ? -sines_[k] : 0.0F;
        const float xr = evenRe + wr * oddRe - wi * oddIm;
        const float xi = evenIm + wr * oddIm + wi * oddRe;
        power[k] = xr * xr + xi * xi;
    }
}

}  // namespace kelvora
