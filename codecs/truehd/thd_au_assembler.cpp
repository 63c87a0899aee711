#include "codecs/truehd/thd_au_assembler.h"

#include <algorithm>

namespace kelto {
namespace {

constexpr size_t kAuBufferSize = 8192;
constexpr uint8_t kMajorSyncFirstByte = 0xF8;
constexpr size_t kAuHeaderBytes = 4;
// The most that a header parse reads: AU header, major sync and the largest extra channel meaning.
constexpr size_t kLongestHeader = 4 + 28 + 32;
// Where a search that found nothing still looks for the beginning of a sync word.
constexpr size_t kTailBytes = 8 + kAuHeaderBytes;

}  // namespace

DolbyTHDAUAssembler::DolbyTHDAUAssembler()
    : AudioAUAssembler(AudioFormatCode::kTrueHd, kMajorSyncFirstByte, kAuBufferSize) {}

// The format is learnt again from the next major sync.
void DolbyTHDAUAssembler::Flush(int64_t time) {
  MutexBaseLock hold(lock_);
  info_ = {};
  AudioAUAssembler::Flush(time);
}

// An access unit without a major sync reports the format of the last one.
FrameHeader DolbyTHDAUAssembler::ParseHeader(ConstBytes bytes, bool data_ends) {
  const auto length = static_cast<uint32_t>(std::min(bytes.size(), kLongestHeader));
  const int32_t result = ParseThdAccessUnitHeader(bytes.data(), length, info_);
  if (result < 0) return {};
  if (result == 0) {
    // Too short to tell; at the end of the data, nothing will follow.
    if (data_ends || bytes.size() >= kLongestHeader) return {};
    return {FrameHeader::kTruncated, kLongestHeader};
  }
  FrameHeader header{FrameHeader::kFrame, static_cast<size_t>(result)};
  header.format = {info_.channels, info_.sampleRate, info_.bitsPerSample, info_.samplesPerAU,
                   info_.channelMask};
  return header;
}

// The search stops only at a major sync, at the start of the access unit that holds it, or at the
// first place near the end where one may yet begin. A sync word nearer the start than a whole
// header cannot be one.
size_t DolbyTHDAUAssembler::FindSync(ConstBytes bytes) {
  if (bytes.size() < kAuHeaderBytes) return 0;
  const uint8_t* data = bytes.data() + kAuHeaderBytes;
  auto length = static_cast<uint32_t>(bytes.size() - kAuHeaderBytes);
  if (FindThdMajorSync(data, length)) return static_cast<size_t>(data - bytes.data());
  constexpr uint8_t kSyncs[2][4] = {{0xF8, 0x72, 0x6F, 0xBA}, {0xF8, 0x72, 0x6F, 0xBB}};
  const size_t from = bytes.size() > kTailBytes ? bytes.size() - kTailBytes : 0;
  for (size_t p = from; p < bytes.size(); ++p) {
    const size_t seen = std::min<size_t>(4, bytes.size() - std::min(bytes.size(), p + 4));
    for (const auto& sync : kSyncs) {
      if (std::equal(sync, sync + seen, bytes.data() + p + 4)) return p;
    }
  }
  return bytes.size();
}

}  // namespace kelto
