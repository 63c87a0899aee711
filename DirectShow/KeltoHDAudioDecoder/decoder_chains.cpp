/*
 * Picks the factory for an input's stream type from a table and returns the assembler and decoder
 * it makes, or an empty chain. It also supplies the channel limit of a subtype and the default
 * frame length of a stream type.
 */
#include "DirectShow/KeltoHDAudioDecoder/decoder_chains.h"

#include <array>
#include <new>

#include "DirectShow/KeltoHDAudioDecoder/aac_chains.h"
#include "DirectShow/KeltoHDAudioDecoder/ac3_dts_chains.h"
#include "DirectShow/KeltoHDAudioDecoder/mpeg_chains.h"
#include "DirectShow/KeltoHDAudioDecoder/pcm_chains.h"
#include "DirectShow/KeltoHDAudioDecoder/truehd_chain.h"

namespace kelto {
namespace {

constexpr uint32_t kMpegChannelLimit = 2;
constexpr uint32_t kChannelLimit = 8;
constexpr uint32_t kPcmAUsPerSecond = 60;

// One row a stream type. The compressed formats join as their decoders land.
constexpr std::array kChainRows = {
    ChainRow{StreamType::kPcm, &MakePcmChain},
    ChainRow{StreamType::kDvdLpcm, &MakeDvdLpcmChain},
    ChainRow{StreamType::kBdLpcm, &MakeBdLpcmChain},
    ChainRow{StreamType::kTrueHd, &MakeTrueHdChain},
    ChainRow{StreamType::kAc3, &MakeAc3Chain},
    ChainRow{StreamType::kDts, &MakeDtsChain},
    ChainRow{StreamType::kMpegLayer1, &MakeMpegAudioChain},
    ChainRow{StreamType::kMpegLayer2, &MakeMpegAudioChain},
    ChainRow{StreamType::kMpegLayer3, &MakeMpegAudioChain},
    ChainRow{StreamType::kMpeg2Audio, &MakeMpegAudioChain},
    ChainRow{StreamType::kMpeg1Audio, &MakeMpegAudioChain},
    ChainRow{StreamType::kAac, &MakeAacChain},
};

}  // namespace

// The first row with the stream type decides. If its factory runs out of memory or delivers only
// one of the two parts, the search ends and the partial chain is destroyed, so callers see both
// parts or neither. Exceptions other than bad_alloc pass through.
DecoderChain CreateDecoderChain(const ChainRequest& request) {
  for (const ChainRow& row : kChainRows) {
    if (row.streamType != request.input.streamType) continue;
    try {
      DecoderChain chain = row.make(request);
      if (chain.Complete()) return chain;
    } catch (const std::bad_alloc&) {
    }
    return {};
  }
  return {};
}

uint32_t SubtypeChannelLimit(const GUID& subtype) {
  return IsMpegAudioSubtype(subtype) ? kMpegChannelLimit : kChannelLimit;
}

uint32_t DefaultSamplesPerFrame(StreamType stream, uint32_t input_sample_rate) {
  switch (stream) {
    using enum StreamType;
    case kPcm:
    case kDvdLpcm:
    case kBdLpcm:
      // Integer division drops the fraction: 48000 gives 800 and 22050 gives 367. A rate below 60
      // gives 0.
      return input_sample_rate / kPcmAUsPerSecond;
    case kMpegLayer1:
      return 384;
    case kMpegLayer2:
    case kMpegLayer3:
    case kMpeg2Audio:
    case kMpeg1Audio:
      return 1152;
    case kAc3:
      return 1536;
    case kDts:
      return 512;
    case kAac:
      return 1024;
    case kTrueHd:
      return 160;
    case kUnknown:
      break;
  }
  // Only an unknown stream type, or a value outside the enum, gets here; callers must be ready for
  // 0.
  return 0;
}

}  // namespace kelto
