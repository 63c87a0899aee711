// What the input pin accepts, and what it learns from a media type: how the stream is packaged,
// which codec it carries and the facts of its wave format. Plain functions over AM_MEDIA_TYPE, so
// that the native build tests them too.
#pragma once

#include <array>
#include <cstdint>

#include "platform/win32.h"

namespace kelto {

enum class InputPackaging : uint32_t {
  kPlain = 0,    // MEDIATYPE_Audio: elementary stream bytes
  kDvdPack = 1,  // MEDIATYPE_DVD_ENCRYPTED_PACK: one pack of ISO/IEC 13818-1 a sample
  kPes = 2,      // MEDIATYPE_MPEG2_PES: PES packets back to back
};

// The codec of the input, as the chain builder and the output rules know it.
enum class StreamType : uint32_t {
  kUnknown = 0,
  kPcm = 1,
  kDvdLpcm = 2,
  kBdLpcm = 3,
  kMpegLayer1 = 4,
  kMpegLayer2 = 5,
  kMpegLayer3 = 6,
  kMpeg2Audio = 7,
  kMpeg1Audio = 8,
  kAc3 = 9,
  kDts = 10,
  kAac = 12,
  kTrueHd = 13,
};

struct InputTypeEntry {
  const GUID* majortype;
  const GUID* subtype;
};

// The pairs the input pin accepts, in the order in which it registers them.
inline constexpr size_t kInputTypeCount = 25;
const std::array<InputTypeEntry, kInputTypeCount>& InputMediaTypes();

// Every fact of the connection that the filter uses.
struct InputFormat {
  InputPackaging packaging = InputPackaging::kDvdPack;
  GUID majortype = GUID_NULL;
  GUID subtype = GUID_NULL;
  StreamType streamType = StreamType::kUnknown;
  uint32_t reportedStreamType = 0;  // what the settings interface reports
  uint32_t channels = 0;
  uint32_t channelMask = 0;
  uint32_t sampleRate = 0;
  uint32_t bitsPerSample = 0;
  uint32_t avgBytesPerSec = 0;
  bool compressed = false;
  uint32_t substreamHeaderBytes = 0;  // of private stream 1, before the elementary data
};

bool IsMpegAudioSubtype(const GUID& subtype);

// Bytes of the private-stream-1 substream header that precede each payload of the subtype.
uint32_t SubstreamHeaderBytes(const GUID& subtype);

enum class TypeVerdict {
  kAccept,
  kRefuse,
  kRefuseAndDisconnect,  // an MPEG layer the filter never decodes: the pin forgets its stream too
};

// CheckMediaType's answer. An accepted wave format also tells the sample rate and, for the PCM
// kinds, the byte rate (0 when it does not say).
struct InputTypeCheck {
  TypeVerdict verdict = TypeVerdict::kRefuse;
  uint32_t sampleRate = 0;
  uint32_t avgBytesPerSec = 0;
};
InputTypeCheck CheckInputMediaType(const AM_MEDIA_TYPE& type);

// SetMediaType's record of a type. Channels, rate, bits and byte rate change only when the type
// has a wave format; the packaging only for one of the three major types.
void RecordInputMediaType(const AM_MEDIA_TYPE& type, InputFormat& format);

// What a disconnection forgets.
void ForgetInputConnection(InputFormat& format);

}  // namespace kelto
