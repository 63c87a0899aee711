// Damaged copies of every input format through the built module, played under random seeks,
// stops, pauses and flushes. Whatever the damage, every call returns, the stream still ends, and
// a last full play gives what the clean stream plays to before the damaged span and after it:
// the filter drops what it cannot decode, finds its way back, and delivers nothing stale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <string>

#include "platform/media_subtypes.h"
#include "platform/media_type.h"
#include "tests/graph/filter_graph.h"
#include "tools/source_streams.h"

namespace kelto {
namespace {

class FilterDamageTest : public GraphTest {};

// The damage lies in the stream's middle; the first and last quarters of the clean
// play are what the damaged play must give too.
constexpr double kDamageBegins = 0.3;
constexpr double kDamageEnds = 0.45;
constexpr double kComparedShare = 0.25;
constexpr int kDamageOperations = 24;
constexpr int kChaosSteps = 300;

enum class Damage { kFlipBits, kZeroRun, kCutSpan, kDuplicateSpan };

// One seeded damage at a random place of [begin, end) of `bytes`; cuts and duplicates only
// where `keep_length` is false.
void DamageBytes(std::vector<uint8_t>& bytes, size_t begin, size_t end, bool keep_length,
                 std::mt19937& random) {
  if (end <= begin) return;
  const size_t at = begin + random() % (end - begin);
  const size_t span = std::min<size_t>(1 + random() % 300, bytes.size() - at);
  auto damage = static_cast<Damage>(random() % (keep_length ? 2 : 4));
  switch (damage) {
    case Damage::kFlipBits:
      for (int i = 0; i < 8; ++i) bytes[at + random() % span] ^= uint8_t(1u << (random() % 8));
      break;
    case Damage::kZeroRun:
      std::fill_n(bytes.begin() + at, span, 0);
      break;
    case Damage::kCutSpan:
      bytes.erase(bytes.begin() + at, bytes.begin() + at + span);
      break;
    case Damage::kDuplicateSpan: {
      const std::vector<uint8_t> copy(bytes.begin() + at, bytes.begin() + at + span);
      bytes.insert(bytes.begin() + at, copy.begin(), copy.end());
      break;
    }
  }
}

// An elementary stream is damaged anywhere in its middle and cut into chunks afresh.
SourceOptions DamagedElementary(std::vector<uint8_t> bytes, const GUID& subtype, uint32_t seed) {
  std::mt19937 random(seed);
  for (int i = 0; i < kDamageOperations; ++i) {
    DamageBytes(bytes, size_t(bytes.size() * kDamageBegins), size_t(bytes.size() * kDamageEnds),
                false, random);
  }
  return ElementarySource(std::move(bytes), subtype);
}

// A packetised stream loses, repeats and damages whole chunks of its middle. Plain LPCM has no
// framing to find its way back by, so its chunks keep their lengths.
SourceOptions DamagedChunks(SourceOptions source, bool keep_lengths, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<SourceChunk>& chunks = source.chunks;
  const size_t end = size_t(chunks.size() * kDamageEnds);
  for (size_t c = size_t(chunks.size() * kDamageBegins); c < end && c < chunks.size(); ++c) {
    switch (random() % 4) {
      case 0:
        chunks.erase(chunks.begin() + c);
        break;
      case 1:
        chunks.insert(chunks.begin() + c, chunks[c]);
        ++c;
        break;
      default: {
        std::vector<uint8_t>& bytes = chunks[c].bytes;
        for (int i = 0; i < 3; ++i) DamageBytes(bytes, 0, bytes.size(), keep_lengths, random);
        break;
      }
    }
  }
  // The allocator's buffers must still hold the longest chunk.
  source.bufferSize = 0;
  return source;
}

struct Played {
  std::vector<uint8_t> bytes;
  WAVEFORMATEX format{};
};

// Random runs, pauses, stops and seeks (each a flush and a new segment), then a full play from
// the start; every wait is bounded.
Played PlayUnderChaos(const FilterModule& module, const SourceOptions& source, uint32_t seed,
                      bool chaos) {
  FilterGraph graph(module, source, HoldingSink(1));
  EXPECT_EQ(graph.connected, S_OK);
  if (graph.connected != S_OK) return {};
  std::mt19937 random(seed);
  const size_t chunks = source.chunks.size();
  for (int step = 0; chaos && step < kChaosSteps; ++step) {
    switch (random() % 6) {
      case 0:
        EXPECT_TRUE(SUCCEEDED(graph.Run()));
        break;
      case 1:
        EXPECT_TRUE(SUCCEEDED(graph.Pause()));
        break;
      case 2:
        EXPECT_EQ(graph.Stop(), S_OK);
        break;
      default:
        graph.source->Restart(random() % chunks);
        break;
    }
    if (random() % 8 == 0) Sleep(random() % 3);
  }
  EXPECT_EQ(graph.Stop(), S_OK);
  graph.source->Restart(0);
  graph.sink->ClearReceived();
  EXPECT_TRUE(SUCCEEDED(graph.Run()));
  EXPECT_TRUE(graph.WaitForEnd()) << "the stream did not end";
  EXPECT_EQ(graph.Stop(), S_OK);
  Played played{graph.sink->Bytes()};
  if (auto format = ReadWaveFormat<WAVEFORMATEX>(graph.sink->Format(), sizeof(WAVEFORMATEX))) {
    played.format = *format;
  }
  return played;
}

// 16-, 24- or 32-bit little-endian samples, as fractions of full scale.
std::vector<double> SampleValues(std::span<const uint8_t> bytes, int bits) {
  const size_t width = size_t(bits) / 8;
  std::vector<double> values;
  for (size_t at = 0; at + width <= bytes.size(); at += width) {
    uint32_t word = 0;
    for (size_t b = 0; b < width; ++b) word |= uint32_t(bytes[at + b]) << (8 * b + 32 - bits);
    values.push_back(double(int32_t(word)) / 2147483648.0);
  }
  return values;
}

// How far `damaged` strays from `clean`, in dB below the clean signal; infinite when equal.
double SignalToError(std::span<const uint8_t> clean, std::span<const uint8_t> damaged, int bits) {
  const std::vector<double> a = SampleValues(clean, bits), b = SampleValues(damaged, bits);
  double signal = 0, error = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    signal += a[i] * a[i];
    error += (a[i] - b[i]) * (a[i] - b[i]);
  }
  if (error == 0) return INFINITY;
  return 10 * std::log10(signal / error);
}

// The damaged play begins as the clean play begins and ends as it ends, in whole frames: equal
// for a lossless format, and within `least_db` of it for a lossy one, whose decoder's dither
// does not start again with a seek.
void ExpectCleanAroundDamage(const Played& clean, const Played& damaged, double least_db) {
  ASSERT_GT(clean.format.nBlockAlign, 0);
  EXPECT_EQ(damaged.format.nChannels, clean.format.nChannels);
  EXPECT_EQ(damaged.format.nSamplesPerSec, clean.format.nSamplesPerSec);
  ASSERT_EQ(damaged.format.wBitsPerSample, clean.format.wBitsPerSample);
  ASSERT_EQ(damaged.format.nBlockAlign, clean.format.nBlockAlign);
  const size_t frame = clean.format.nBlockAlign;
  const size_t frames = clean.bytes.size() / frame;
  const size_t compared = size_t(static_cast<double>(frames) * kComparedShare) * frame;
  ASSERT_GT(compared, 0u);
  ASSERT_GE(damaged.bytes.size(), compared);
  const std::span<const uint8_t> a(clean.bytes), b(damaged.bytes);
  const int bits = clean.format.wBitsPerSample;
  EXPECT_GE(SignalToError(a.first(compared), b.first(compared), bits), least_db)
      << "the play before the damage differs";
  EXPECT_GE(SignalToError(a.last(compared), b.last(compared), bits), least_db)
      << "the play after the damage differs; " << frames << " frames clean, "
      << damaged.bytes.size() / frame << " damaged";
}

struct Generated {
  const char* name;
  Packaging packaging;
  const GUID* subtype;  // null: the stream's own
};

TEST_F(FilterDamageTest, DamagedLpcmPlaysCleanAroundTheDamage) {
  for (const Generated& g :
       {Generated{"LPCM", Packaging::kPlain, nullptr},
        Generated{"DVD LPCM packs", Packaging::kDvdPack, nullptr},
        Generated{"DVD LPCM PES", Packaging::kPes, nullptr},
        Generated{"Blu-ray LPCM", Packaging::kPlain, &MEDIASUBTYPE_BD_LPCM_AUDIO}}) {
    SCOPED_TRACE(g.name);
    SourceOptions clean = DemoLpcmStream(g.packaging, 2000).source;
    if (g.subtype) clean.type.subtype = *g.subtype;
    clean.buffers = 2;
    for (uint32_t seed : {1u, 2u}) {
      SCOPED_TRACE(seed);
      const SourceOptions damaged = DamagedChunks(clean, true, seed);
      const Played reference = PlayUnderChaos(Module(), clean, seed, false);
      ExpectCleanAroundDamage(reference, PlayUnderChaos(Module(), damaged, seed, true), INFINITY);
    }
  }
}

TEST_F(FilterDamageTest, DamagedStreamsPlayCleanAroundTheDamage) {
  struct Case {
    const char* name;
    const GUID* subtype;
    double leastDb;  // infinite: lossless
    int copies = 1;  // a stream shorter than the span it takes to find its way back is repeated
  };
  // A lossy decoder's dither does not start again at a seek, so a play after others strays from
  // a first play by that noise (some 56 dB below the signal of AC-3; the other lossy streams
  // here play exactly). Audio of before a seek that leaks past it lies near 20 to 30 dB, and
  // garbage, stale or misplaced audio near 0 dB.
  constexpr double kLossy = 40;
  for (const Case& c :
       {Case{"mpa/iso_l2_fl10.mp2", &MEDIASUBTYPE_MPEG1AudioPayload, kLossy},
        Case{"ac3/classical_20_192k.ac3", &MEDIASUBTYPE_DOLBY_AC3, kLossy},
        Case{"eac3/frame337_51.ec3", &MEDIASUBTYPE_DOLBY_AC3, kLossy},
        Case{"dts/androidx_core_51.dts", &MEDIASUBTYPE_DTS, kLossy},
        Case{"dts/androidx_ma_71.dts", &MEDIASUBTYPE_DTS, INFINITY},
        Case{"truehd/androidx_71_48k.thd", &MEDIASUBTYPE_MLP_AUDIO, INFINITY},
        Case{"mlp/truehdd_6ch_2substreams.mlp", &MEDIASUBTYPE_MLP_AUDIO, INFINITY, 4},
        Case{"aac/music_lc_20_48k.aac", &kSubtypeAac, kLossy}}) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> once = ReadStream(c.name);
    if (once.empty()) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    std::vector<uint8_t> stream;
    for (int copy = 0; copy < c.copies; ++copy)
      stream.insert(stream.end(), once.begin(), once.end());
    const Played reference =
        PlayUnderChaos(Module(), ElementarySource(stream, *c.subtype), 0, false);
    for (uint32_t seed : {1u, 2u}) {
      SCOPED_TRACE(seed);
      const SourceOptions damaged = DamagedElementary(stream, *c.subtype, seed);
      ExpectCleanAroundDamage(reference, PlayUnderChaos(Module(), damaged, seed, true), c.leastDb);
    }
  }
}

}  // namespace
}  // namespace kelto
