/*
 * Describes a stream by its kind, its format code and optional format bytes, with the sampling
 * added for audio and a set of parameters for video. Each derived constructor sets streamKind
 * itself, so it tells which derived struct lies behind a base reference.
 */
#pragma once

#include <array>
#include <cstdint>

#include "stream/counted_ptr.h"
#include "support/audio_format.h"

namespace kelto {

enum class StreamKind : uint32_t { kAudio = 1, kVideo = 2 };

enum class AudioFormatCode : uint32_t {
  kNone = 0,  // an assembler with this code announces nothing
  kMpeg1 = 1,
  kMpeg2 = 2,
  kAc3 = 3,
  kDvdLpcm = 4,
  kLpcm = 5,
  kDts = 6,
  kDtsAlternate = 7,
  kAc3Alternate = 8,
  kAac = 9,
  kTrueHd = 11,
  kBluRayLpcm = 20,
  kBluRayLpcmAlternate = 22,
  kMpegLayer3 = 23,
};

// What an assembler knows of its stream: the makings of a media type.
struct STREAM_DESC {
  STREAM_DESC(StreamKind kind, AudioFormatCode code) : streamKind(kind), formatCode(code) {}
  // A copy made as the base type loses the derived fields, so a full copy has to name the derived
  // type.
  STREAM_DESC(const STREAM_DESC&) = default;
  virtual ~STREAM_DESC() = default;

  StreamKind streamKind;
  AudioFormatCode formatCode;
  uint32_t formatDataSize = 0;
  CountedArrayPtr formatData;  // optional, and shared by copies
};

struct AUDIO_STREAM_DESC : STREAM_DESC {
  // Leaves out samplesPerBlock, so the block length can't be had from the description.
  AUDIO_STREAM_DESC(AudioFormatCode code, const AudioFormatRecord& format)
      : STREAM_DESC(StreamKind::kAudio, code),
        channels(format.channels),
        sampleRate(format.sampleRate),
        bitsPerSample(format.bitsPerSample),
        channelMask(format.channelMask) {}

  uint32_t channels;
  uint32_t sampleRate;
  uint32_t bitsPerSample;
  uint32_t channelMask;
};

struct VIDEO_STREAM_DESC : STREAM_DESC {
  VIDEO_STREAM_DESC() : STREAM_DESC(StreamKind::kVideo, AudioFormatCode::kNone) {}

  std::array<uint32_t, 7> parameters{};
};

}  // namespace kelto
