// What the output pin offers, checks, records and asks of its allocator. Plain functions over media
// types, so that the native build tests them too.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media_type.h"
#include "support/audio_format.h"

namespace kelto {

// IEC 61937 bursts travel as 16-bit stereo at 48 kHz. A DTS frame of 2048 samples makes the longest
// burst period, 8192 bytes (IEC 61937-5); an AC-3 burst takes 6144.
inline constexpr uint32_t kSpdifBufferBytes = 8192;
inline constexpr uint32_t kMaxOutputBuffers = 64;

struct OutputLimits {
  uint32_t maxChannels = 0x8000;
  uint32_t maxSampleRate = 0xFFFFFFFF;
  uint32_t maxBitsPerSample = 0xFFFFFFFF;
};

// The sample frames that one output buffer must hold for blocks of `source_frames` at
// `source_rate` once they are converted to `output_rate`: 1152 frames at 44.1 kHz become 1254 at
// 48 kHz.
uint32_t OutputBlockFrames(uint32_t source_frames, uint32_t source_rate, uint32_t output_rate);

// The media type of one offered or requested format. `block_frames` sizes its samples (0 makes
// them variable-size). `channel_mask` 0 takes the pin's default layout for the count;
// `mask_in_force` tells what the type stands for, with as many speakers as channels.
struct OutputTypeSpec {
  bool spdif = false;
  uint32_t channels = 2;
  uint32_t bitsPerSample = 16;
  uint32_t sampleRate = 48000;
  uint32_t channelMask = 0;
  uint32_t blockFrames = 0;
};
CMediaType BuildOutputMediaType(const OutputTypeSpec& wanted, uint32_t* mask_in_force);

// Whether downstream's proposal stays within what the rules choose.
bool CheckOutputFormat(const WAVEFORMATEX& wave, uint32_t channels, uint32_t bits, uint32_t rate);

// What the pin records of a negotiated type.
struct NegotiatedOutput {
  uint32_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t bitsPerSample = 0;
  uint32_t channelMask = 0;
  uint32_t samplesPerBuffer = 0;
  uint32_t avgBytesPerSec = 0;

  // As the rules and the chain see it.
  AudioFormatRecord Format() const {
    return {channels, sampleRate, bitsPerSample, samplesPerBuffer, channelMask};
  }
};
void RecordOutputMediaType(const AM_MEDIA_TYPE& type, uint32_t max_channels, NegotiatedOutput& out);

// The allocator's buffers for the connection: never fewer than one, and each large enough for the
// type's samples and for `block_bytes`, the longest block the chain can produce. Records the sample
// frames that a buffer then holds.
struct OutputBuffers {
  uint32_t count = 1;
  uint32_t bytes = 0;
  uint32_t align = 1;
};
OutputBuffers DecideOutputBuffers(const AM_MEDIA_TYPE& type, uint32_t block_bytes,
                                  NegotiatedOutput& out);

// The formats offered for `requested`: it first when within the limits, then the remix stage's
// alternatives that are.
std::vector<AudioFormatRecord> BuildFormatList(const AudioFormatRecord& requested,
                                               const OutputLimits& limits);

}  // namespace kelto
