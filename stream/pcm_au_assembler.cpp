/*
 * Cuts raw PCM into equal blocks whose size is fixed at construction. ScanForFrame asks
 * ParseHeader whether a block fits into the bytes at hand, then skips them, asks for more or
 * passes the header to AcceptFrame. The sample values are never inspected, only their number.
 */
#include "stream/pcm_au_assembler.h"

#include <algorithm>

#include "support/channel_mask.h"

namespace kelto {

PCMAUAssembler::PCMAUAssembler(uint32_t samples_per_au, uint32_t sample_rate, uint32_t channels,
                               uint32_t bits_per_sample)
    : AudioAUAssembler(
          AudioFormatCode::kNone, 0,
          std::max<size_t>(1, size_t{samples_per_au} * channels * BytesPerSample(bits_per_sample))),
      block_format_{.channels = channels,
                    .sampleRate = sample_rate,
                    .bitsPerSample = bits_per_sample,
                    .samplesPerBlock = samples_per_au,
                    .channelMask = DefaultChannelMask(channels)} {}

// The constructor has already fixed the format, so there is nothing to look for in the data.
bool PCMAUAssembler::DetectFormat() { return true; }

FrameHeader PCMAUAssembler::ParseHeader(ConstBytes bytes, bool /*data_ends*/) {
  const size_t block = block_format_.BlockBytes();
  if (block == 0 || block_format_.sampleRate == 0) return {};
  // Gives the whole block size, not the shortfall: with 1920-byte blocks and 500 bytes at hand,
  // ScanForFrame asks for 1920.
  if (bytes.size() < block) return {.kind = FrameHeader::kTruncated, .bytes = block};
  return {.kind = FrameHeader::kFrame, .bytes = block, .format = block_format_};
}

// Only whole blocks are handed out; a block still short at the end of the stream stays behind.
AUBaseAssembler::Scan PCMAUAssembler::ScanForFrame(ConstBytes bytes, bool data_ends) {
  const FrameHeader header = ParseHeader(bytes, data_ends);
  if (header.kind == FrameHeader::kInvalid) return {Scan::kSkip, bytes.size()};
  if (header.kind == FrameHeader::kTruncated) return {Scan::kNeed, header.bytes};
  return AcceptFrame(header);
}

int64_t PCMAUAssembler::StartFromTimeStamp(int64_t time_stamp) const {
  // Keeps the fraction of a block: 960 bytes at 1920 per block give 0.5, and with blocks of 100000
  // time units an offset of 50000.
  const double blocks =
      static_cast<double>(BytesSinceTimeStamp()) / static_cast<double>(block_format_.BlockBytes());
  const auto offset =
      static_cast<int64_t>(blocks * static_cast<double>(FramesToTime(block_format_.samplesPerBlock,
                                                                     block_format_.sampleRate)));
  return AddTimes(time_stamp, offset);
}

}  // namespace kelto
