#include "apps/signals/spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace apps {

namespace {

// A real-input transform of n points with its arrays, kept for the next
// spectrum of that length (a recording takes each channel's of the same
// stretch): planning, for a length with large prime factors, costs as
// much as the transform. The plan is the one FFTW would make again (from
// the wisdom it kept of this one), on arrays of the same alignment.
class Transform {
   public:
    ~Transform() { release(); }
    static Transform& of(size_t n) {
        thread_local Transform t;
        if (t.n_ != n) {
            t.release();
            t.n_ = n;
            t.in_ = fftw_alloc_real(n);
            t.out_ = fftw_alloc_complex(n / 2 + 1);
            // FFTW_ESTIMATE: a plan made without trial runs, and without
            // touching the input, which is filled after.
            t.plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(n), t.in_, t.out_, FFTW_ESTIMATE);
        }
        return t;
    }
    double* in() { return in_; }
    const fftw_complex* out() const { return out_; }
    void run() { fftw_execute(plan_); }

   private:
    Transform() = default;
    void release() {
        if (plan_) fftw_destroy_plan(plan_);
        fftw_free(in_);
        fftw_free(out_);
        plan_ = nullptr;
        in_ = nullptr;
        out_ = nullptr;
        n_ = 0;
    }
    size_t n_ = 0;
    double* in_ = nullptr;
    fftw_complex* out_ = nullptr;
    fftw_plan plan_ = nullptr;
};

// The window of n points, kept for the next spectrum of that length: a
// recording takes each channel's spectrum of the same stretch.
const std::vector<double>& window_of(size_t n) {
    thread_local std::vector<double> w;
    if (w.size() != n) w = blackman_harris(n);
    return w;
}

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
    const std::vector<double>& w = window_of(n_);
    weighted_.resize(n_);
    for (size_t i = 0; i < n_; ++i) {
        weighted_[i] = (static_cast<double>(samples[i]) - mean_) * w[i];
        gain_ += w[i];
        energy_ += w[i] * w[i];
    }
    Transform& t = Transform::of(n_);
    std::copy(weighted_.begin(), weighted_.end(), t.in());
    t.run();
    const fftw_complex* out = t.out();
    power_.resize(n_ / 2 + 1);
    for (size_t k = 0; k < power_.size(); ++k)
        power_[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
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
    double power = 0;
    powers_at(&bin, &power, 1);
    return power;
}

namespace {

// Vectors of doubles: each lane's sums and products are the IEEE
// operations of one double, the same as the scalar ones (no fused
// multiply-adds: neither SSE2 nor AVX has them).
using Pair = double __attribute__((vector_size(16)));
using Quad = double __attribute__((vector_size(32)));

constexpr size_t kRenew = 1024;

// The transform of `weighted` at the K x (lanes of V) frequencies whose
// steps are `step`: each phasor turned sample by sample and put back on
// the unit circle every kRenew samples, and each sum taken, in the order
// one frequency alone takes them. The complex products are written out as
// their four real products (what the complex multiply gives for finite
// values, without its checks for infinities): a frequency's chain of turns
// is a chain of dependent multiplies, and several side by side keep the
// processor busy.
template <typename V, size_t K>
[[gnu::always_inline]] inline void transform_lanes(const std::vector<double>& weighted,
                                                   const double* step, double* power) {
    constexpr size_t kWidth = sizeof(V) / sizeof(double);
    const size_t n = weighted.size();
    V turn_re[K], turn_im[K], z_re[K], z_im[K], acc_re[K], acc_im[K];
    for (size_t p = 0; p < K; ++p)
        for (size_t l = 0; l < kWidth; ++l) {
            const std::complex<double> turn = std::polar(1.0, step[kWidth * p + l]);
            turn_re[p][l] = turn.real();
            turn_im[p][l] = turn.imag();
            z_re[p][l] = 1;
            z_im[p][l] = 0;
            acc_re[p][l] = 0;
            acc_im[p][l] = 0;
        }
    const double* w = weighted.data();
    for (size_t from = 0; from < n; from += kRenew) {
        const size_t to = std::min(from + kRenew, n);
        for (size_t i = from; i < to; ++i) {
            V x;
            if constexpr (kWidth == 2)
                x = V{w[i], w[i]};
            else
                x = V{w[i], w[i], w[i], w[i]};
            for (size_t p = 0; p < K; ++p) {
                acc_re[p] += x * z_re[p];
                acc_im[p] += x * z_im[p];
                const V re = z_re[p] * turn_re[p] - z_im[p] * turn_im[p];
                const V im = z_re[p] * turn_im[p] + z_im[p] * turn_re[p];
                z_re[p] = re;
                z_im[p] = im;
            }
        }
        if (to - from == kRenew)
            for (size_t p = 0; p < K; ++p)
                for (size_t l = 0; l < kWidth; ++l) {
                    const std::complex<double> z =
                        std::polar(1.0, step[kWidth * p + l] * static_cast<double>(to));
                    z_re[p][l] = z.real();
                    z_im[p][l] = z.imag();
                }
    }
    for (size_t p = 0; p < K; ++p)
        for (size_t l = 0; l < kWidth; ++l)
            power[kWidth * p + l] = std::norm(std::complex<double>(acc_re[p][l], acc_im[p][l]));
}

// Four frequencies in two pairs; eight in two quads where the processor
// has AVX (the same operations, twice as wide).
constexpr size_t kFew = 4, kMany = 8;

void transform_few(const std::vector<double>& weighted, const double* step, double* power) {
    transform_lanes<Pair, 2>(weighted, step, power);
}

#if defined(__x86_64__)
__attribute__((target("avx"))) void transform_many(const std::vector<double>& weighted,
                                                   const double* step, double* power) {
    transform_lanes<Quad, 2>(weighted, step, power);
}

bool has_avx() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}
#else
bool has_avx() {
    return false;
}
void transform_many(const std::vector<double>&, const double*, double*) {}
#endif

}  // namespace

void Spectrum::powers_at(const double* bin, double* power, size_t count) const {
    for (size_t first = 0; first < count;) {
        const size_t lanes = count - first > kFew && has_avx() ? kMany : kFew;
        // The last group's spare lanes repeat its first frequency.
        double step[kMany], out[kMany];
        for (size_t l = 0; l < lanes; ++l) {
            const double b = bin[first + (first + l < count ? l : 0)];
            step[l] = -2 * std::numbers::pi * b / static_cast<double>(n_);
        }
        if (lanes == kMany)
            transform_many(weighted_, step, out);
        else
            transform_few(weighted_, step, out);
        for (size_t l = 0; l < lanes && first + l < count; ++l) power[first + l] = out[l];
        first += lanes;
    }
}

// Where the transform peaks near each of bins `k`: parabolas through the
// log power at three points, each narrower than the last, and the power
// there. The peaks are refined side by side, the points each step asks
// for transformed together, none twice.
std::vector<std::pair<double, double>> Spectrum::refined_peaks(const std::vector<size_t>& k) const {
    struct Search {
        double at, h = 0.5;
        bool searching = true;
        double lo = 0, hi = 0;
    };
    std::vector<Search> search;
    for (size_t b : k) search.push_back({static_cast<double>(b)});
    const double top = static_cast<double>(bins() - 1);
    // Every power worked out, by its bin.
    std::vector<std::pair<double, double>> known;
    std::vector<double> wanted, found;
    const auto want = [&](double b) {
        for (const auto& [at, p] : known)
            if (at == b) return;
        for (double w : wanted)
            if (w == b) return;
        wanted.push_back(b);
    };
    const auto transform_wanted = [&] {
        found.resize(wanted.size());
        powers_at(wanted.data(), found.data(), wanted.size());
        for (size_t i = 0; i < wanted.size(); ++i) known.emplace_back(wanted[i], found[i]);
        wanted.clear();
    };
    const auto power = [&](double b) {
        for (const auto& [at, p] : known)
            if (at == b) return p;
        return 0.0;  // not reached: every point is asked for first
    };
    for (;;) {
        bool any = false;
        for (Search& s : search) {
            if (!s.searching) continue;
            s.lo = std::max(s.at - s.h, 0.0);
            s.hi = std::min(s.at + s.h, top);
            if (!(s.h > 1e-4) || s.hi - s.lo < s.h) {
                s.searching = false;
                continue;
            }
            want(s.lo);
            want(s.at);
            want(s.hi);
            any = true;
        }
        if (!any) break;
        transform_wanted();
        for (Search& s : search) {
            if (!s.searching) continue;
            const double pm = std::log(power(s.lo) + 1e-300);
            const double p0 = std::log(power(s.at) + 1e-300);
            const double pp = std::log(power(s.hi) + 1e-300);
            const double curve = pm - 2 * p0 + pp;
            if (!(curve < 0)) {
                s.searching = false;
                continue;
            }
            s.at = std::clamp(s.at + s.h * (pm - pp) / (2 * curve), s.lo, s.hi);
            s.h /= 8;
        }
    }
    for (const Search& s : search) want(s.at);
    transform_wanted();
    std::vector<std::pair<double, double>> out;
    for (const Search& s : search) out.emplace_back(s.at, power(s.at));
    return out;
}

Tone Spectrum::tone_at(double bin, double power) const {
    Tone t;
    t.hz = bin * bin_hz();
    t.amplitude = 2 * std::sqrt(power) / gain_;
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
    const auto [at, power] = refined_peaks({best})[0];
    return tone_at(at, power);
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
    if (peaks.size() > count) peaks.resize(count);
    std::vector<size_t> at;
    for (const Peak& p : peaks) at.push_back(p.bin);
    for (const auto& [bin, power] : refined_peaks(at)) {
        Tone t = tone_at(bin, power);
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
