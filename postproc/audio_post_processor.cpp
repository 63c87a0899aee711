/*
 * Keeps count of the input announced to a stage and hands it out once, as a view of the input
 * buffer rather than a copy.
 */
#include "postproc/audio_post_processor.h"

#include <utility>

namespace kelto {

AudioPostProcessor::AudioPostProcessor(const AudioFormatRecord& input,
                                       const AudioFormatRecord& output)
    : input_format_(input), output_format_(output), in_place_(true) {}

AudioPostProcessor::AudioPostProcessor(const AudioFormatRecord& input,
                                       const AudioFormatRecord& output, size_t buffer_bytes)
    : input_format_(input), output_format_(output), in_place_(false), own_buffer_(buffer_bytes) {}

void AudioPostProcessor::AddInputBytes(size_t bytes) {
  // With 4096 bytes of room, 3000 pending and 2000 more leave 0: the earlier input goes too.
  pending_ = pending_ + bytes <= GetInputSize() ? pending_ + bytes : 0;
}

std::optional<size_t> AudioPostProcessor::Process() { return TakePending().size(); }

Bytes AudioPostProcessor::TakePending() {
  return GetInputBuffer().first(std::exchange(pending_, 0));
}

}  // namespace kelto
