#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "postproc/audio_post_processor.h"
#include "support/audio_format.h"

namespace kelto {

enum class PostProcKind : uint32_t {
  kHeadphone = 2,
  kDynamicRange = 3,
  kRemix = 4,
};

// The bytes of input that a stage takes at a time.
size_t PostProcessorBlockBytes(const AudioFormatRecord& input);

// Null for an unknown kind, or for formats that the kind cannot take.
std::unique_ptr<AudioPostProcessor> CreatePostProcessor(PostProcKind kind,
                                                        const AudioFormatRecord& input,
                                                        const AudioFormatRecord& output);

// Appends the other formats into which a stage of `kind` would turn `input`, best first.
void EnumeratePostProcessorFormats(PostProcKind kind, const AudioFormatRecord& input,
                                   std::vector<AudioFormatRecord>& formats);

// Fewer bits, then fewer channels, then half the rate, down to 16-bit stereo at 48 kHz or above.
void EnumerateRemixOutputFormats(const AudioFormatRecord& input,
                                 std::vector<AudioFormatRecord>& formats);

}  // namespace kelto
