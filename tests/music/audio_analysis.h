// Measures of the show's recorded audio: when each row of the module starts, how strongly
// the sound sets in there (spectral flux), and its loudness (EBU R128 integrated loudness
// and true peak).
#pragma once

#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace audio {

constexpr int kRate = 44100;

// 16-bit stereo PCM at 44,100 Hz, as the show records it; empty if the file is not that.
struct Stereo {
  std::vector<float> Left, Right;  // -1 .. 1
  std::size_t Size() const { return Left.size(); }
};

inline Stereo ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
  Stereo out;
  auto u16 = [&](std::size_t at) {
    return unsigned(std::uint8_t(bytes[at])) | unsigned(std::uint8_t(bytes[at + 1])) << 8;
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return out;
  }
  bool format = false;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::size_t size = u32(at + 4);
    const char* id = bytes.data() + at;
    if (std::memcmp(id, "fmt ", 4) == 0 && size >= 16) {
      format = u16(at + 8) == 1 && u16(at + 10) == 2 && u32(at + 12) == kRate && u16(at + 22) == 16;
    } else if (std::memcmp(id, "data", 4) == 0 && format) {
      const std::size_t frames = std::min(size, bytes.size() - at - 8) / 4;
      out.Left.resize(frames);
      out.Right.resize(frames);
      for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t p = at + 8 + 4 * i;
        out.Left[i] = static_cast<std::int16_t>(u16(p)) / 32768.0f;
        out.Right[i] = static_cast<std::int16_t>(u16(p + 2)) / 32768.0f;
      }
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

// The sample at which each row starts, keyed by (1-based order position, row), with the
// module played tick by tick by libxmp at the show's rate, as the show plays it.
inline std::map<std::pair<int, int>, std::int64_t> RowStarts(const char* modulePath) {
  std::map<std::pair<int, int>, std::int64_t> starts;
  xmp_context context = xmp_create_context();
  if (xmp_load_module(context, const_cast<char*>(modulePath)) == 0) {
    if (xmp_start_player(context, kRate, 0) == 0) {
      std::int64_t samples = 0;
      xmp_frame_info info;
      while (xmp_play_frame(context) == 0) {
        xmp_get_frame_info(context, &info);
        if (info.loop_count > 0) break;
        if (info.frame == 0) starts.emplace(std::pair{info.pos + 1, info.row}, samples);
        samples += info.buffer_size / 4;
      }
      xmp_end_player(context);
    }
    xmp_release_module(context);
  }
  xmp_free_context(context);
  return starts;
}

// ---- onsets ----

constexpr int kFftSize = 1024;  // 23 ms
constexpr int kHop = 128;       // 2.9 ms

inline void Fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

// Spectral flux of the mono mix: for the Hann-windowed frame centred at `centre` against
// the frame one hop before it, the sum over frequency bins of each magnitude's rise
// (falls count as nothing), the magnitudes compressed as log(1 + 100 |X|) so that quiet
// high bands count beside the bass.
class OnsetMeter {
 public:
  explicit OnsetMeter(const Stereo& audio) : audio_(audio), window_(kFftSize) {
    for (int i = 0; i < kFftSize; ++i) {
      window_[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kFftSize);
    }
  }

  double Flux(std::int64_t centre) const {
    const std::vector<double> now = Spectrum(centre), before = Spectrum(centre - kHop);
    double flux = 0;
    for (std::size_t k = 0; k < now.size(); ++k) flux += std::max(0.0, now[k] - before[k]);
    return flux;
  }

  // How strongly the sound sets in at `start`: the largest flux of the frames centred
  // from half a frame before it to half a frame after.
  double Strength(std::int64_t start) const {
    double strongest = 0;
    for (std::int64_t c = start - kFftSize / 2; c <= start + kFftSize / 2; c += kHop) {
      strongest = std::max(strongest, Flux(c));
    }
    return strongest;
  }

 private:
  std::vector<double> Spectrum(std::int64_t centre) const {
    std::vector<std::complex<double>> frame(kFftSize);
    for (int i = 0; i < kFftSize; ++i) {
      const std::int64_t at = centre - kFftSize / 2 + i;
      if (at < 0 || at >= static_cast<std::int64_t>(audio_.Size())) continue;
      const auto s = static_cast<std::size_t>(at);
      frame[i] = window_[i] * 0.5 * (double(audio_.Left[s]) + audio_.Right[s]);
    }
    Fft(frame);
    std::vector<double> magnitude(kFftSize / 2);
    for (std::size_t k = 0; k < magnitude.size(); ++k) {
      magnitude[k] = std::log1p(100 * std::abs(frame[k]));
    }
    return magnitude;
  }

  const Stereo& audio_;
  std::vector<double> window_;
};

// ---- loudness ----

// One biquad section, direct form I.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double Step(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// The K-weighting of ITU-R BS.1770 at 44,100 Hz: a high shelf of about +4 dB above 1.7 kHz,
// then a high pass at 38 Hz, from the filters' analogue parameters.
inline std::pair<Biquad, Biquad> KWeighting() {
  const double pi = std::numbers::pi;
  double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
  double k = std::tan(pi * f0 / kRate);
  const double vh = std::pow(10.0, gain / 20), vb = std::pow(vh, 0.4996667741545416);
  double a0 = 1 + k / q + k * k;
  const Biquad shelf{(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0,
                     (vh - vb * k / q + k * k) / a0, 2 * (k * k - 1) / a0,
                     (1 - k / q + k * k) / a0};
  f0 = 38.13547087602444;
  q = 0.5003270373238773;
  k = std::tan(pi * f0 / kRate);
  a0 = 1 + k / q + k * k;
  const Biquad highPass{1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
  return {shelf, highPass};
}

// Integrated loudness in LUFS (EBU R128): mean square of the K-weighted channels over
// blocks of 400 ms every 100 ms, gated at -70 LUFS and then 10 LU below the gated mean.
inline double IntegratedLoudness(const Stereo& audio) {
  const std::size_t n = audio.Size(), step = kRate / 10, block = 4 * step;
  std::vector<double> power(n / step + 1, 0.0);  // summed squares of each 100 ms step
  for (const std::vector<float>* channel : {&audio.Left, &audio.Right}) {
    auto [shelf, highPass] = KWeighting();
    for (std::size_t i = 0; i < n; ++i) {
      const double y = highPass.Step(shelf.Step((*channel)[i]));
      power[i / step] += y * y;
    }
  }
  std::vector<double> blocks;
  for (std::size_t s = 0; (s + 4) * step <= n; ++s) {
    blocks.push_back((power[s] + power[s + 1] + power[s + 2] + power[s + 3]) / double(block));
  }
  auto lufs = [](double meanSquare) { return -0.691 + 10 * std::log10(meanSquare); };
  auto gatedMean = [&](double gate) {
    double sum = 0;
    int count = 0;
    for (double b : blocks) {
      if (b > 0 && lufs(b) > gate) sum += b, ++count;
    }
    return count ? sum / count : 0.0;
  };
  const double relativeGate = lufs(gatedMean(-70)) - 10;
  return lufs(gatedMean(relativeGate));
}

// True peak in dBFS: the largest magnitude of either channel upsampled four times with a
// windowed-sinc interpolator (32 input samples each side, Blackman window), as BS.1770 measures it.
inline double TruePeak(const Stereo& audio) {
  constexpr int kFactor = 4, kHalf = 32;
  std::vector<double> taps[kFactor];
  for (int phase = 0; phase < kFactor; ++phase) {
    for (int j = -kHalf + 1; j <= kHalf; ++j) {
      const double t = j - double(phase) / kFactor;  // distance from input sample i + j
      const double sinc = t == 0 ? 1 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
      const double x = std::numbers::pi * t / (kHalf + 1);  // Blackman window
      const double window = 0.42 + 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
      taps[phase].push_back(sinc * window);
    }
  }
  double peak = 0;
  for (const std::vector<float>* channel : {&audio.Left, &audio.Right}) {
    const std::vector<float>& x = *channel;
    const auto n = static_cast<std::int64_t>(x.size());
    for (std::int64_t i = 0; i < n; ++i) {
      const auto s = static_cast<std::size_t>(i);
      peak = std::max(peak, std::fabs(double(x[s])));
      // Between two samples only where one of them is near the peak so far: a sinc
      // interpolator does not rise to twice its neighbours' level.
      if (i + 1 >= n || std::max(std::fabs(x[s]), std::fabs(x[s + 1])) < 0.5 * peak) continue;
      for (int phase = 1; phase < kFactor; ++phase) {
        double y = 0;
        for (int j = -kHalf + 1; j <= kHalf; ++j) {
          const std::int64_t at = i + j;
          if (at >= 0 && at < n) y += taps[phase][j + kHalf - 1] * x[static_cast<std::size_t>(at)];
        }
        peak = std::max(peak, std::fabs(y));
      }
    }
  }
  return 20 * std::log10(peak);
}

}  // namespace audio
