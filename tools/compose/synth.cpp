#include "synth.h"

#include <cstdint>

namespace synth {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPalClock = 7093789.2;

// sin(2*pi*x) for x in cycles.
double Sine(double x) {
  x -= static_cast<double>(static_cast<std::int64_t>(x));
  if (x < 0) x += 1.0;
  // Fold into [-1/4, 1/4] cycle, where the series converges fast.
  if (x > 0.75) {
    x -= 1.0;
  } else if (x > 0.25) {
    x = 0.5 - x;
  }
  const double a = 2 * kPi * x, a2 = a * a;
  double term = a, sum = a;
  for (int k = 1; k <= 7; ++k) {
    term *= -a2 / ((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

// e^x by halving the argument until the series is short, then squaring back.
double Exp(double x) {
  int halvings = 0;
  while (x > 0.5 || x < -0.5) {
    x /= 2;
    ++halvings;
  }
  double term = 1, sum = 1;
  for (int k = 1; k <= 12; ++k) {
    term *= x / k;
    sum += term;
  }
  while (halvings-- > 0) sum *= sum;
  return sum;
}

// Per-sample factor of an exponential decay with time constant tau seconds.
double DecayFactor(double tau, double rate) {
  return Exp(-1.0 / (tau * rate));
}

// A fixed linear congruential noise source in [-1, 1).
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  double Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
  }

 private:
  std::uint32_t state_;
};

// Soft saturation that keeps |x| below 1.
double Soft(double x) {
  return x / (1.0 + (x < 0 ? -x : x));
}

std::int8_t ToByte(double v) {
  double s = v * 127.0;
  s = s < 0 ? s - 0.5 : s + 0.5;
  if (s > 127) s = 127;
  if (s < -127) s = -127;
  return static_cast<std::int8_t>(static_cast<int>(s));
}

// Ends a one-shot sample at silence so that no click remains when it runs out.
void FadeTail(std::vector<double>& v, int fade) {
  const int n = static_cast<int>(v.size());
  for (int i = 0; i < fade && i < n; ++i) v[n - 1 - i] *= static_cast<double>(i) / fade;
}

// Starts a sample from silence over its first `fade` bytes, against a click at note-on.
void FadeHead(std::vector<double>& v, int fade) {
  for (int i = 0; i < fade && i < static_cast<int>(v.size()); ++i)
    v[i] *= static_cast<double>(i) / fade;
}

// Scales the wave so that its largest magnitude is `peak`.
Wave Normalised(const std::vector<double>& v, double peak) {
  double most = 1e-9;
  for (double x : v) most = x < 0 ? (-x > most ? -x : most) : (x > most ? x : most);
  Wave out;
  out.reserve(v.size());
  for (double x : v) out.push_back(ToByte(x * peak / most));
  return out;
}

}  // namespace

double RateOfPeriod(int period) {
  return kPalClock / (2.0 * period);
}

Wave Kick(int length) {
  const double rate = RateOfPeriod(428);
  std::vector<double> v(length);
  double phase = 0, sweep = 1, amp = 1;
  const double sweepDecay = DecayFactor(0.028, rate), ampDecay = DecayFactor(0.15, rate);
  const double clickDecay = DecayFactor(0.004, rate);
  double click = 1;
  Noise noise(7);
  for (int i = 0; i < length; ++i) {
    const double freq = 44.0 + 150.0 * sweep;
    phase += freq / rate;
    v[i] = Soft(2.2 * amp * Sine(phase)) + 0.35 * click * noise.Next();
    sweep *= sweepDecay;
    amp *= ampDecay;
    click *= clickDecay;
  }
  FadeTail(v, 400);
  return Normalised(v, 0.78);  // it mostly plays at the full channel volume: see the mix
}

Wave Snare(int length) {
  const double rate = RateOfPeriod(214);
  std::vector<double> v(length);
  double phase = 0, body = 1, hiss = 1, sweep = 1, last = 0;
  const double bodyDecay = DecayFactor(0.045, rate), hissDecay = DecayFactor(0.070, rate);
  const double sweepDecay = DecayFactor(0.015, rate);
  Noise noise(11);
  for (int i = 0; i < length; ++i) {
    phase += (175.0 + 90.0 * sweep) / rate;
    const double n = noise.Next();
    const double bright = n - 0.6 * last;  // tilt the noise towards the highs
    last = n;
    v[i] = 0.8 * body * Sine(phase) + 0.75 * hiss * bright;
    body *= bodyDecay;
    hiss *= hissDecay;
    sweep *= sweepDecay;
  }
  FadeTail(v, 300);
  return Normalised(v, 1.0);
}

Wave HiHat(int length) {
  const double rate = RateOfPeriod(127);
  std::vector<double> v(length);
  // Six detuned square partials (the classic metallic hat) plus high-passed noise; a fast
  // first decay and a quieter, longer tail.
  const double partials[6] = {2.03, 2.87, 3.51, 4.13, 5.29, 6.17};
  double fast = 1, slow = 1, last = 0;
  const double fastDecay = DecayFactor(0.018, rate), slowDecay = DecayFactor(0.070, rate);
  Noise noise(23);
  for (int i = 0; i < length; ++i) {
    double metal = 0;
    for (double p : partials) metal += Sine(i * p * 1000.0 / rate) > 0 ? 1.0 : -1.0;
    const double n = noise.Next();
    const double high = n - last;
    last = n;
    const double env = 0.75 * fast + 0.25 * slow;
    v[i] = env * (0.10 * metal + 0.6 * high);
    fast *= fastDecay;
    slow *= slowDecay;
  }
  FadeTail(v, 300);
  return Normalised(v, 1.0);
}

Wave Bass(int length) {
  // Cycle of 64 bytes; harmonics fade faster the higher they are (a closing low-pass).
  std::vector<double> v(length);
  constexpr int kHarmonics = 14;
  double bright[kHarmonics + 1];
  double factor[kHarmonics + 1];
  for (int k = 1; k <= kHarmonics; ++k) {
    bright[k] = 1.0 / k;
    factor[k] = Exp(-(k - 1) / 900.0);
  }
  double amp = 1;
  const double ampFactor = Exp(-1.0 / 2600.0);
  for (int i = 0; i < length; ++i) {
    const double x = i / 64.0;
    double s = 0;
    for (int k = 1; k <= kHarmonics; ++k) {
      s += bright[k] * Sine(k * x);
      bright[k] *= factor[k];
    }
    s += 0.45 * Sine(x);  // extra weight on the fundamental
    v[i] = Soft(1.6 * amp * s);
    amp *= ampFactor;
  }
  FadeHead(v, 8);
  FadeTail(v, 250);
  return Normalised(v, 1.0);
}

Wave Stab(int length) {
  // A pulse of duty 0.3 with a bright attack, decaying slowly so a held arpeggio stays alive.
  std::vector<double> v(length);
  constexpr int kHarmonics = 12;
  double weight[kHarmonics + 1], bright[kHarmonics + 1], factor[kHarmonics + 1];
  for (int k = 1; k <= kHarmonics; ++k) {
    weight[k] = Sine(0.15 * k) / k;
    bright[k] = 1.0;
    factor[k] = Exp(-(k - 1) / 6000.0);
  }
  const double ampFactor = Exp(-1.0 / 2400.0);
  double amp = 1;
  for (int i = 0; i < length; ++i) {
    const double x = i / 32.0;
    double s = 0;
    for (int k = 1; k <= kHarmonics; ++k) {
      s += weight[k] * bright[k] * Sine(k * x + 0.25);
      bright[k] *= factor[k];
    }
    v[i] = amp * s;
    amp = amp * ampFactor + (1 - ampFactor) * 0.25;  // settles to a quieter sustain
  }
  FadeHead(v, 8);
  FadeTail(v, 600);
  return Normalised(v, 1.0);
}

Wave Lead(int length, int loopStart) {
  // Two saws of 175 and 176 cycles over the loop: both close exactly at the loop's end,
  // and their slow beat gives a chorus. The attack before the loop adds upper harmonics.
  const int loop = length - loopStart;
  std::vector<double> v(length);
  constexpr int kHarmonics = 9;
  for (int i = 0; i < length; ++i) {
    const double t = static_cast<double>(i - loopStart) / loop;
    double s = 0;
    for (int k = 1; k <= kHarmonics; ++k) {
      const double w = 1.0 / k;
      s += w * (Sine(k * 175.0 * t) + Sine(k * 176.0 * t + 0.13));
    }
    double attack = 0;
    if (i < loopStart) {
      const double a = 1.0 - static_cast<double>(i) / loopStart;
      for (int k = 10; k <= 13; ++k) attack += 0.5 / k * Sine(k * 175.0 * t);
      attack *= a;
      s *= 0.6 + 0.4 * (1.0 - a) + 0.35 * a;
    }
    v[i] = s + 1.6 * attack;
  }
  FadeHead(v, 12);
  return Normalised(v, 1.0);
}

}  // namespace synth
