#include "postproc/post_processor_factory.h"

#include "postproc/kelto_headphone.h"
#include "postproc/post_proc_drc.h"
#include "postproc/post_proc_remix.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr uint32_t kBitsPerByte = 8;

bool Stereo16(const AudioFormatRecord& format) {
  return format.channels == 2 && format.bitsPerSample == 16;
}

}  // namespace

// A stage buffers one block of its input; when the blocks have no fixed length, half a second.
size_t PostProcessorBlockBytes(const AudioFormatRecord& input) {
  const size_t sample_bytes = BytesPerSample(input.bitsPerSample);
  if (input.samplesPerBlock != 0) {
    return size_t{input.samplesPerBlock} * input.channels * sample_bytes;
  }
  return size_t{input.sampleRate} * input.channels * sample_bytes * kBitsPerByte / 16;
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
