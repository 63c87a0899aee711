// The lossless core on access units written bit by bit: what each syntax element does to the
// output, and the limits past which a stream is refused.
#include "codecs/truehd/thd_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "codecs/truehd/thd_context.h"
#include "codecs/truehd/thd_decoder.h"
#include "codecs/truehd/thd_drc.h"
#include "codecs/truehd/thd_tables.h"
#include "support/bytes.h"
#include "tests/codecs/truehd/thd_test_stream.h"

namespace kelto::testing {
namespace {

constexpr uint32_t kAuSamples = 40;

struct CoreRun {
  std::vector<uint8_t> pcm;
  uint32_t samples = 0;
  uint32_t errors = 0;
};

// Decodes each access unit in a call of its own, as the decoder does.
CoreRun RunCore(const std::vector<std::vector<uint8_t>>& aus,
                ThdCoreConfig config = {160, 2, 2, 0, 24}, uint32_t mode = kThdModeTwoChannel,
                const ThdDrcSettings* drc = nullptr) {
  ThdCoreContextPtr context(ThdCoreCreate(&config, mode));
  if (drc) ThdCoreSetDrc(*context, *drc);
  CoreRun run;
  const size_t frame_bytes = size_t{config.channelStride} * ((config.containerBits + 7) / 8);
  std::vector<uint8_t> out(config.maxSamples * frame_bytes, 0xAA);
  for (const auto& au : aus) {
    ThdCoreSetReadOffset(*context, 0);
    std::fill(out.begin(), out.end(), 0xAA);  // what an earlier buffer left
    ThdCoreDecode(*context, au, out);
    const uint32_t samples = ThdCoreSamplesProduced(*context);
    run.samples += samples;
    run.pcm.insert(run.pcm.end(), out.begin(), out.begin() + samples * frame_bytes);
  }
  run.errors = ThdCoreAccumulatedErrors(*context);
  return run;
}

int32_t Sample24(const std::vector<uint8_t>& pcm, size_t index) {
  return LoadSample<3>(&pcm[index * 3]);
}

std::vector<std::array<int32_t, 2>> Ramp(int32_t scale) {
  std::vector<std::array<int32_t, 2>> rows(kAuSamples);
  for (uint32_t i = 0; i < kAuSamples; ++i) rows[i] = {int32_t(i) * scale, -int32_t(i) * scale - 1};
  return rows;
}

TEST(ThdCore, ResidualsOfAPlainStreamComeOutInEveryContainer) {
  const auto rows = Ramp(0x10101);
  const auto au = MakeStereoAU(rows);
  struct Case {
    uint32_t bits;
    int width;
  };
  for (auto c : {Case{16, 2}, Case{24, 3}, Case{32, 4}}) {
    const CoreRun run = RunCore({au}, {160, 2, 2, 0, c.bits});
    ASSERT_EQ(run.samples, kAuSamples) << c.bits;
    EXPECT_EQ(run.errors, 0u) << std::hex << run.errors;
    for (uint32_t i = 0; i < kAuSamples; ++i) {
      for (int ch = 0; ch < 2; ++ch) {
        const uint8_t* at = &run.pcm[(i * 2 + ch) * c.width];
        const int32_t v = rows[i][ch];
        const int32_t got = c.width == 2   ? LoadSample<2>(at)
                            : c.width == 3 ? LoadSample<3>(at)
                                           : LoadSample<4>(at);
        // A 16-bit container holds the top 16 of the 24 bits; a 32-bit one the 24-bit value.
        EXPECT_EQ(got, c.width == 2 ? v >> 8 : v) << c.bits << " row " << i << " ch " << ch;
      }
    }
  }
  // 0x123456 in a 16-bit container is the bytes 34 12.
  std::vector<std::array<int32_t, 2>> one(8, {0x123456, 0});
  const CoreRun run16 = RunCore({MakeStereoAU(one)}, {160, 2, 2, 0, 16});
  ASSERT_GE(run16.pcm.size(), 2u);
  EXPECT_EQ(run16.pcm[0], 0x34);
  EXPECT_EQ(run16.pcm[1], 0x12);
}

// Writes a one-block substream: restart header, then `parameters`, then `data`.
using Writer = std::function<void(BitWriter&)>;

std::vector<uint8_t> MakeAU(const TestRestartHeader& header, const Writer& parameters,
                            const Writer& data, const TestMajorSync& sync = {}) {
  BitWriter w;
  w.Bit(true);
  w.Bit(true);
  WriteRestartHeader(w, header);
  parameters(w);
  data(w);
  w.Bit(true);
  w.AlignTo16();
  return MakeTrueHdAU(w, sync);
}

Writer PlainParameters(uint32_t block_size, int channels = 2, uint8_t lsbs = 8) {
  return [=](BitWriter& w) { WritePlainParameters(w, block_size, channels, lsbs); };
}

Writer ZeroRows(uint32_t rows, int channels = 2, uint8_t lsbs = 8) {
  return [=](BitWriter& w) {
    for (uint32_t i = 0; i < rows * uint32_t(channels); ++i) WritePlainResidual(w, 0, lsbs);
  };
}

TEST(ThdCore, StreamsThatAskForMoreThanTheDecoderHoldsAreRefused) {
  struct Case {
    std::string name;
    std::vector<uint8_t> au;
    uint32_t error;
  };
  auto header = [](auto change) {
    TestRestartHeader h;
    change(h);
    return h;
  };
  const TestMajorSync rate192{0x20000000};  // 160 samples an access unit
  const std::vector<Case> cases = {
      {"peak bits 29",
       MakeAU(header([](auto& h) { h.peakBits = 29; }), PlainParameters(40), ZeroRows(40)),
       kThdBadRestartHeader},
      {"Huffman LSBs 25",
       MakeAU(header([](auto& h) { h.maxHuffLsbs = 25; }), PlainParameters(40), ZeroRows(40)),
       kThdBadRestartHeader},
      {"nine channels",
       MakeAU(header([](auto& h) { h.maxChannel = 8; }), PlainParameters(40), ZeroRows(40)),
       kThdBadRestartHeader},
      {"matrix channel 8",
       MakeAU(header([](auto& h) { h.maxMatrixChannel = 8; }), PlainParameters(40), ZeroRows(40)),
       kThdBadRestartHeader},
      {"assignment past the matrix channels",
       MakeAU(header([](auto& h) { h.channelAssign[1] = 2; }), PlainParameters(40), ZeroRows(40)),
       kThdBadRestartHeader},
      {"noise channels past the last slot",
       MakeAU(header([](auto& h) {
                h.sync = 0x31EA;
                h.maxChannel = h.maxMatrixChannel = 6;
              }),
              PlainParameters(40, 7), ZeroRows(40, 7)),
       kThdBadRestartHeader},
      {"block size 7", MakeAU({}, PlainParameters(7), ZeroRows(7)), kThdBadBlockSize},
      {"block size 161", MakeAU({}, PlainParameters(161), ZeroRows(161), rate192),
       kThdBadBlockSize},
      {"rows past the access unit", MakeAU({}, PlainParameters(48), ZeroRows(48)),
       kThdBadBlockSize},
      {"nine matrices",
       MakeAU(
           {},
           [](BitWriter& w) {
             w.Bit(false);
             w.Bit(false);  // block size stays 8
             w.Bit(true);
             w.Put(9, 4);
           },
           ZeroRows(0)),
       kThdBadMatrix},
      {"matrix output past the matrix channels",
       MakeAU(
           {},
           [](BitWriter& w) {
             w.Bit(false);
             w.Bit(false);
             w.Bit(true);
             w.Put(1, 4);  // one matrix
             w.Put(2, 4);  // into channel 2 of 0..1
             w.Put(0, 4);
             w.Bit(false);
           },
           ZeroRows(0)),
       kThdBadMatrix},
      {"quantisation step above the coded bits",
       MakeAU(
           {},
           [](BitWriter& w) {
             w.Bit(false);
             w.Bit(false);
             w.Bit(false);
             w.Bit(false);
             w.Bit(true);
             w.Put(9, 4);
             w.Put(0, 4);
             for (int ch = 0; ch < 2; ++ch) {
               w.Bit(true);
               w.Put(0, 3);
               w.Put(0, 2);
               w.Put(8, 5);
             }
           },
           ZeroRows(8)),
       kThdBadHuffLsbs},
  };
  for (const Case& c : cases) {
    const CoreRun run = RunCore({c.au});
    EXPECT_EQ(run.samples, 0u) << c.name;
    EXPECT_EQ(run.errors & c.error, c.error) << c.name << std::hex << " errors " << run.errors;
  }
  // The limits themselves are accepted.
  for (const auto& au :
       {MakeAU({}, PlainParameters(8), ZeroRows(8)),
        MakeAU({}, PlainParameters(160), ZeroRows(160), rate192),
        MakeAU(header([](auto& h) { h.peakBits = 28; }), PlainParameters(40), ZeroRows(40))}) {
    const CoreRun run = RunCore({au});
    EXPECT_GT(run.samples, 0u);
    EXPECT_EQ(run.errors, 0u) << std::hex << run.errors;
  }
}

// One channel of residuals, the other silent.
Writer LeftResiduals(std::vector<int32_t> left, uint8_t lsbs = 8) {
  return [left = std::move(left), lsbs](BitWriter& w) {
    for (int32_t v : left) {
      WritePlainResidual(w, v, lsbs);
      WritePlainResidual(w, 0, lsbs);
    }
  };
}

TEST(ThdCore, FilterCodebookAndOutputShiftShapeTheSamples) {
  std::vector<int32_t> impulse(8, 0);
  impulse[0] = 5;
  // FIR order 1 with coefficient 1.0 (1 << 14 at filter shift 14): the impulse is held.
  const auto fir = MakeAU(
      {},
      [](BitWriter& w) {
        w.Bit(false);
        w.Bit(true);
        w.Put(8, 9);
        w.Put(0, 3);  // matrices, shifts, steps
        w.Bit(true);  // channel 0
        w.Bit(true);  // FIR
        w.Put(1, 4);
        w.Put(14, 4);
        w.Put(16, 5);
        w.Put(0, 3);
        w.PutSigned(1 << 14, 16);
        w.Bit(false);
        w.Bit(false);  // IIR
        w.Bit(false);  // offset
        w.Put(0, 2);
        w.Put(8, 5);
        w.Bit(true);  // channel 1
        w.Put(0, 3);
        w.Put(0, 2);
        w.Put(8, 5);
      },
      LeftResiduals(impulse));
  // Codebook 3 with 4 LSBs: the code 1 then 0101 is 0 x 16 + 5 - 8.
  const auto codebook = MakeAU(
      {},
      [](BitWriter& w) {
        w.Bit(false);
        w.Bit(true);
        w.Put(8, 9);
        w.Put(0, 3);
        w.Bit(true);
        w.Put(0, 3);
        w.Put(3, 2);
        w.Put(4, 5);
        w.Bit(true);
        w.Put(0, 3);
        w.Put(0, 2);
        w.Put(0, 5);
      },
      [](BitWriter& w) {
        for (int i = 0; i < 8; ++i) w.Put(0b10101, 5);
      });
  // An output shift of 1 doubles, and clips what no longer fits.
  TestRestartHeader shifting;
  shifting.maxOutputShift = 1;
  shifting.peakBits = 28;  // room for the doubled peaks
  const auto shifted = MakeAU(
      shifting,
      [](BitWriter& w) {
        w.Bit(false);
        w.Bit(true);
        w.Put(8, 9);
        w.Bit(false);
        w.Bit(true);
        w.PutSigned(1, 4);
        w.PutSigned(1, 4);
        w.Bit(false);
        for (int ch = 0; ch < 2; ++ch) {
          w.Bit(true);
          w.Put(0, 3);
          w.Put(0, 2);
          w.Put(24, 5);
        }
      },
      LeftResiduals({0x7FFFFF, 3, -4, 0x400000, 0, 0, 0, 0}, 24));
  struct Case {
    const char* name;
    const std::vector<uint8_t>& au;
    std::vector<int32_t> left;
  };
  for (const Case& c : {Case{"FIR", fir, {5, 5, 5, 5, 5, 5, 5, 5}},
                        Case{"codebook 3", codebook, {-3, -3, -3, -3, -3, -3, -3, -3}},
                        Case{"output shift", shifted, {8388607, 6, -8, 8388607, 0, 0, 0, 0}}}) {
    const CoreRun run = RunCore({c.au});
    ASSERT_EQ(run.samples, kAuSamples) << c.name << std::hex << " errors " << run.errors;
    EXPECT_EQ(run.errors & ~uint32_t{kThdRecordedOnly}, 0u) << c.name << std::hex << run.errors;
    for (size_t i = 0; i < c.left.size(); ++i)
      EXPECT_EQ(Sample24(run.pcm, 2 * i), c.left[i]) << c.name << " " << i;
  }
}

TEST(ThdCore, WhatTheStreamDoesNotCoverIsSilentNotLeftOver) {
  // Two channels into a six-channel output, and one block of 32 rows of a 40-sample unit.
  std::vector<std::array<int32_t, 2>> rows(32, {100, -100});
  const CoreRun run = RunCore({MakeStereoAU(rows)}, {160, 6, 6, 0, 24});
  ASSERT_EQ(run.samples, kAuSamples);
  for (uint32_t i = 0; i < kAuSamples; ++i) {
    for (int ch = 0; ch < 6; ++ch) {
      const int32_t expected = i < 32 && ch < 2 ? rows[i][ch] : 0;
      EXPECT_EQ(Sample24(run.pcm, i * 6 + ch), expected) << "row " << i << " ch " << ch;
    }
  }
}

TEST(ThdCore, DamageDropsTheLockUntilTheNextMajorSync) {
  const auto good = MakeStereoAU(Ramp(3));
  BitWriter plain;  // a unit that continues the stream without a major sync
  plain.Bit(false);
  ZeroRows(40, 2, 24)(plain);
  plain.Bit(true);
  plain.AlignTo16();
  const auto continuing = MakeTrueHdAUWithoutSync(plain);
  auto bad_nibble = good;
  bad_nibble[0] ^= 0x10;
  auto bad_crc = good;
  bad_crc[bad_crc.size() - 1] ^= 1;
  auto bad_parity = good;
  bad_parity[bad_parity.size() - 2] ^= 1;
  struct Case {
    const char* name;
    const std::vector<uint8_t>& au;
    uint32_t error;
  };
  for (const Case& c : {Case{"check nibble", bad_nibble, kThdCheckNibble},
                        Case{"substream CRC", bad_crc, kThdSubstreamCrc},
                        Case{"substream parity", bad_parity, kThdSubstreamParity}}) {
    const CoreRun run = RunCore({good, c.au, continuing, good, continuing});
    EXPECT_EQ(run.errors & c.error, c.error) << c.name << std::hex << " " << run.errors;
    // The good unit, nothing for the damaged one nor the unit after it, then both again.
    EXPECT_EQ(run.samples, 3 * kAuSamples) << c.name;
    const CoreRun clean = RunCore({good, good});
    EXPECT_TRUE(std::equal(clean.pcm.begin(), clean.pcm.begin() + 240, run.pcm.begin())) << c.name;
  }
}

TEST(ThdCore, OneCallStopsAtMaxSamplesAndAtALengthOutOfRange) {
  const auto au = MakeStereoAU(Ramp(1));
  std::vector<uint8_t> six;
  for (int i = 0; i < 6; ++i) six.insert(six.end(), au.begin(), au.end());
  ThdCoreConfig config{160, 2, 2, 0, 24};
  ThdCoreContextPtr context(ThdCoreCreate(&config, kThdModeTwoChannel));
  std::vector<uint8_t> out(160 * 6);
  ThdCoreDecode(*context, six, out);
  EXPECT_EQ(ThdCoreSamplesProduced(*context), 160u);
  EXPECT_EQ(ThdCoreReadOffset(*context), 4 * au.size());

  // An output with room for less than a unit gets nothing.
  ThdCoreSetReadOffset(*context, 0);
  ThdCoreDecode(*context, au, Bytes(out).first(39 * 6));
  EXPECT_EQ(ThdCoreSamplesProduced(*context), 0u);

  auto too_long = au;
  too_long[0] = static_cast<uint8_t>((too_long[0] & 0xF0) | (2001 >> 8));
  too_long[1] = 2001 & 0xFF;
  ThdCoreContextPtr fresh(ThdCoreCreate(&config, kThdModeTwoChannel));
  ThdCoreDecode(*fresh, too_long, out);
  EXPECT_EQ(ThdCoreSamplesProduced(*fresh), 0u);
  EXPECT_EQ(ThdCoreReadOffset(*fresh), 1u);
  EXPECT_TRUE(ThdCoreAccumulatedErrors(*fresh) & kThdBadAuLength);
}

TEST(ThdCore, BlockDataBeforeAnyRestartHeaderIsRefused) {
  BitWriter w;
  w.Bit(false);
  ZeroRows(8)(w);
  w.Bit(true);
  w.AlignTo16();
  const CoreRun run = RunCore({MakeTrueHdAU(w)});
  EXPECT_EQ(run.samples, 0u);
  EXPECT_TRUE(run.errors & kThdNoRestartHeader) << std::hex << run.errors;
}

// The 64-bit sum stands in for the double-precision one only where the two cannot differ: while
// the coefficients' magnitudes add up to less than 2^30.
TEST(ThdCore, IntegerPredictionEqualsTheDoublePrecisionOneForSmallFilters) {
  std::mt19937 random(3);
  for (int trial = 0; trial < 20000; ++trial) {
    ThdFilter filter;
    filter.firOrder = static_cast<uint8_t>(random() % 9);
    filter.iirOrder = static_cast<uint8_t>(random() % 5);
    const int budget = (1 << 30) / 12;  // every coefficient below this keeps the sum under 2^30
    const int largest = trial % 2 ? budget : 1 << (random() % 16);
    for (int k = 0; k < filter.firOrder; ++k)
      filter.firCoeff[k] = int32_t(random() % largest) - largest / 2;
    for (int k = 0; k < filter.iirOrder; ++k)
      filter.iirCoeff[k] = int32_t(random() % largest) - largest / 2;
    for (auto& v : filter.firState) v = static_cast<int32_t>(random() & ~0xFFu);
    for (auto& v : filter.iirState) v = static_cast<int32_t>(random() & ~0xFFu);
    const uint32_t row = random() % 160;
    ASSERT_EQ(ThdPredict(filter, row, false), ThdPredict(filter, row, true)) << "trial " << trial;
  }
}

// The block filters run channels two at a time at the higher of their orders; each channel must
// come out as its own filter gives it a row at a time, whatever orders its neighbours have.
TEST(ThdCore, BlockFiltersGiveEachChannelWhatItsOwnFilterGives) {
  std::mt19937 random(11);
  constexpr uint32_t kStart = 8, kRows = 40;
  for (int trial = 0; trial < 300; ++trial) {
    ThdSubstream substream;
    substream.restart.minChannel = 0;
    substream.restart.maxChannel = static_cast<uint8_t>(random() % kThdChannelSlots);
    substream.blockSize = kRows;
    alignas(32) int32_t samples[kThdMaxRows][kThdChannelSlots] = {};
    for (int ch = 0; ch <= substream.restart.maxChannel; ++ch) {
      ThdFilter& filter = substream.filters[ch];
      filter.firOrder = static_cast<uint8_t>(random() % (kThdMaxFirOrder + 1));
      filter.iirOrder = static_cast<uint8_t>(random() % (kThdMaxIirOrder + 1));
      for (int k = 0; k < filter.firOrder; ++k)
        filter.firCoeff[k] = int32_t(random() % 8192) - 4096;
      for (int k = 0; k < filter.iirOrder; ++k)
        filter.iirCoeff[k] = int32_t(random() % 8192) - 4096;
      for (auto& v : filter.firState) v = static_cast<int32_t>(random() & ~0xFFu);
      for (auto& v : filter.iirState) v = static_cast<int32_t>(random() & ~0xFFu);
      substream.quantStep[ch] = static_cast<uint8_t>(random() % 4);
      // The reading of the block has already moved the samples of a filter with no taps into place.
      const unsigned place =
          ThdFilterHasNoTaps(filter) ? substream.quantStep[ch] + kThdSampleShift : 0;
      for (uint32_t row = kStart; row < kStart + kRows; ++row)
        samples[row][ch] =
            static_cast<int32_t>(static_cast<uint32_t>(int32_t(random() % 4096) - 2048) << place);
    }
    // Each channel alone, a row at a time, as the format defines it.
    ThdSubstream expected = substream;
    alignas(32) int32_t expected_samples[kThdMaxRows][kThdChannelSlots];
    std::memcpy(expected_samples, samples, sizeof samples);
    for (int ch = 0; ch <= substream.restart.maxChannel; ++ch) {
      ThdFilter& filter = expected.filters[ch];
      const unsigned q = ThdFilterHasNoTaps(filter) ? 0 : expected.quantStep[ch] + kThdSampleShift;
      for (uint32_t row = kStart; row < kStart + kRows; ++row) {
        const uint32_t pred = static_cast<uint32_t>(ThdPredict(filter, row, true));
        const uint32_t sample =
            ((static_cast<uint32_t>(expected_samples[row][ch]) << q) + (pred << kThdSampleShift)) &
            ~((1u << q) - 1);
        expected_samples[row][ch] = static_cast<int32_t>(sample);
        filter.firState[row & 7] = static_cast<int32_t>(sample);
        filter.iirState[row & 3] = static_cast<int32_t>(sample - (pred << kThdSampleShift));
      }
    }
    ThdApplyFilters(substream, samples, kStart);
    for (int ch = 0; ch <= substream.restart.maxChannel; ++ch) {
      SCOPED_TRACE(::testing::Message() << "trial " << trial << " channel " << ch);
      for (uint32_t row = kStart; row < kStart + kRows; ++row)
        ASSERT_EQ(samples[row][ch], expected_samples[row][ch]) << "row " << row;
      EXPECT_EQ(substream.filters[ch].firState, expected.filters[ch].firState);
      EXPECT_EQ(substream.filters[ch].iirState, expected.filters[ch].iirState);
    }
  }
}

// The noise table's seed jumps over a whole table at once; it must land where the steps one at a
// time do, from any seed (bits above the 23 that a step keeps included) and for any table length.
TEST(ThdCore, TheNoiseSeedJumpsAsFarAsItsSteps) {
  std::mt19937 random(7);
  ThdNoiseJump jump;
  for (const uint32_t steps : {1u, 2u, 3u, 64u, 128u, 256u, 64u}) {
    for (int trial = 0; trial < 200; ++trial) {
      const uint32_t seed = static_cast<uint32_t>(random());
      uint32_t stepped = seed;
      for (uint32_t k = 0; k < steps; ++k) stepped = ThdNoiseSeedStep(stepped);
      ASSERT_EQ(ThdAdvanceNoiseSeed(jump, seed, steps), stepped)
          << "seed " << seed << ", " << steps << " steps";
    }
  }
}

// The access unit's noise table is made only when a matrix first adds noise: it is then the table
// of the seed the first block had, and the seed has moved on past it all the same.
TEST(ThdCore, TheNoiseTableIsTheFirstBlocksWhenAMatrixFirstNeedsIt) {
  const ThdCoreConfig config{160, 2, 2, 0, 24};
  ThdCoreContextPtr owner(ThdCoreCreate(&config, kThdTwoChannel));
  ThdCoreContext& context = *owner;
  context.samplesPerAU = kAuSamples;
  ThdSubstream& substream = context.substreams[0];
  substream.restart.restartSync = kThdRestartSyncTrueHd;
  substream.blockSize = 8;
  const uint32_t seed = 0x5A5A5A;
  substream.restart.noiseSeed = seed;

  ThdGenerateNoise(context, substream, 0, true);
  std::array<int32_t, kThdMaxNoise> expected{};
  uint32_t stepped = seed;
  for (uint32_t i = 0; i < context.noiseLen; ++i) {
    expected[i] = int32_t{kThdNoiseTable[(stepped >> 15) & 0xFF]} * 256;
    stepped = ThdNoiseSeedStep(stepped);
  }
  EXPECT_EQ(substream.restart.noiseSeed, stepped);

  substream.restart.noiseSeed = 0;  // the next access unit's seed must not matter to this one's
  substream.matrixCount = 1;
  substream.matrices[0] = {.coeff = {}, .lsbBypass = false, .outChannel = 0, .noiseShift = 2};
  ThdApplyMatrices(context, substream, 0);
  for (uint32_t i = 0; i < context.noiseLen; ++i) ASSERT_EQ(context.noise[i], expected[i]) << i;
}

// The MLP form's two noise channels are made only where a matrix reads them; the seed moves on by
// a step a row either way, so that the blocks after it get the same noise.
TEST(ThdCore, TheMlpNoiseSeedMovesOnWhetherOrNotTheNoiseIsRead) {
  const ThdCoreConfig config{160, 2, 2, 0, 24};
  const uint32_t seed = 0x3C3C3C;
  auto run = [&](bool reads_noise) {
    ThdCoreContextPtr owner(ThdCoreCreate(&config, kThdTwoChannel));
    ThdSubstream& substream = owner->substreams[0];
    substream.restart.restartSync = kThdRestartSyncMlp;
    substream.restart.maxChannel = substream.restart.maxMatrixChannel = 1;
    substream.restart.noiseShift = 1;
    substream.restart.noiseSeed = seed;
    substream.blockSize = 16;
    substream.matrixCount = 1;
    substream.matrices[0] = {.coeff = {}, .lsbBypass = false, .outChannel = 0, .noiseShift = 0};
    substream.matrices[0].coeff[3] = reads_noise ? 1 << 14 : 0;
    ThdGenerateNoise(*owner, substream, 8, false);
    std::vector<int32_t> noise;
    for (uint32_t row = 8; row < 24; ++row) {
      noise.push_back(owner->samples[row][2]);
      noise.push_back(owner->samples[row][3]);
    }
    return std::pair(substream.restart.noiseSeed, noise);
  };
  uint32_t stepped = seed;
  std::vector<int32_t> expected;
  for (int row = 0; row < 16; ++row) {
    expected.push_back(static_cast<int8_t>(stepped >> 15) * 512);
    expected.push_back(static_cast<int8_t>(stepped >> 7) * 512);
    stepped = ((stepped & 0x7F) << 16) ^ ((stepped >> 7) << 5) ^ (stepped >> 7);
  }
  const auto [read_seed, read_noise] = run(true);
  EXPECT_EQ(read_seed, stepped);
  EXPECT_EQ(read_noise, expected);
  EXPECT_EQ(run(false).first, stepped);
}

TEST(ThdCore, DynamicRangeControlFollowsTheDialogueLevel) {
  const auto rows = Ramp(1000);
  auto at_level = [&](uint8_t dialogue, bool control) {
    TestMajorSync sync;
    sync.dialogueNorm[0] = dialogue;
    sync.controlEnabled[0] = control;
    return MakeAU(
        {}, PlainParameters(40, 2, 24),
        [&](BitWriter& w) {
          for (const auto& row : rows) {
            WritePlainResidual(w, row[0], 24);
            WritePlainResidual(w, row[1], 24);
          }
        },
        sync);
  };
  const uint32_t with_drc = kThdTwoChannel | kThdVerifyChecksums;
  const ThdCoreConfig config{160, 2, 2, 0, 24};
  const CoreRun plain = RunCore({at_level(31, false)}, config);
  ASSERT_EQ(plain.samples, kAuSamples);
  struct Case {
    const char* name;
    uint8_t dialogue;
    ThdDrcSettings drc;
    bool unchanged;
    uint32_t error;
  };
  for (const Case& c :
       {Case{"off at the reference level", 31, {0, 100, 100, -31}, true, 0},
        Case{"off, quieter dialogue", 40, {0, 100, 100, -31}, true, 0},
        Case{"on, quieter dialogue", 40, {2, 100, 100, -31}, false, kThdDrcSaturated}}) {
    const CoreRun run = RunCore({at_level(c.dialogue, false)}, config, with_drc, &c.drc);
    ASSERT_EQ(run.samples, kAuSamples) << c.name;
    EXPECT_EQ(run.pcm == plain.pcm, c.unchanged) << c.name;
    EXPECT_EQ(run.errors & kThdDrcSaturated, c.error) << c.name;
  }
}

// A gain update that the directory spreads over four access units moves the ramp a quarter of the
// way at the first, a third of what is left at the next, and so on.
TEST(ThdDrc, AGainUpdateIsRampedOverItsCount) {
  EXPECT_DOUBLE_EQ(ThdDrcPow2(0), 1.0);
  EXPECT_NEAR(ThdDrcPow2(1), 2.0, 1e-6);
  EXPECT_NEAR(ThdDrcPow2(-1), 0.5, 1e-6);
  EXPECT_NEAR(ThdDrcLog2(1), 0.0, 1e-4);
  EXPECT_NEAR(ThdDrcLog2(8), 3.0, 1e-4);
  EXPECT_DOUBLE_EQ(ThdDrcLog2(0), -24.0);

  const ThdCoreConfig config{160, 2, 2, 0, 24};
  ThdCoreContextPtr owner(ThdCoreCreate(&config, kThdTwoChannel));
  ThdCoreContext& context = *owner;
  context.sync.trueHd = true;
  context.sync.controlEnabled[0] = true;
  context.sync.dialogueNorm[0] = 31;
  context.samplesPerAU = kAuSamples;
  context.drcSettings = {2, 100, 100, -31};
  ThdDrcAtMajorSync(context);
  ThdSubstream& substream = context.substreams[0];
  const ThdSubstreamRole role{true, 0, 0};
  ThdDrcComputeGains(context, substream, role);
  EXPECT_EQ(substream.drc.dialGain, 0);
  EXPECT_DOUBLE_EQ(substream.drc.rampLog, 0.0);

  substream.drc.gainUpdate = -64;
  substream.drc.updateCount = 4;
  const double update = 100 * -64 * 0.00015625;
  double ramp = 0;
  for (int left = 4; left >= 1; --left) {
    ThdDrcComputeGains(context, substream, role);
    ramp += (update - ramp) / left;
    EXPECT_NEAR(substream.drc.rampLog, ramp, 1e-12) << left;
    EXPECT_EQ(substream.drc.updateCount, left - 1);
  }
  EXPECT_NEAR(substream.drc.rampLog, update, 1e-12);
}

}  // namespace
}  // namespace kelto::testing
