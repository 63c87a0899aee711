// The core's entry points and the access-unit loop: locking onto a major sync, the access unit's
// header and substream directory, and the checks that guard them.
#include "codecs/truehd/thd_core.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "codecs/truehd/thd_context.h"
#include "codecs/truehd/thd_crc.h"
#include "support/audio_format.h"

namespace kelto {
namespace {

// An access unit's length is the low 12 bits of its first word, counted in 16-bit words, so values
// from 0 to 4095 can turn up. These limits accept 6 to 4000 bytes.
constexpr uint32_t kMinAuWords = 3;
constexpr uint32_t kMaxAuWords = 2000;
constexpr uint32_t kLengthMask = 0xFFF;
constexpr uint16_t kMajorSyncPrefix = 0xF872;
constexpr size_t kMajorSyncSearchBytes = 14;  // AU header, sync word, format info, signature
constexpr size_t kLockOnKeepBytes = 8;

uint32_t AuWords(const uint8_t* at) { return LoadBigEndian16(at) & kLengthMask; }

// The first access unit that carries a major sync with the signature; -1 when none does.
ptrdiff_t FindMajorSync(ConstBytes bytes) {
  // The bound keeps both loads inside the input: the furthest byte read is p + 13. Input shorter
  // than 14 bytes never enters the loop and gives -1. The step is one byte, so a unit is found at
  // any alignment.
  for (size_t p = 0; p + kMajorSyncSearchBytes <= bytes.size(); ++p) {
    const uint32_t sync = LoadBigEndian32(&bytes[p + 4]);
    if ((sync == kThdFormatSyncTrueHd || sync == kThdFormatSyncMlp) &&
        LoadBigEndian16(&bytes[p + 12]) == kThdSignature) {
      return static_cast<ptrdiff_t>(p);
    }
  }
  return -1;
}

// The DRC stage starts over, and every substream waits for its next restart header.
void StartAtMajorSync(ThdCoreContext& context, ConstBytes au) {
  context.locked = true;
  context.currentErrors = 0;
  // Dropping the seen flags keeps a substream from going on with parameters that belong to the
  // data before the lock. The accumulated errors are left alone; the current ones were cleared
  // above.
  for (ThdSubstream& substream : context.substreams) substream.restart.seen = false;
  const bool true_hd = LoadBigEndian32(&au[4]) == kThdFormatSyncTrueHd;
  const uint32_t rate_nibble = (true_hd ? au[8] : au[9]) >> 4;
  // The top bit of the nibble is masked off, so nibbles 0 and 8 both give 40 samples, 1 and 9 give
  // 80, and 2 and 10 give 160.
  context.samplesPerAU = 40u << (rate_nibble & 7);
}

bool LockOn(ThdCoreContext& context, ConstBytes input) {
  // The clamp turns a read offset beyond the input into an empty rest, which the next test reports
  // as a need for more input.
  const ConstBytes rest = input.subspan(std::min<size_t>(context.readOffset, input.size()));
  if (rest.size() < kLockOnKeepBytes) {
    context.needMoreInput = true;
    return false;
  }
  const ptrdiff_t found = FindMajorSync(rest);
  if (found < 0) {
    context.needMoreInput = true;
    context.readOffset = static_cast<uint32_t>(input.size() - kLockOnKeepBytes);
    return false;
  }
  context.readOffset += static_cast<uint32_t>(found);
  StartAtMajorSync(context, rest.subspan(static_cast<size_t>(found)));
  return true;
}

// Bit s of the result means that substream s is decoded. With a TrueHD substreamInfo of 0x7C, the
// eight-channel mode takes 0x7C >> 4 & 7 = 7, substreams 0 to 2, while the six-channel mode takes
// 0x7C >> 2 & 3 = 3, substreams 0 and 1.
uint32_t DecodeSet(const ThdCoreContext& context) {
  const uint32_t si = context.sync.substreamInfo, mode = context.mode;
  uint32_t set = 0;
  if (context.sync.trueHd) {
    if (mode & kThdTwoChannel) set |= 1;
    if (mode & kThdMultichannel) set |= (mode & kThdEightChannel) ? si >> 4 & 7 : si >> 2 & 3;
  } else {
    if ((mode & kThdTwoChannel) && (si & 1)) set |= 1;
    if (mode & kThdMultichannel) set |= si >> 2 & 3;
  }
  return set;
}

// Which substream writes the presentation, and which presentation's DRC fields it takes.
ThdSubstreamRole RoleOf(const ThdCoreContext& context, int s) {
  const uint32_t si = context.sync.substreamInfo, mode = context.mode;
  ThdSubstreamRole role;
  if (context.sync.trueHd) {
    const uint32_t p = (mode & kThdEightChannel) ? si >> 4 & 7 : si >> 2 & 3;
    const bool higher = (p & 2) || ((p & 4) && (mode & kThdEightChannel));
    // Above substream 0, the highest substream in p writes: for p = 7, substream 1 fails 7 < 4 and
    // substream 2 passes 7 < 8. Substream 0 writes when nothing above it takes part, or when the
    // two-channel presentation is wanted as well.
    role.writesOutput = s == 0 ? (!higher || (mode & kThdTwoChannel)) : p < (2u << s);
  } else {
    // Bit 3 of substreamInfo is the bit that DecodeSet turns into substream 1, so substream 0
    // gives way exactly when a higher one carries the multichannel presentation.
    role.writesOutput = s == 0 ? (!(si & 8) || (mode & kThdTwoChannel)) : true;
  }
  if (s > 0 && (mode & kThdTwoChannel)) role.channelOffset = 2;
  const bool two_channel =
      s == 0 && ((mode & kThdTwoChannel) || ((mode & kThdMultichannel) && DecodeSet(context) == 1));
  // A multichannel request that comes down to substream 0 alone takes index 0, as a two-channel
  // request does.
  role.drcPresentation = two_channel ? 0 : (mode & kThdEightChannel) ? 2 : 1;
  return role;
}

// The XOR of the substream's bytes, and their CRC, against the two bytes that end it.
uint32_t CheckSubstream(ConstBytes au, size_t start, size_t end) {
  // Positions come in as bits and are turned into bytes here. The last two bytes are the parity
  // and then the CRC, and a substream too short to hold them counts as a parity failure.
  const ConstBytes bytes = au.subspan(start / 8, end / 8 - start / 8);
  if (bytes.size() < 2) return kThdSubstreamParity;
  const ConstBytes body = bytes.first(bytes.size() - 2);
  uint64_t words = 0;
  size_t at = 0;
  for (; at + 8 <= body.size(); at += 8) words ^= Load<uint64_t>(&body[at]);
  // Folding by 32, 16 and 8 bits brings the XOR of all eight byte lanes into the low byte,
  // whatever the machine's byte order. The loop below adds the odd bytes at the end: a body of 01
  // 02 gives A9 ^ 01 ^ 02 = AA.
  for (int shift = 32; shift >= 8; shift /= 2) words ^= words >> shift;
  auto parity = static_cast<uint8_t>(0xA9 ^ words);
  for (; at < body.size(); ++at) parity ^= body[at];
  if (parity != bytes[bytes.size() - 2]) return kThdSubstreamParity;
  if (kThdCrc63.Bytes(kThdCrcPrefix, body) != bytes.back()) return kThdSubstreamCrc;
  return 0;
}

// The marker that ends the last access unit of a stream, where the substream's data stops short.
uint32_t ReadEndMarker(ThdCoreContext& context, ThdBitReader& reader, size_t end) {
  constexpr uint32_t kMarker = 0x348D3;
  constexpr uint32_t kNoSkipWord = 0x1234;
  // A marker fills exactly the last 32 bits of the data: 18 of pattern, one flag and 13 of value.
  // The position is tested first, so the pattern is not read from any other place.
  if (reader.Position() + 32 != end || reader.Read(18) != kMarker) {
    reader.Skip(14);
    return kThdBadSubstreamEnd;
  }
  if (reader.ReadBit()) {
    const uint32_t zero_samples = reader.Read(13);
    // FinishAccessUnit takes this count off the unit's length: 100 skipped samples of a 160-sample
    // unit leave 60. Without the mode bit the count is read but the unit keeps its full length.
    context.skipSamples = (context.mode & kThdHonourEndMarker) ? zero_samples : 0;
  } else if (reader.Read(13) != kNoSkipWord) {
    return kThdBadSubstreamEnd;
  }
  return kThdEndOfStream;
}

// Works in two passes: the first reads the whole directory and proves it with the check nibble,
// the second decodes by the end pointers found there. The answer is the OR of the error bits met
// on the way, which FinishAccessUnit then judges.
uint32_t DecodeAccessUnit(ThdCoreContext& context, ConstBytes au, bool restart_required) {
  ThdBitReader reader(au);
  const uint32_t header0 = reader.Read(16), header1 = reader.Read(16);
  // These are cleared before the first return, because FinishAccessUnit and BlankUnwritten read
  // them and must not see the previous unit's values.
  context.skipSamples = 0;
  context.writtenChannels = 0;
  context.writtenRows = 0;
  context.auWritten = false;
  const uint32_t words = header0 & kLengthMask;
  if (words < kMinAuWords || words > kMaxAuWords) return kThdBadAuLength;
  const size_t au_bits = size_t{words} * 16;

  uint32_t result = 0;
  if (reader.Peek(16) == kMajorSyncPrefix) {
    result = ThdReadMajorSync(context, reader, au);
    if (result & ~kThdPeakRateExceeded) return result;
    // A unit with a major sync is a place to start again, so it is decoded even while a restart is
    // awaited. A unit without one relies on the format in context.sync from an earlier major sync.
    restart_required = false;
  }

  uint32_t check = header0 ^ header1;
  const uint32_t count = context.sync.substreams;
  for (uint32_t s = 0; s < count; ++s) {
    const uint32_t entry = reader.Read(16);
    check ^= entry;
    ThdSubstream& substream = context.substreams[s];
    substream.crcPresent = (entry >> 13 & 1) != 0;
    substream.endPointer = entry & kLengthMask;
    if (entry >> 15) {
      const uint32_t extra = reader.Read(16);
      check ^= extra;
      if (!context.sync.trueHd) return kThdMlpExtraWord;
      // The gain is the top 9 bits, and the shift of a signed value keeps its sign: 0xFF80 gives
      // -1 and 0x0080 gives 1. The count below is a power of two from 1 to 128.
      substream.drc.gainUpdate = static_cast<int16_t>(extra) >> 7;  // signed 9 bits
      substream.drc.updateCount = 1 << (extra >> 4 & 7);
    }
  }
  // The check covers the two header words and each directory word, extra words included, but not
  // the major sync. Its four nibbles must XOR to F: 0x1248 passes, since 1 ^ 2 ^ 4 ^ 8 = F, and
  // 0x1240 gives 7 and fails.
  if (kThdCheckWords && (((check >> 12) ^ (check >> 8) ^ (check >> 4) ^ check) & 0xF) != 0xF) {
    return kThdCheckNibble;
  }

  const uint32_t decode_set = DecodeSet(context);
  const size_t directory_end = reader.Position();
  context.channelBase = 0;
  size_t start = directory_end;
  bool decoded_lower = false;
  for (uint32_t s = 0; s < count; ++s) {
    ThdSubstream& substream = context.substreams[s];
    // End pointers count words from the end of the directory. With two plain entries and no major
    // sync the directory ends at bit 64, so a pointer of 50 ends the substream at bit 864, and a
    // parity and CRC pair moves the end of its data to 848.
    const size_t end = substream.endPointer * size_t{16} + directory_end;
    const size_t data_end = substream.crcPresent ? end - 16 : end;
    if ((result & kThdStopsAccessUnit) != 0 || restart_required) break;
    // Rejects a pointer beyond the unit and one that lies before the previous substream's end.
    // This must come before CheckSubstream, whose subspan relies on both.
    if (end > au_bits || data_end < start) {
      result |= kThdReadOverrun;
      break;
    }
    if (substream.crcPresent && kThdCheckWords) {
      if (const uint32_t bad = CheckSubstream(au, start, end)) {
        result |= bad;
        break;
      }
    }
    reader.SetPosition(start);
    if (decode_set >> s & 1) {
      if (!decoded_lower) context.channelBase = 0;
      decoded_lower = true;
      result |= ThdDecodeSubstream(context, reader, au, static_cast<int>(s),
                                   RoleOf(context, static_cast<int>(s)));
    } else {
      // Moving to the end of the data makes a passed-over substream look fully read, so the end
      // marker test below does not apply to it.
      reader.SetPosition(data_end);
    }
    if ((result & kThdStopsAccessUnit) == 0 && reader.Position() != data_end) {
      result |= ReadEndMarker(context, reader, data_end);
    }
    start = end;
  }
  if (start > au_bits || reader.Position() > au_bits) result |= kThdReadOverrun;
  if (result == 0 && restart_required) return kThdRestartRequired;
  return result;
}

// Blanks what the access unit did not write: channels that no substream covers, rows past its
// last block, or all of it when no substream wrote, so that no earlier buffer's bytes pass for
// this unit's samples.
void BlankUnwritten(ThdCoreContext& context, uint32_t frames) {
  const ThdCoreConfig& config = *context.config;
  const uint32_t width = BytesPerSample(config.containerBits);
  const size_t frame_bytes = size_t{config.channelStride} * width;
  // A shift by 32 would be undefined, hence the separate case. Six channels give 0x3F; if 0x0F was
  // written, 0x30 is missing and channels 4 and 5 are zeroed.
  const uint32_t all = config.channels >= 32 ? ~0u : (1u << config.channels) - 1;
  const uint32_t missing = context.auWritten ? all & ~context.writtenChannels : all;
  const uint32_t rows = context.auWritten ? std::min(context.writtenRows, frames) : 0;
  if (missing != 0) {
    for (uint32_t row = 0; row < rows; ++row) {
      uint8_t* frame = context.outputPosition + row * frame_bytes;
      for (uint32_t o = 0; o < config.channels; ++o) {
        if (missing >> o & 1) std::memset(frame + size_t{o} * width, 0, width);
      }
    }
  }
  if (rows < frames) {
    std::memset(context.outputPosition + rows * frame_bytes, 0, (frames - rows) * frame_bytes);
  }
}

void FinishAccessUnit(ThdCoreContext& context, uint32_t result) {
  context.currentErrors |= result;
  context.accumulatedErrors |= result;
  // A fatal unit yields no samples and does not move the output position, so whatever it wrote
  // there is not counted.
  if (result & kThdFatalErrors) {
    context.locked = false;
    context.restartRequired = true;
    return;
  }
  // An access unit passed over while waiting for a restart gives no samples.
  if (!(result & kThdRestartRequired)) {
    const uint32_t frames =
        context.samplesPerAU - std::min(context.skipSamples, context.samplesPerAU);
    BlankUnwritten(context, frames);
    context.samplesProduced += frames;
    context.outputPosition += size_t{frames} * context.config->channelStride *
                              BytesPerSample(context.config->containerBits);
    context.outputFrames -= frames;
    for (size_t i = 0; i < 3; ++i) context.losslessSinceCreation[i] &= context.losslessThisCall[i];
  }
  // Bits that only record a finding leave the stream decodable: they do not wait for a restart.
  const uint32_t serious = result & ~kThdRecordedOnly;
  if (serious == 0) {
    context.restartRequired = false;
  } else if (!(serious & kThdEndOfStream)) {
    // The end of the stream leaves the flag as it was.
    context.restartRequired = true;
  }
}

}  // namespace

ThdCoreContext* ThdCoreCreate(const ThdCoreConfig* config, uint32_t mode) {
  if (!config) return nullptr;
  auto* context = new (std::nothrow) ThdCoreContext{};
  if (!context) return nullptr;
  context->config = config;
  context->mode = mode;
  return context;
}

void ThdCoreDestroy(ThdCoreContext* context) { delete context; }

void ThdCoreContextDeleter::operator()(ThdCoreContext* context) const { ThdCoreDestroy(context); }

uint32_t ThdCoreDecode(ThdCoreContext& context, ConstBytes input, Bytes output) {
  const ThdCoreConfig& config = *context.config;
  const size_t frame_bytes = size_t{config.channelStride} * BytesPerSample(config.containerBits);
  context.samplesProduced = 0;
  context.needMoreInput = false;
  context.outputPosition = output.data();
  // Both the buffer and maxSamples bound the call: 2880 bytes of six-channel 24-bit frames, 18
  // bytes each, hold 160 frames. A zero frame size gives no room instead of a division by zero.
  context.outputFrames = static_cast<uint32_t>(
      std::min<size_t>(config.maxSamples, frame_bytes ? output.size() / frame_bytes : 0));
  context.losslessThisCall = {true, true, true};
  // The limit of 32 slots matches the 32-bit channel masks. A configuration that fails here
  // decodes nothing, and the call just answers the state word.
  const bool usable = frame_bytes > 0 && config.channels <= config.channelStride &&
                      config.channelStride <= 32 && BytesPerSample(config.containerBits) >= 2 &&
                      BytesPerSample(config.containerBits) <= 4;

  // Locking on is tried once per call. When the loop below loses the lock it ends, and the next
  // call searches from the offset left behind.
  if (usable && !context.locked) LockOn(context, input);
  while (usable && context.locked) {
    if (context.needMoreInput) break;
    // A unit is not split between calls, so the loop stops when the room left is below one full
    // unit.
    if (context.samplesPerAU > context.outputFrames) break;
    const size_t left = input.size() - std::min<size_t>(context.readOffset, input.size());
    if (left < 2) {
      context.needMoreInput = true;
      continue;
    }
    const ConstBytes rest = input.subspan(context.readOffset);
    const uint32_t au_bytes = 2 * AuWords(rest.data());
    if (au_bytes < 2 * kMinAuWords || au_bytes > 2 * kMaxAuWords) {
      context.currentErrors |= kThdBadAuLength;
      context.accumulatedErrors |= kThdBadAuLength;
      // Moving on by one byte keeps the next search from finding the same bad place again.
      context.readOffset += 1;
      context.locked = false;
      break;
    }
    if (au_bytes > left) {
      // The offset still points at the start of the incomplete unit, so the caller can present it
      // again with the rest of its bytes.
      context.needMoreInput = true;
      continue;
    }
    const uint32_t result =
        DecodeAccessUnit(context, rest.first(au_bytes), context.restartRequired);
    FinishAccessUnit(context, result);
    if (result & kThdFatalErrors) {
      // The length of a damaged unit cannot be relied on, so the search resumes one byte on
      // instead of after the unit.
      context.readOffset += 1;
      break;
    }
    context.readOffset += au_bytes;
  }
  return (context.locked ? uint32_t{kThdStateLocked} : 0) |
         (context.restartRequired ? uint32_t{kThdStateRestartRequired} : 0);
}

uint32_t ThdCoreReadOffset(const ThdCoreContext& context) { return context.readOffset; }
void ThdCoreSetReadOffset(ThdCoreContext& context, uint32_t offset) { context.readOffset = offset; }
uint32_t ThdCoreSamplesProduced(const ThdCoreContext& context) { return context.samplesProduced; }
uint32_t ThdCoreAccumulatedErrors(const ThdCoreContext& context) {
  return context.accumulatedErrors;
}
bool ThdCoreLosslessSinceCreation(const ThdCoreContext& context) {
  return std::all_of(context.losslessSinceCreation.begin(), context.losslessSinceCreation.end(),
                     [](bool ok) { return ok; });
}
void ThdCoreSetDrc(ThdCoreContext& context, const ThdDrcSettings& settings) {
  context.drcSettings = settings;
}
ThdDrcSettings ThdCoreDrc(const ThdCoreContext& context) { return context.drcSettings; }

}  // namespace kelto
