#pragma once

#include <cstddef>
#include <vector>

namespace kelvora {

/// Power spectrum of a frame of real samples: |X[k]|² of its discrete Fourier transform, for
/// bins 0 .. size/2. Computed with a complex FFT of half the size (the even samples as the
/// real parts, the odd ones as the imaginary), its twiddles and bit reversal worked out once.
class PowerSpectrum {
public:
    /// `size`: a power of two, 4 or more.
    explicit PowerSpectrum(std::size_t size);

    /// `frame` holds `size` samples; `power` receives size/2 + 1 values.
    void compute(const float* frame, float* power);

private:
    std::size_t size_;
    std::size_t half_;
    std::vector<std::size_t> reversed_;  ///< bit-reversed index of each of half_ points
    std::vector<float> cosines_;         ///< cos(2πk/size), k < size/2
    std::vector<float> sines_;           ///< sin(2πk/size), k < size/2
    std::vector<float> re_;
    std::vector<float> im_;
};

}  // namespace kelvora
