#include "DirectShow/KeltoHDAudioDecoder/input_media_types.h"

#include "platform/media_subtypes.h"
#include "platform/media_type.h"

namespace kelto {
namespace {

constexpr uint32_t kMinWaveFormatBytes = 18;  // a WAVEFORMATEX with its cbSize
constexpr uint32_t kMinMpegFormatBytes = 20;  // up to MPEG1WAVEFORMAT's fwHeadLayer
constexpr uint32_t kMinExtensibleBytes = 24;  // up to WAVEFORMATEXTENSIBLE's dwChannelMask
constexpr uint32_t kUnstatedByteRate = 192000;

struct SubtypeTraits {
  const GUID* subtype;
  StreamType streamType;
  uint32_t reportedStreamType;
  uint32_t substreamHeaderBytes;
  bool compressed;
};

// Private stream 1 (DVD-Video, Blu-ray) puts a substream header before the elementary data: the
// substream id and the frame count and pointer, and for LPCM its sampling parameters. The header of
// a Blu-ray LPCM frame stays with the frame, whose layout it gives.
const std::array<SubtypeTraits, 13>& SubtypeTable() {
  using enum StreamType;
  static const std::array<SubtypeTraits, 13> table = {{
      {&MEDIASUBTYPE_MPEG2_AUDIO, kMpeg2Audio, 8, 0, true},
      {&MEDIASUBTYPE_MPEG1Audio, kMpeg1Audio, 8, 0, true},
      {&kSubtypeMpegTag, kMpeg1Audio, 8, 0, true},
      {&MEDIASUBTYPE_MPEG1Payload, kMpeg1Audio, 8, 0, true},
      {&MEDIASUBTYPE_DOLBY_AC3, kAc3, 9, 4, true},
      {&kSubtypeAc3Tag, kAc3, 9, 4, true},
      {&MEDIASUBTYPE_DTS, kDts, 10, 4, true},
      {&MEDIASUBTYPE_MLP_AUDIO, kTrueHd, 13, 5, true},
      {&MEDIASUBTYPE_DVD_LPCM_AUDIO, kDvdLpcm, 2, 7, false},
      {&MEDIASUBTYPE_LPCM_AUDIO, kDvdLpcm, 2, 9, false},
      {&MEDIASUBTYPE_BD_LPCM_AUDIO, kBdLpcm, 3, 0, false},
      {&kSubtypeAac, kAac, 12, 0, false},
      {&MEDIASUBTYPE_PCM, kPcm, 1, 0, false},
  }};
  return table;
}

SubtypeTraits TraitsOf(const GUID& subtype) {
  for (const SubtypeTraits& traits : SubtypeTable()) {
    if (*traits.subtype == subtype) return traits;
  }
  return {nullptr, StreamType::kUnknown, 0, 0, false};
}

bool IsPcmLike(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO || subtype == MEDIASUBTYPE_LPCM_AUDIO ||
         subtype == MEDIASUBTYPE_BD_LPCM_AUDIO || subtype == MEDIASUBTYPE_PCM;
}

bool HasWaveFormatType(const AM_MEDIA_TYPE& type) {
  return type.formattype == FORMAT_WaveFormatEx && type.cbFormat >= kMinWaveFormatBytes;
}

// MPEG1WAVEFORMAT's layer bits; a block too short to hold them names no layer.
uint16_t HeadLayer(const AM_MEDIA_TYPE& type) {
  const auto mpeg = ReadWaveFormat<MPEG1WAVEFORMAT>(type, kMinMpegFormatBytes);
  return mpeg ? mpeg->fwHeadLayer : 0;
}

// The layer that an MPEG wave format names, which is more than the subtype says.
std::optional<StreamType> RefineMpegStreamType(const AM_MEDIA_TYPE& type) {
  const auto wave = ReadWaveFormat(type, kMinWaveFormatBytes);
  if (!wave) return std::nullopt;
  if (wave->wFormatTag == WAVE_FORMAT_MPEGLAYER3) return StreamType::kMpegLayer3;
  if (wave->wFormatTag != WAVE_FORMAT_MPEG) return std::nullopt;
  const uint16_t layer = HeadLayer(type);
  if (layer & ACM_MPEG_LAYER1) return StreamType::kMpegLayer1;
  if (layer & ACM_MPEG_LAYER2) return StreamType::kMpegLayer2;
  if (layer & ACM_MPEG_LAYER3) return StreamType::kMpegLayer3;
  return StreamType::kMpeg1Audio;
}

// What each kind of PCM can carry. DVD LPCM (DVD-Video's and the other subtype's) and Blu-ray LPCM
// have at most eight channels of 16, 20 or 24 bits, at 32 to 192 kHz; plain PCM at most eight
// channels of up to 32 bits, at 8 to 384 kHz. A width of 0 reads as 16.
struct PcmLimits {
  uint32_t minRate, maxRate, maxBits;
  bool lpcmWidths;  // 16, 20 or 24 only
};
constexpr uint32_t kMaxPcmChannels = 8;
constexpr PcmLimits kLpcmLimits{32000, 192000, 24, true};
constexpr PcmLimits kPlainPcmLimits{8000, 384000, 32, false};

bool WithinPcmLimits(const GUID& subtype, const WAVEFORMATEX& wave) {
  const PcmLimits& limits = subtype == MEDIASUBTYPE_PCM ? kPlainPcmLimits : kLpcmLimits;
  const uint32_t bits = wave.wBitsPerSample ? wave.wBitsPerSample : 16;
  const bool width =
      limits.lpcmWidths ? bits == 16 || bits == 20 || bits == 24 : bits <= limits.maxBits;
  return wave.nChannels >= 1 && wave.nChannels <= kMaxPcmChannels &&
         wave.nSamplesPerSec >= limits.minRate && wave.nSamplesPerSec <= limits.maxRate && width;
}

uint32_t PcmByteRate(const WAVEFORMATEX& wave) {
  if (!wave.wBitsPerSample || !wave.nChannels || !wave.nSamplesPerSec) return kUnstatedByteRate;
  return static_cast<uint32_t>(uint64_t{wave.wBitsPerSample} * wave.nChannels *
                               wave.nSamplesPerSec / 8);
}

}  // namespace

const std::array<InputTypeEntry, kInputTypeCount>& InputMediaTypes() {
  static const std::array<InputTypeEntry, kInputTypeCount> table = {{
      {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_MPEG2_AUDIO},
      {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_MPEG2_AUDIO},
      {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_MPEG1Audio},
      {&MEDIATYPE_DVD_ENCRYPTED_PACK, &kSubtypeMpegTag},
      {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_DOLBY_AC3},
      {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_DTS},
      {&MEDIATYPE_Audio, &MEDIASUBTYPE_DTS},
      {&MEDIATYPE_Audio, &MEDIASUBTYPE_MLP_AUDIO},
      {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_MLP_AUDIO},
      {&MEDIATYPE_Audio, &kSubtypeAc3Tag},
      {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_DOLBY_AC3},
      {&MEDIATYPE_Audio, &MEDIASUBTYPE_DOLBY_AC3},
      {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_DVD_LPCM_AUDIO},
      {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_LPCM_AUDIO},
      {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_BD_LPCM_AUDIO},
      {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_DVD_LPCM_AUDIO},
      {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_LPCM_AUDIO},
      {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG2_AUDIO},
      {&MEDIATYPE_Audio, &MEDIASUBTYPE_DVD_LPCM_AUDIO},
      {&MEDIATYPE_Audio, &MEDIASUBTYPE_LPCM_AUDIO},
      {&MEDIATYPE_Audio, &kSubtypeMpegTag},
      {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Audio},
      {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Payload},
      {&MEDIATYPE_Audio, &kSubtypeAac},
      {&MEDIATYPE_Audio, &MEDIASUBTYPE_BD_LPCM_AUDIO},
  }};
  return table;
}

bool IsMpegAudioSubtype(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_MPEG2_AUDIO || subtype == MEDIASUBTYPE_MPEG1Audio ||
         subtype == MEDIASUBTYPE_MPEG1Payload || subtype == kSubtypeMpegTag;
}

uint32_t SubstreamHeaderBytes(const GUID& subtype) {
  return TraitsOf(subtype).substreamHeaderBytes;
}

InputTypeCheck CheckInputMediaType(const AM_MEDIA_TYPE& type) {
  InputTypeCheck check;
  bool listed = false;
  for (const InputTypeEntry& entry : InputMediaTypes()) {
    listed |= *entry.majortype == type.majortype && *entry.subtype == type.subtype;
  }
  if (!listed) return check;
  if (type.subtype == MEDIASUBTYPE_MLP_AUDIO) return {TypeVerdict::kAccept};

  if (HasWaveFormatType(type) && type.pbFormat) {
    const WAVEFORMATEX wave = *ReadWaveFormat(type, kMinWaveFormatBytes);
    if (wave.wFormatTag == WAVE_FORMAT_MPEGLAYER3) return {TypeVerdict::kRefuseAndDisconnect};
    if (wave.wFormatTag == WAVE_FORMAT_MPEG) {
      const uint16_t layer = HeadLayer(type);
      if (layer == ACM_MPEG_LAYER1 || layer == ACM_MPEG_LAYER3) {
        return {TypeVerdict::kRefuseAndDisconnect};
      }
      if (wave.nSamplesPerSec < 32000 || wave.nChannels > 2) return check;
    }
    if (wave.wFormatTag == kWaveTagAac && type.subtype == kSubtypeAac) return check;
    if (IsPcmLike(type.subtype) && !WithinPcmLimits(type.subtype, wave)) return check;
    check.sampleRate = wave.nSamplesPerSec;
    if (IsPcmLike(type.subtype)) check.avgBytesPerSec = PcmByteRate(wave);
  } else if (HasWaveFormatType(type) && IsPcmLike(type.subtype)) {
    check.avgBytesPerSec = kUnstatedByteRate;
  }

  if (type.majortype == MEDIATYPE_Audio && type.subtype == MEDIASUBTYPE_DOLBY_AC3 &&
      type.formattype == FORMAT_WaveFormatEx && type.cbFormat < kMinWaveFormatBytes) {
    return {TypeVerdict::kRefuse};
  }
  check.verdict = TypeVerdict::kAccept;
  return check;
}

void RecordInputMediaType(const AM_MEDIA_TYPE& type, InputFormat& format) {
  if (type.majortype == MEDIATYPE_DVD_ENCRYPTED_PACK) format.packaging = InputPackaging::kDvdPack;
  if (type.majortype == MEDIATYPE_MPEG2_PES) format.packaging = InputPackaging::kPes;
  if (type.majortype == MEDIATYPE_Audio) format.packaging = InputPackaging::kPlain;

  format.majortype = type.majortype;
  format.subtype = type.subtype;
  format.channelMask = 0;
  if (const auto wave = ReadWaveFormat(type, kMinWaveFormatBytes)) {
    format.channels = wave->nChannels;
    format.sampleRate = wave->nSamplesPerSec;
    format.bitsPerSample = wave->wBitsPerSample ? wave->wBitsPerSample : 16;
    format.avgBytesPerSec = wave->nAvgBytesPerSec;
    if (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
      if (const auto ext = ReadWaveFormat<WAVEFORMATEXTENSIBLE>(type, kMinExtensibleBytes)) {
        format.channelMask = ext->dwChannelMask;
      }
    }
  }

  const SubtypeTraits traits = TraitsOf(type.subtype);
  format.streamType = traits.streamType;
  format.reportedStreamType = traits.reportedStreamType;
  format.compressed = traits.compressed;
  format.substreamHeaderBytes = traits.substreamHeaderBytes;
  if (IsMpegAudioSubtype(type.subtype)) {
    if (const auto refined = RefineMpegStreamType(type)) {
      format.streamType = *refined;
      format.reportedStreamType = static_cast<uint32_t>(*refined);
    }
  }
}

void ForgetInputConnection(InputFormat& format) {
  format.streamType = StreamType::kUnknown;
  format.majortype = GUID_NULL;
  format.subtype = GUID_NULL;
}

}  // namespace kelto
