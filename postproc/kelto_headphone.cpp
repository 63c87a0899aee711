/*
 * Mixes a delayed mono echo into 16-bit stereo, in place. A ring of mono samples carries the delay
 * from one block to the next, so blocks must arrive in order, with Reset at a break in the sound.
 */
#include "postproc/kelto_headphone.h"

#include "support/bytes.h"

namespace kelto {
namespace {

bool Stereo16(const AudioFormatRecord& format) {
  return format.channels == 2 && format.bitsPerSample == 16;
}

}  // namespace

// make_unique zeroes the ring, so the first 3008 frames get no echo.
KeltoHeadphone::KeltoHeadphone(const AudioFormatRecord& input, const AudioFormatRecord& output)
    : AudioPostProcessor(input, output),
      delay_(std::make_unique<std::array<int16_t, kDelayEntries>>()) {}

std::optional<size_t> KeltoHeadphone::Process() {
  // Tested before TakePending, so a refusal here leaves the pending input announced.
  if (!Stereo16(InputFormat()) || GetOutputBuffer().empty()) return std::nullopt;
  const Bytes samples = TakePending();
  if (samples.empty()) return std::nullopt;

  constexpr size_t kFrameBytes = 4;
  // A tail shorter than one frame stays unchanged but is counted in the result.
  for (size_t at = 0; at + kFrameBytes <= samples.size(); at += kFrameBytes) {
    uint8_t* frame = samples.data() + at;
    const int left = Load<int16_t>(frame);
    const int right = Load<int16_t>(frame + 2);
    (*delay_)[write_] = static_cast<int16_t>(left / 32 + right / 32);
    write_ = Next(write_);
    const int echo = (*delay_)[read_];
    read_ = Next(read_);
    // Seven eighths of the channel and at most 2048 of echo stay within 16 bits.
    Store<int16_t>(frame, static_cast<int16_t>(left / 8 + left / 4 + left / 2 + echo));
    // At the extreme, -32768 gives -28672, and an echo of -2048 makes -30720.
    Store<int16_t>(frame + 2, static_cast<int16_t>(right / 8 + right / 4 + right / 2 + echo));
  }
  return samples.size();
}

void KeltoHeadphone::Reset() {
  AudioPostProcessor::Reset();
  delay_->fill(0);
  // The lead of write_ over read_ is the delay; both must be restored together.
  write_ = kDelayFrames;
  read_ = 0;
}

}  // namespace kelto
