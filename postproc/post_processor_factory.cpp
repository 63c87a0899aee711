#include "postproc/post_processor_factory.h"

#include "support/channel_mask.h"

namespace kelto {

std::unique_ptr<AudioPostProcessor> CreatePostProcessor(PostProcKind, const AudioFormatRecord&,
                                                        const AudioFormatRecord&) {
  return nullptr;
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
