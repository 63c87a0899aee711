#include "codecs/ac3/virtual_speaker_coefficients.h"

namespace kelto {

namespace {

template <size_t N>
using Values = std::array<float, N>;

// The flat form of a set, put together from its named parts in the order of the format.
template <size_t... Ns>
constexpr auto Concat(const Values<Ns>&... parts) {
  Values<(Ns + ...)> flat{};
  size_t at = 0;
  ((std::copy(parts.begin(), parts.end(), flat.begin() + at), at += Ns), ...);
  return flat;
}

// The first N values of a longer table.
template <size_t N, size_t M>
constexpr Values<N> Prefix(const Values<M>& all) {
  static_assert(N <= M);
  Values<N> part{};
  std::copy(all.begin(), all.begin() + N, part.begin());
  return part;
}

// A shuffler FIR in its flat form: order n, skip, then n + 3 taps.
template <size_t Taps>
constexpr Values<Taps + 2> Fir(int skip, const Values<Taps>& taps) {
  return Concat(Values<2>{float(Taps - 3), float(skip)}, taps);
}

// Room lines: skip and interpolation taps of each line's read. The taps give the lines gains of
// about 0.761, 0.672, 0.701 and 0.625 and a fractional extra delay; the delays are the same in time
// at every rate (about 12.5, 18.2, 16.2 and 21.5 ms).
constexpr Values<12> kRoom48 = {599, 0.3803711f,  0.3803711f,  871,  0.33605957f, 0.33605957f,
                                778, 0.35058594f, 0.35058594f, 1032, 0.31225586f, 0.31225586f};
constexpr Values<12> kRoom44 = {550, 0.5072632f,  0.25360107f, 800, 0.44805908f, 0.22406006f,
                                715, 0.46740723f, 0.23370361f, 948, 0.41638184f, 0.20819092f};
constexpr Values<16> kRoom32 = {
    399, 0.62976074f, 0.14483643f, -0.0138549805f, 580, 0.5564575f, 0.12799072f, -0.012268066f,
    518, 0.5805664f,  0.13354492f, -0.012756348f,  687, 0.5172119f, 0.11895752f, -0.011352539f};

constexpr Values<2> kSurroundGains = {0.5346274f, 0.5346274f};

// Both surround sections: gain about 0.5 at 200 Hz, unity above about 500 Hz.
constexpr Values<5> kSection48 = {0.98132324f, -0.9812622f, 0.98132324f, 0.98101807f, -0.9631958f};
constexpr Values<5> kSection44 = {0.9796753f, -0.97961426f, 0.9796753f, 0.97924805f, -0.95996094f};
constexpr Values<5> kSection32 = {0.9720459f, -0.9718933f, 0.9720459f, 0.97128296f, -0.94525146f};

constexpr Values<2> kFrontGains = {0.5f, 0.5f};
constexpr Values<4> kEarly = {0.5f, 0.33333334f, 0.5f, 0.33333334f};
constexpr Values<8> kShufflerIn = {0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0.5f, 0.5f, -0.5f};
constexpr Values<8> kShufflerOut = {1, 1, 1, 1, 1, -1, 1, -1};

// The normal sets give the front pair no shuffling: their front FIRs are silent.
constexpr Values<5> kNoFir = Fir(2, Values<3>{});

// The surround shuffler of the normal 48 kHz set: the early-mix sum and difference.
constexpr Values<20> kSum48 = {-0.28601074f,   -0.18115234f,  0.32855225f,     0.045288086f,
                               -0.15905762f,   0.005126953f,  0.048583984f,    0.035583496f,
                               -0.048461914f,  -0.008239746f, 0.0010986328f,   0.016479492f,
                               -0.0048217773f, 0.049804688f,  0.05456543f,     0.03375244f,
                               0.0076293945f,  0.0036010742f, -0.00091552734f, 0.001159668f};
constexpr Values<20> kDifference48 = {0.3114624f,   -0.14849854f,  0.39605713f,   -0.099853516f,
                                      0.1531372f,   0.07342529f,   0.058898926f,  0.09124756f,
                                      0.009887695f, 0.07647705f,   0.004272461f,  0.046691895f,
                                      0.024414062f, -0.014953613f, -0.045715332f, -0.040161133f,
                                      -0.06964111f, -0.039978027f, -0.04925537f,  -0.04309082f};

// Every other shuffler FIR is derived from that pair, which is the only one measured.
//
// The same response at another rate: the 48 kHz taps are samples, two frames (1/24000 s) apart, of
// a response that starts at the first tap. Resampled band-limited onto the other rate's grid of
// two frames, from its own first tap, tap k is Σj h48[j]·sinc(k − j·fs/48000): the ideal low-pass
// at the new grid's Nyquist, so that below it the filter keeps the 48 kHz frequency response and
// with it the loudness. Each set's FIR takes the first n + 3 taps of its rate's response. At
// 48 kHz this is the 48 kHz pair itself.
constexpr Values<19> kSum44 = {-0.31338194f,  -0.14097619f,   0.36791268f,  -0.07481394f,
                               -0.11182188f,  0.038219623f,   0.05920507f,  -0.025199275f,
                               -0.03089509f,  0.0064613526f,  0.011630131f, 0.0012884875f,
                               0.05132018f,   0.06063574f,    0.026319494f, 0.006886363f,
                               0.0008145456f, 0.00028332966f, 0.0005913001f};
constexpr Values<19> kDifference44 = {0.25325185f,   -0.05451991f,  0.34814793f,  -0.10509271f,
                                      0.21825501f,   0.0038739212f, 0.1360697f,   0.008557148f,
                                      0.08072429f,   0.0138638f,    0.04545419f,  0.027805353f,
                                      -0.018358825f, -0.050629385f, -0.04822804f, -0.0747208f,
                                      -0.034428846f, -0.06576241f,  -0.010572204f};
constexpr Values<14> kSum32 = {-0.44157058f, 0.14358342f,  0.15884036f,   -0.21392462f,
                               0.15635633f,  -0.06527877f, 0.0048153354f, -0.009807337f,
                               0.032604225f, 0.06372241f,  0.067450814f,  -0.010955952f,
                               0.016330786f, -0.013704996f};
constexpr Values<14> kDifference32 = {0.18034273f,   0.18463163f,  0.14816391f,  0.0941875f,
                                      0.14182068f,   0.056585662f, 0.078215934f, 0.031644274f,
                                      0.051524717f,  -0.05835388f, -0.0663538f,  -0.0903107f,
                                      -0.061518915f, -0.044873804f};

// The wide sets move the virtual front pair outwards with the same sum and difference shaping,
// shortened to their FIR length. At unity gain a front channel keeps its loudness: together with
// the lowered direct path (lw4) it comes out within 0.5 dB of the normal sets, where it has only
// the direct path.

// Output weights: shuffler output at delays 0–2 and the centre, then the set's own front and
// early-mix weights, then the room tap. Left and right are equal in every set.
constexpr Values<13> OutputWeights(const Values<8>& front_and_early) {
  return Concat(Values<4>{0.5f, 1, 0.5f, 0.35998535f}, front_and_early, Values<1>{0.13224414f});
}

// The room's feedback matrix over (R1, m1, m2, R4), rows interleaved with the spans between the
// lines' inputs.
constexpr Values<19> Feedback(int span1, int span2, int span3) {
  return {-0.15246582f, -0.1003418f,  0.2980957f,   0.93688965f,   float(span1),
          -0.9057617f,  0.21105957f,  -0.36743164f, -0.007873535f, float(span2),
          0.016296387f, 0.88220215f,  0.4677124f,   -0.051696777f, float(span3),
          -0.39508057f, -0.40875244f, 0.74658203f,  -0.3456421f};
}

template <size_t FrontTaps, size_t EarlyTaps, size_t RoomValues>
constexpr auto MakeSet(const Values<RoomValues>& room, const Values<5>& section,
                       const Values<FrontTaps + 2>& front_sum,
                       const Values<FrontTaps + 2>& front_difference, int early_skip,
                       const Values<EarlyTaps>& early_sum,
                       const Values<EarlyTaps>& early_difference, const Values<8>& out,
                       Values<19> feedback) {
  const Values<13> weights = OutputWeights(out);
  return Concat(room, kSurroundGains, section, section, kFrontGains, kEarly, kShufflerIn, front_sum,
                front_difference, Fir(early_skip, early_sum), Fir(early_skip, early_difference),
                kShufflerOut, weights, weights, feedback);
}

constexpr auto kNormal48 = MakeSet<3, 20>(
    kRoom48, kSection48, kNoFir, kNoFir, 3, kSum48, kDifference48,
    {1, 0, 0, 0, 0.9487915f, 0.059692383f, -0.10040283f, -0.025268555f}, Feedback(601, 873, 780));
constexpr auto kNormal44 = MakeSet<3, 18>(
    kRoom44, kSection44, kNoFir, kNoFir, 3, Prefix<18>(kSum44), Prefix<18>(kDifference44),
    {1, 0, 0, 0, 0.9383545f, -0.007873535f, -0.0072631836f, -0.026062012f},
    Feedback(552, 802, 717));
constexpr auto kNormal32 = MakeSet<3, 13>(
    kRoom32, kSection32, kNoFir, kNoFir, 2, Prefix<13>(kSum32), Prefix<13>(kDifference32),
    {1, 0, 0, 0, 0.9507446f, -0.002746582f, 0.25463867f, 0.5482788f}, Feedback(402, 583, 521));
constexpr auto kWide48 =
    MakeSet<15, 20>(kRoom48, kSection48, Fir(3, Prefix<15>(kSum48)),
                    Fir(3, Prefix<15>(kDifference48)), 2, kSum48, kDifference48,
                    {0.73724365f, 0.00036621094f, -0.069885254f, 0.15203857f, 0.9091797f,
                     0.09301758f, -0.018066406f, 0.36645508f},
                    Feedback(601, 873, 780));
constexpr auto kWide44 =
    MakeSet<14, 19>(kRoom44, kSection44, Fir(3, Prefix<14>(kSum44)),
                    Fir(3, Prefix<14>(kDifference44)), 2, kSum44, kDifference44,
                    {0.7439575f, -0.039794922f, -0.0021972656f, 0.15136719f, 0.9661865f,
                     -0.016845703f, -0.013183594f, 0.04309082f},
                    Feedback(552, 802, 717));
constexpr auto kWide32 =
    MakeSet<10, 14>(kRoom32, kSection32, Fir(2, Prefix<10>(kSum32)),
                    Fir(2, Prefix<10>(kDifference32)), 1, kSum32, kDifference32,
                    {0.7614136f, -0.074401855f, 0.22766113f, 0.17059326f, 0.98687744f,
                     -0.0061035156f, 0, -0.14837646f},
                    Feedback(402, 583, 521));

static_assert(kNormal48.size() == 145 && kNormal44.size() == 141 && kNormal32.size() == 135);
static_assert(kWide48.size() == 169 && kWide44.size() == 165 && kWide32.size() == 151);

constexpr std::array<int, kVirtualSpeakerRates> kTapsPerRead = {2, 2, 3};

struct SetEntry {
  std::span<const float> flat;
  uint32_t delay_length;
};

// Indexed by wide flag × 18 + rate index; only rate indices 0 to 2 have a set.
constexpr std::array<std::array<SetEntry, kVirtualSpeakerRates>, 2> kEntries = {{
    {{{kNormal48, 3415}, {kNormal44, 3140}, {kNormal32, 2293}}},
    {{{kWide48, 3463}, {kWide44, 3188}, {kWide32, 2323}}},
}};

constexpr VirtualSpeakerSet Parse(bool wide, uint32_t rate_index) {
  return *ParseVirtualSpeakerSet(kEntries[wide][rate_index].flat, kTapsPerRead[rate_index]);
}

constexpr std::array<std::array<VirtualSpeakerSet, kVirtualSpeakerRates>, 2> kSets = {{
    {Parse(false, 0), Parse(false, 1), Parse(false, 2)},
    {Parse(true, 0), Parse(true, 1), Parse(true, 2)},
}};

}  // namespace

const VirtualSpeakerSet* FindVirtualSpeakerSet(bool wide, uint32_t rate_index) {
  return rate_index < kVirtualSpeakerRates ? &kSets[wide][rate_index] : nullptr;
}

uint32_t VirtualSpeakerDelayLength(bool wide, uint32_t rate_index) {
  return rate_index < kVirtualSpeakerRates ? kEntries[wide][rate_index].delay_length : 0;
}

std::span<const float> VirtualSpeakerSetValues(bool wide, uint32_t rate_index) {
  return rate_index < kVirtualSpeakerRates ? kEntries[wide][rate_index].flat
                                           : std::span<const float>{};
}

}  // namespace kelto
