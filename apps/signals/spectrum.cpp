#include "apps/signals/spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace apps {

namespace {

// FFTW's arrays, freed however the transform ends.
struct FftwBuffers {
    explicit FftwBuffers(size_t n) : in(fftw_alloc_real(n)), out(fftw_alloc_complex(n / 2 + 1)) {}
    ~FftwBuffers() {
        fftw_free(in);
        fftw_free(out);
    }
    FftwBuffers(const FftwBuffers&) = delete;
    FftwBuffers& operator=(const FftwBuffers&) = delete;
    double* in;
    fftw_complex* out;
};

}  // namespace

double to_db(double ratio) {
    return ratio > 1e-15 ? 20 * std::log10(ratio) : -300.0;
}

std::vector<double> blackman_harris(size_t n) {
    constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i) {
        const double x = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        w[i] = a0 - a1 * std::cos(x) + a2 * std::cos(2 * x) - a3 * std::cos(3 * x);
    }
    return w;
}

Spectrum::Spectrum(std::span<const int32_t> samples, double rate) : rate_(rate) {
    if (samples.size() < kMinSamples || !(rate > 0)) return;
    n_ = samples.size();
    // The mean from the exact sum: codes are 32-bit, a stretch far shorter
    // than 2^32 samples.
    int64_t sum = 0;
    for (int32_t s : samples) sum += s;
    mean_ = static_cast<double>(sum) / static_cast<double>(n_);
    const std::vector<double> w = blackman_harris(n_);
    weighted_.resize(n_);
    for (size_t i = 0; i < n_; ++i) {
        weighted_[i] = (static_cast<double>(samples[i]) - mean_) * w[i];
        gain_ += w[i];
        energy_ += w[i] * w[i];
    }
    FftwBuffers b(n_);
    // FFTW_ESTIMATE: a plan made without trial runs, and without touching
    // the input, which is filled after.
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n_), b.in, b.out, FFTW_ESTIMATE);
    std::copy(weighted_.begin(), weighted_.end(), b.in);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    power_.resize(n_ / 2 + 1);
    for (size_t k = 0; k < power_.size(); ++k)
        power_[k] = b.out[k][0] * b.out[k][0] + b.out[k][1] * b.out[k][1];
}

double Spectrum::amplitude(size_t bin) const {
    if (bin >= power_.size() || gain_ <= 0) return 0;
    // A sine of amplitude A centred on a bin gives |X| = A x gain / 2 there
    // (DC and the bin at half the rate: A x gain).
    const bool edge = bin == 0 || 2 * bin == n_;
    return std::sqrt(power_[bin]) * (edge ? 1 : 2) / gain_;
}

double Spectrum::dbfs(size_t bin) const {
    return to_db(amplitude(bin) / kFullScaleCodes);
}

double Spectrum::power_at(double bin) const {
    // The transform at one frequency, the phasor turned sample by sample
    // and put back on the unit circle now and then.
    const double step = -2 * std::numbers::pi * bin / static_cast<double>(n_);
    const std::complex<double> turn = std::polar(1.0, step);
    std::complex<double> z = 1, acc = 0;
    for (size_t i = 0; i < n_; ++i) {
        acc += weighted_[i] * z;
        z *= turn;
        if ((i & 1023) == 1023) z = std::polar(1.0, step * static_cast<double>(i + 1));
    }
    return std::norm(acc);
}

// Where the transform peaks near bin k: parabolas through the log power at
// three points, each narrower than the last.
double Spectrum::refined_bin(size_t k) const {
    double at = static_cast<double>(k);
    const double top = static_cast<double>(bins() - 1);
    for (double h = 0.5; h > 1e-4; h /= 8) {
        const double lo = std::max(at - h, 0.0), hi = std::min(at + h, top);
        if (hi - lo < h) break;
        const double pm = std::log(power_at(lo) + 1e-300);
        const double p0 = std::log(power_at(at) + 1e-300);
        const double pp = std::log(power_at(hi) + 1e-300);
        const double curve = pm - 2 * p0 + pp;
        if (!(curve < 0)) break;
        at = std::clamp(at + h * (pm - pp) / (2 * curve), lo, hi);
    }
    return at;
}

Tone Spectrum::tone_at(double bin) const {
    Tone t;
    t.hz = bin * bin_hz();
    t.amplitude = 2 * std::sqrt(power_at(bin)) / gain_;
    t.dbfs = to_db(t.amplitude / kFullScaleCodes);
    return t;
}

std::optional<Tone> Spectrum::main_tone() const {
    if (bins() < 2) return std::nullopt;
    size_t best = 1;
    for (size_t k = 2; k < bins(); ++k)
        if (power_[k] > power_[best]) best = k;
    // Samples that do not change leave nothing but rounding.
    if (amplitude(best) < 1e-9) return std::nullopt;
    return tone_at(refined_bin(best));
}

std::vector<Tone> Spectrum::spurs(const Tone& main, size_t count) const {
    std::vector<Tone> out;
    count = std::min(count, kMaxSpurs);
    if (bins() < 2 * kLobe + 2 || count == 0) return out;
    const double main_bin = main.hz / bin_hz();
    struct Peak {
        size_t bin;
        double power;
    };
    std::vector<Peak> peaks;
    std::vector<double> near;
    for (size_t k = kLobe + 1; k < bins(); ++k) {
        if (std::abs(static_cast<double>(k) - main_bin) <= 2.0 * kLobe) continue;
        bool highest = true;
        for (size_t j = k - kLobe; j <= std::min(k + kLobe, bins() - 1) && highest; ++j)
            if (j != k && (power_[j] > power_[k] || (power_[j] == power_[k] && j < k)))
                highest = false;
        if (!highest) continue;
        // It stands out: 6 dB above the lowest point on each side within
        // two lobes (a ripple on a skirt does not).
        double left = power_[k], right = power_[k];
        for (size_t j = k > 2 * kLobe ? k - 2 * kLobe : 1; j < k; ++j)
            left = std::min(left, power_[j]);
        for (size_t j = k + 1; j <= std::min(k + 2 * kLobe, bins() - 1); ++j)
            right = std::min(right, power_[j]);
        if (power_[k] < 4 * left || (k + 1 < bins() && power_[k] < 4 * right)) continue;
        // And 10 dB above the floor around it: the median within 8 lobes,
        // the lobe left out.
        near.clear();
        for (size_t j = k > 8 * kLobe ? k - 8 * kLobe : 1; j <= std::min(k + 8 * kLobe, bins() - 1);
             ++j)
            if (j + kLobe < k || j > k + kLobe) near.push_back(power_[j]);
        if (!near.empty()) {
            const auto middle = near.begin() + static_cast<long>(near.size() / 2);
            std::nth_element(near.begin(), middle, near.end());
            if (power_[k] < 10 * *middle) continue;
        }
        peaks.push_back({k, power_[k]});
    }
    std::sort(peaks.begin(), peaks.end(),
              [](const Peak& a, const Peak& b) { return a.power > b.power; });
    for (const Peak& p : peaks) {
        if (out.size() == count) break;
        Tone t = tone_at(refined_bin(p.bin));
        const double h = main.hz > 0 ? t.hz / main.hz : 0;
        const double nearest = std::round(h);
        if (nearest >= 2 && nearest <= kMaxHarmonic &&
            std::abs(t.hz - nearest * main.hz) <= bin_hz())
            t.harmonic = static_cast<int>(nearest);
        out.push_back(t);
    }
    return out;
}

// The amplitude of what lies within the main lobe around a fractional bin,
// from its power: the lobe of a sine of amplitude A holds n x energy x A^2
// / 4 of it (Parseval).
double Spectrum::band_amplitude(double bin) const {
    const double lo = std::max(1.0, std::ceil(bin - kLobe));
    const double hi = std::min(static_cast<double>(bins() - 1), std::floor(bin + kLobe));
    double sum = 0;
    for (double k = lo; k <= hi; ++k) sum += power_[static_cast<size_t>(k)];
    return 2 * std::sqrt(sum / (static_cast<double>(n_) * energy_));
}

std::optional<double> Spectrum::thd(const Tone& main) const {
    if (bins() < 2 || main.hz <= 0) return std::nullopt;
    const double f0 = main.hz / bin_hz();
    if (f0 < 2.0 * kLobe + 1) return std::nullopt;
    const double top = static_cast<double>(bins() - 1) - kLobe;
    double sum = 0;
    int counted = 0;
    for (int h = 2; h <= kMaxHarmonic && h * f0 <= top; ++h) {
        const double a = band_amplitude(h * f0);
        sum += a * a;
        ++counted;
    }
    const double fundamental = band_amplitude(f0);
    if (counted == 0 || fundamental <= 0) return std::nullopt;
    return std::sqrt(sum) / fundamental;
}

}  // namespace apps
