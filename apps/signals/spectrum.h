// The spectrum of a channel's samples, and what an engineer reads off it:
// the main frequency, the strongest spurs, the total harmonic distortion.
//
// The samples are taken as they are, their mean removed, weighted by a
// 4-term Blackman-Harris window (side lobes 92 dB down, a main lobe of
// +-4 bins) and transformed with FFTW (a real-input transform of the whole
// stretch, whatever its length). Magnitudes are given as the amplitude of
// a sine centred on the bin, in codes and in dBFS: 0 dBFS is a sine of
// amplitude 32768 codes (a 16-bit converter's full scale).
//
// The main frequency is that of the strongest component: the highest bin,
// refined to where the windowed transform of the samples is largest
// (evaluated directly between the bins), so that a steady sine reads within
// a small fraction of a bin. A table that repeats a part period (7.5
// periods a buffer, played over and over) is a comb of lines a repeat's
// frequency apart: with a stretch long enough to tell them apart it reads
// the strongest line, with a short one the band between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace apps {

// The amplitude that is 0 dBFS, in codes.
constexpr double kFullScaleCodes = 32768.0;

// A sinusoidal component: its frequency, its amplitude in codes and in dBFS.
struct Tone {
    double hz = 0;
    double amplitude = 0;
    double dbfs = 0;
    // The harmonic of the main tone it is (2 to Spectrum::kMaxHarmonic,
    // those the THD counts) within a bin, or 0.
    int harmonic = 0;
};

// The 4-term Blackman-Harris window of n points, in its periodic form:
// w[0] is its low end, w[n/2] its peak of 1.
std::vector<double> blackman_harris(size_t n);

class Spectrum {
   public:
    // The half-width of the window's main lobe, in bins.
    static constexpr size_t kLobe = 4;
    // The fewest samples a spectrum is taken of.
    static constexpr size_t kMinSamples = 16;
    // The most spurs spurs() reports.
    static constexpr size_t kMaxSpurs = 16;
    // Harmonics counted by thd(): 2 up to this one, those below half the
    // sample rate.
    static constexpr int kMaxHarmonic = 10;

    // The spectrum of `samples` taken at `rate` Hz. Fewer than kMinSamples
    // give an empty spectrum (no bins).
    Spectrum(std::span<const int32_t> samples, double rate);

    size_t samples() const { return n_; }
    double rate() const { return rate_; }
    // Bins 0 .. n/2, bin k at k x rate / n Hz.
    size_t bins() const { return power_.size(); }
    double bin_hz() const { return n_ ? rate_ / static_cast<double>(n_) : 0; }
    // The samples' mean, removed before the transform.
    double mean() const { return mean_; }
    // The amplitude, in codes, of a sine centred on bin k; and in dBFS
    // (down to -300 for nothing at all).
    double amplitude(size_t bin) const;
    double dbfs(size_t bin) const;

    // The strongest component above DC; none when the samples do not
    // change, or are too few.
    std::optional<Tone> main_tone() const;
    // The strongest other components, strongest first, at most `count`
    // (and kMaxSpurs): peaks of the spectrum that stand out of the window's
    // lobes (the highest point within +-kLobe bins, 6 dB above the lowest
    // on each side within 2 x kLobe) and out of the floor around them (10
    // dB above the median within 8 x kLobe), away from the main tone's
    // lobe.
    std::vector<Tone> spurs(const Tone& main, size_t count) const;
    // The total harmonic distortion: the root sum of the squared
    // amplitudes of harmonics 2 to kMaxHarmonic below half the sample
    // rate, over the main tone's amplitude, each taken as the power of the
    // bins within the main lobe around it. None when no harmonic falls
    // below half the rate, or the main tone is too close to DC for its
    // lobe and its harmonic's to be apart (under 2 x kLobe + 1 bins).
    std::optional<double> thd(const Tone& main) const;

    // The squared magnitude of the windowed transform at a fractional bin
    // (tests).
    double power_at(double bin) const;
    // The same at `count` bins, in one pass over the samples for several,
    // each exactly as power_at gives it.
    void powers_at(const double* bin, double* power, size_t count) const;

   private:
    std::vector<std::pair<double, double>> refined_peaks(const std::vector<size_t>& bins) const;
    double band_amplitude(double bin) const;
    Tone tone_at(double bin, double power) const;

    size_t n_ = 0;
    double rate_ = 0;
    double mean_ = 0;
    double gain_ = 0;               // the window's sum
    double energy_ = 0;             // the sum of its squares
    std::vector<double> weighted_;  // the samples, mean removed, windowed
    std::vector<double> power_;     // |X_k|^2 for k = 0 .. n/2
};

// 20 log10(ratio), down to -300 for 0.
double to_db(double ratio);

}  // namespace apps
