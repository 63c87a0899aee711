// The inside of a core context: what the access-unit syntax, the substream syntax, the
// reconstruction and the DRC stage share.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/truehd/thd_bit_reader.h"
#include "codecs/truehd/thd_core.h"

namespace kelto {

inline constexpr int kThdMaxSubstreams = 16;
inline constexpr int kThdChannelSlots = 8;
inline constexpr int kThdMaxRows = 160;  // samples in the longest access unit
inline constexpr int kThdMaxMatrices = 8;
inline constexpr int kThdMaxFirOrder = 8;
inline constexpr int kThdMaxIirOrder = 4;
inline constexpr int kThdMaxNoise = 256;

// A fuzzing build takes every check word as good, so that mutated input reaches the decoding
// behind them; every other build verifies them all.
#ifdef KELTO_THD_UNCHECKED
inline constexpr bool kThdCheckWords = false;
#else
inline constexpr bool kThdCheckWords = true;
#endif

inline constexpr uint32_t kThdFormatSyncTrueHd = 0xF8726FBA;
inline constexpr uint32_t kThdFormatSyncMlp = 0xF8726FBB;
inline constexpr uint32_t kThdSignature = 0xB752;
inline constexpr uint16_t kThdRestartSyncMlp = 0x31EA;
inline constexpr uint16_t kThdRestartSyncTrueHd = 0x31EB;

// The major sync as the core keeps it.
struct ThdMajorSync {
  bool trueHd = false;
  uint32_t formatInfo = 0;
  uint16_t flags = 0;
  uint16_t peakDataRate = 0;
  bool variableRate = false;
  uint8_t substreams = 0;
  uint8_t substreamInfo = 0;
  uint8_t rateCode = 0;       // 0 to 2: 40, 80 or 160 samples an access unit
  uint8_t mlpAssignment = 0;  // MLP channel arrangement (format info bits 4..0)
  // TrueHD presentation fields, for the DRC stage.
  bool controlEnabled[3] = {};  // two-, six-, eight-channel
  int8_t drcStartupGain = 0;
  uint8_t dialogueNorm[3] = {};
};

struct ThdRestartHeader {
  uint16_t restartSync = 0;
  uint16_t outputTiming = 0;
  uint8_t minChannel = 0;
  uint8_t maxChannel = 0;
  uint8_t maxMatrixChannel = 0;
  uint8_t noiseShift = 0;
  uint32_t noiseSeed = 0;
  int8_t maxOutputShift = 0;
  uint8_t maxHuffLsbs = 0;
  uint8_t peakBits = 0;
  bool dataCheckPresent = false;
  uint8_t losslessCheck = 0;
  uint16_t word = 0;
  std::array<uint8_t, kThdChannelSlots> channelAssign{};
  bool seen = false;
};

struct ThdMatrix {
  std::array<int32_t, kThdChannelSlots> coeff{};  // 14 fractional bits; 0 past the inputs
  bool lsbBypass = false;
  uint8_t outChannel = 0;
  uint8_t noiseShift = 0;
};

// Coefficients are kept pre-shifted so that every filter's sum takes 23 fractional bits.
struct ThdFilter {
  uint8_t firOrder = 0;
  uint8_t iirOrder = 0;
  std::array<int32_t, kThdMaxFirOrder> firCoeff{};
  std::array<int32_t, kThdMaxFirOrder> firState{};  // ring by row & 7
  std::array<int32_t, kThdMaxIirOrder> iirCoeff{};
  std::array<int32_t, kThdMaxIirOrder> iirState{};  // ring by row & 3
  // The sum of |coefficient| is small enough for a 64-bit sum to equal the double-precision one.
  bool exactInInteger = true;
};

// Decoded samples are kept in the top 24 bits of their slot.
inline constexpr unsigned kThdSampleShift = 8;

// A filter that predicts nothing: its samples only move up into place, which the reading of the
// block does at once, and its rings only keep the last rows.
inline bool ThdFilterHasNoTaps(const ThdFilter& filter) {
  return filter.exactInInteger && filter.firOrder == 0 && filter.iirOrder == 0;
}

struct ThdHuffman {
  uint8_t codebook = 0;
  uint8_t lsbs = 24;
  int32_t offset = 0;
};

struct ThdDrcState {
  int32_t dialGain = 0;
  bool controlEnabled = false;
  bool drcOn = false;
  bool gainInitialised = false;
  int32_t gainUpdate = 0;
  int32_t updateCount = -1;
  double rampLog = 0, updateLog = 0, gainLinear = 1, perSampleMultiplier = 1, prevGain = 1,
         smoothed = 1;
};

struct ThdSubstream {
  // Its directory entry in the current access unit.
  bool crcPresent = false;
  uint32_t endPointer = 0;

  ThdRestartHeader restart;
  uint8_t paramFlags = 0;
  uint32_t blockSize = 0;
  uint8_t matrixCount = 0;
  uint8_t bypassMatrixCount = 0;
  std::array<ThdMatrix, kThdMaxMatrices> matrices{};
  std::array<int8_t, kThdChannelSlots> outputShift{};
  std::array<uint8_t, kThdChannelSlots> quantStep{};
  std::array<ThdFilter, kThdChannelSlots> filters{};
  std::array<ThdHuffman, kThdChannelSlots> huffman{};
  uint32_t losslessAccumulator = 0;
  ThdDrcState drc;
};

// One step of the seed of the access unit's noise table. The step is linear over the 23 bits it
// keeps, so that any number of steps is one linear map, which `ThdAdvanceNoiseSeed` applies.
inline uint32_t ThdNoiseSeedStep(uint32_t seed) {
  const uint32_t index = (seed >> 15) & 0xFF;
  return ((seed & 0x7FFF) << 8) ^ (index << 5) ^ index;
}

// The map of a number of steps, a table for each byte of the seed.
struct ThdNoiseJump {
  uint32_t steps = 0;  // 0: not made yet
  std::array<std::array<uint32_t, 256>, 3> byBytes{};
};

// The seed after `steps` steps, as that many calls of ThdNoiseSeedStep leave it.
uint32_t ThdAdvanceNoiseSeed(ThdNoiseJump& jump, uint32_t seed, uint32_t steps);

struct ThdCoreContext {
  const ThdCoreConfig* config = nullptr;
  uint32_t mode = 0;
  uint32_t readOffset = 0;
  uint8_t* outputPosition = nullptr;
  uint32_t outputFrames = 0;  // room left at outputPosition
  bool locked = false;
  bool restartRequired = false;
  bool needMoreInput = true;
  uint32_t samplesProduced = 0;
  uint32_t samplesPerAU = 0;
  uint32_t skipSamples = 0;
  uint32_t currentErrors = 0;
  uint32_t accumulatedErrors = 0;
  std::array<bool, 3> losslessThisCall{true, true, true};
  std::array<bool, 3> losslessSinceCreation{true, true, true};

  ThdMajorSync sync;
  std::array<ThdSubstream, kThdMaxSubstreams> substreams{};

  // The access unit being decoded.
  alignas(32) int32_t samples[kThdMaxRows][kThdChannelSlots] = {};
  uint8_t bypass[kThdMaxRows] = {};
  int32_t noise[kThdMaxNoise] = {};
  uint32_t noiseLen = 0;
  // The table is made from this seed when a matrix first needs it in the access unit.
  uint32_t noiseTableSeed = 0;
  bool noiseTablePending = false;
  ThdNoiseJump noiseJump;
  uint32_t channelBase = 0;
  uint32_t writtenChannels = 0;  // output channels written in this access unit, a bit each
  uint32_t writtenRows = 0;      // rows of the output that its blocks covered
  bool auWritten = false;

  ThdDrcSettings drcSettings;
  bool drcFixedTarget = false;
  double smoothA = 0, smoothB = 0, smoothC = 0;
  uint32_t ditherSeed = 1;
};

// What one substream of the access unit is to do.
struct ThdSubstreamRole {
  bool writesOutput = false;
  uint32_t channelOffset = 0;
  int drcPresentation = 0;  // 0 two-channel, 1 six-channel, 2 eight-channel fields
};

// The major sync at the reader's position, which stands on its format sync; answers 0 or error
// bits, and keeps the sync in the context once it is known to be sound.
uint32_t ThdReadMajorSync(ThdCoreContext& context, ThdBitReader& reader, ConstBytes au);

// The substream syntax; answers 0 or error bits.
uint32_t ThdDecodeSubstream(ThdCoreContext& context, ThdBitReader& reader, ConstBytes au, int s,
                            const ThdSubstreamRole& role);

// A filter's prediction for `row`, in double precision as the format defines it or as a 64-bit sum.
int32_t ThdPredict(const ThdFilter& filter, uint32_t row, bool in_double);

// Reconstruction of one block of substream `s`, and the lossless check at a restart header.
void ThdApplyFilters(ThdSubstream& substream, int32_t (*samples)[kThdChannelSlots],
                     uint32_t block_start);
void ThdGenerateNoise(ThdCoreContext& context, ThdSubstream& substream, uint32_t block_start,
                      bool first_block);
void ThdApplyMatrices(ThdCoreContext& context, ThdSubstream& substream, uint32_t block_start);
uint32_t ThdWriteOutput(ThdCoreContext& context, ThdSubstream& substream, uint32_t block_start,
                        bool first_block, const ThdSubstreamRole& role);
uint32_t ThdLosslessCheck(ThdCoreContext& context, int s, uint8_t expected);

// The DRC stage.
void ThdDrcAtMajorSync(ThdCoreContext& context);
uint32_t ThdDrcComputeGains(ThdCoreContext& context, ThdSubstream& substream,
                            const ThdSubstreamRole& role);
uint32_t ThdDrcApply(ThdCoreContext& context, ThdSubstream& substream, uint32_t block_start,
                     const ThdSubstreamRole& role);

}  // namespace kelto
