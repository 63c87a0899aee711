// The lossless decoder core for TrueHD and MLP: plain functions over one context per stream. The
// caller creates a context for a presentation, hands it whole access units, and destroys it.
#pragma once

#include <cstdint>
#include <memory>

#include "support/bytes.h"

namespace kelto {

struct ThdCoreContext;

// What the caller wants written; read for the whole life of the context.
struct ThdCoreConfig {
  uint32_t maxSamples = 0;     // sample frames that one call may produce
  uint32_t channels = 0;       // an output channel at or above this is not written
  uint32_t channelStride = 0;  // sample slots per output frame
  uint32_t reserved = 0;
  uint32_t containerBits = 0;  // 16, 24 (or 20, written like 24) or 32
  bool remapMlpChannels = false;
};

// The creation mode: which presentation is decoded, and which checks and stages run.
enum ThdMode : uint32_t {
  kThdTwoChannel = 0x01,    // substream 0 only
  kThdMultichannel = 0x02,  // the six-channel presentation...
  kThdEightChannel = 0x04,  // ...or, with this, the eight-channel one
  kThdVerifyChecksums = 0x08,
  kThdNoDrc = 0x10,
  kThdTraces = 0x20,           // accepted and ignored: the core writes no traces
  kThdHonourEndMarker = 0x40,  // drop the samples that an end-of-stream marker names
};

// Error bits of an access unit. Those in kThdFatalErrors drop the lock onto the stream.
enum ThdError : uint32_t {
  kThdPeakRateExceeded = 0x1,
  kThdLosslessCheckFailed = 0x2,
  kThdDrcSaturated = 0x4,
  kThdOutputClipped = 0x8,
  kThdRestartRequired = 0x10,
  kThdBadBlockSize = 0x20,
  kThdBadRestartHeader = 0x40,
  kThdBadMatrix = 0x80,
  kThdBadFilter = 0x100,
  kThdBadOutputShift = 0x200,
  kThdBadHuffLsbs = 0x400,
  kThdNoRestartHeader = 0x800,
  kThdPeakOutOfRange = 0x1000,
  kThdBadMlpFormat = 0x2000,
  kThdBadSubstreamInfo = 0x4000,
  kThdBadSubstreamEnd = 0x8000,
  kThdMlpExtraWord = 0x10000,
  kThdSubstreamCrc = 0x20000,
  kThdBlockChecksum = 0x40000,
  kThdSubstreamParity = 0x80000,
  kThdBlockLength = 0x100000,
  kThdBadAuLength = 0x200000,
  kThdBadMajorSync = 0x400000,
  kThdReadOverrun = 0x800000,
  kThdCheckNibble = 0x4000000,
  kThdEndOfStream = 0x10000000,
};
inline constexpr uint32_t kThdFatalErrors = 0xFFFFFE0;
// Findings that are only recorded: the access unit was decoded all the same.
inline constexpr uint32_t kThdRecordedOnly =
    kThdPeakRateExceeded | kThdLosslessCheckFailed | kThdDrcSaturated | kThdOutputClipped;

// Findings after which no later substream of the access unit is read: neither the end of the
// stream nor what is only recorded stops it.
inline constexpr uint32_t kThdStopsAccessUnit = ~(kThdEndOfStream | kThdRecordedOnly);

// Bits of the state word that ThdCoreDecode answers.
inline constexpr uint32_t kThdStateLocked = 0x1;
inline constexpr uint32_t kThdStateRestartRequired = 0x2;

struct ThdCoreContextDeleter {
  void operator()(ThdCoreContext* context) const;
};
using ThdCoreContextPtr = std::unique_ptr<ThdCoreContext, ThdCoreContextDeleter>;

// Null when memory is short. `config` must outlive the context.
ThdCoreContext* ThdCoreCreate(const ThdCoreConfig* config, uint32_t mode);
void ThdCoreDestroy(ThdCoreContext* context);

// Decodes whole access units from `input`, starting at the context's read offset, into `output`,
// whose size bounds the samples written as much as maxSamples does. Answers the state word.
// Bytes that it could not use yet are left to the caller: ThdCoreReadOffset tells where they begin.
uint32_t ThdCoreDecode(ThdCoreContext& context, ConstBytes input, Bytes output);

// Where the next call starts reading; set to 0 to hand over a new buffer.
uint32_t ThdCoreReadOffset(const ThdCoreContext& context);
void ThdCoreSetReadOffset(ThdCoreContext& context, uint32_t offset);
uint32_t ThdCoreSamplesProduced(const ThdCoreContext& context);
uint32_t ThdCoreAccumulatedErrors(const ThdCoreContext& context);
// Every lossless check passed since creation, for the substreams that write output.
bool ThdCoreLosslessSinceCreation(const ThdCoreContext& context);

// Dynamic range control: mode 0 off, 1 as the stream says, 2 on; cut and boost in percent;
// target in dB. Used only when the mode has kThdNoDrc clear.
struct ThdDrcSettings {
  int32_t mode = 1;
  int32_t cut = 100;
  int32_t boost = 100;
  int32_t target = -31;
};
void ThdCoreSetDrc(ThdCoreContext& context, const ThdDrcSettings& settings);
ThdDrcSettings ThdCoreDrc(const ThdCoreContext& context);

}  // namespace kelto
