#include "postproc/post_processor_factory.h"

#include <algorithm>
#include <cstdint>

#include "postproc/kelto_headphone.h"
#include "postproc/post_proc_drc.h"
#include "postproc/post_proc_remix.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr uint32_t kBitsPerByte = 8;
// A block longer than this comes from a format record that no stream has: no stage buffers it.
constexpr size_t kMaxBlockBytes = size_t{64} << 20;

bool Stereo16(const AudioFormatRecord& format) {
  return format.channels == 2 && format.bitsPerSample == 16;
}

}  // namespace

// A stage buffers one block of its input; when the blocks have no fixed length, half a second.
// Counted in 64 bits, so that a 32-bit build sees an absurd record as the long block it is.
size_t PostProcessorBlockBytes(const AudioFormatRecord& input) {
  const uint64_t frame = uint64_t{input.channels} * BytesPerSample(input.bitsPerSample);
  const uint64_t bytes = input.samplesPerBlock != 0 ? input.samplesPerBlock * frame
                                                    : input.sampleRate * frame * kBitsPerByte / 16;
  return static_cast<size_t>(std::min<uint64_t>(bytes, SIZE_MAX));
}

std::unique_ptr<AudioPostProcessor> CreatePostProcessor(PostProcKind kind,
                                                        const AudioFormatRecord& input,
                                                        const AudioFormatRecord& output) {
  const size_t block_bytes = PostProcessorBlockBytes(input);
  switch (kind) {
    case PostProcKind::kHeadphone:
      if (!Stereo16(input) || !Stereo16(output)) return nullptr;
      return std::make_unique<KeltoHeadphone>(input, output);
    case PostProcKind::kDynamicRange:
      return std::make_unique<PostProc_DRC>(input, output, block_bytes);
    case PostProcKind::kRemix:
      if (block_bytes > kMaxBlockBytes) return nullptr;
      return std::make_unique<PostProc_Remix>(input, output, block_bytes);
    default:
      return nullptr;
  }
}

void EnumeratePostProcessorFormats(PostProcKind kind, const AudioFormatRecord& input,
                                   std::vector<AudioFormatRecord>& formats) {
  if (kind == PostProcKind::kRemix) EnumerateRemixOutputFormats(input, formats);
}

void EnumerateRemixOutputFormats(const AudioFormatRecord& input,
                                 std::vector<AudioFormatRecord>& formats) {
  uint32_t mask = input.channelMask ? input.channelMask : DefaultChannelMask(input.channels);
  for (uint32_t rate = input.sampleRate; rate >= 48000; rate /= 2) {
    for (uint32_t channels = input.channels; channels >= 2;) {
      for (uint32_t bits = input.bitsPerSample; bits >= 16; bits -= 4) {
        const AudioFormatRecord format{channels, rate, bits, input.samplesPerBlock, mask};
        if (bits != 28 && !format.SameSampling(input)) formats.push_back(format);
      }
      channels = (channels - 1) / 2 * 2;
      mask = DefaultChannelMask(channels);
    }
  }
}

}  // namespace kelto
