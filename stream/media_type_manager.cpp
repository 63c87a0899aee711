/*
 * Builds the media type that describes an elementary stream, starting from a stream description.
 * The description is first copied and kept, then the audio format code selects one of four kinds
 * of format block: MPEG, Layer 3, AC-3 or a generic wave format. Each builder sets the subtype and
 * hands a finished block to the shared media type. Audio of an unknown code, or a description that
 * is not audio, gives false.
 */
#include "stream/media_type_manager.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <numeric>

#include "platform/media_subtypes.h"

namespace kelto {
namespace {

// A size too large for its field says the most the field holds, rather than what it wraps to.
template <class Field>
Field Saturated(uint64_t value) {
  // For a 16-bit field, 70000 becomes 65535, where a bare cast would give 4464.
  return static_cast<Field>(std::min<uint64_t>(value, std::numeric_limits<Field>::max()));
}

// The fields that every wave format takes from the description.
WAVEFORMATEX BasicWaveFormat(const AUDIO_STREAM_DESC& audio) {
  WAVEFORMATEX wave{};
  wave.nChannels = Saturated<WORD>(audio.channels);
  wave.nSamplesPerSec = audio.sampleRate;
  wave.wBitsPerSample = Saturated<WORD>(audio.bitsPerSample);
  return wave;
}

// The smallest run of whole bytes that holds whole sample frames. A frame of 20-bit mono is 2.5
// bytes, so its block is the 5-byte group of two samples that DVD LPCM packs them in; where a
// frame is whole bytes, the block is one frame.
uint64_t BlockAlignBytes(uint32_t channels, uint32_t bits_per_sample) {
  const uint64_t frame_bits = uint64_t{channels} * bits_per_sample;
  if (frame_bits == 0) return 0;
  // The least common multiple with 8 rounds up to whole bytes without splitting a frame: three
  // channels of 20 bits are 60 bits, so the block is 120 bits, or 15 bytes, for two frames.
  return std::lcm(frame_bits, uint64_t{8}) / 8;
}

template <class Block>
Block MpegWaveFormat(const AUDIO_STREAM_DESC& audio, WORD tag) {
  // Zeroed first, so that fields neither this function nor its caller sets are 0.
  Block block{};
  block.wfx = BasicWaveFormat(audio);
  block.wfx.wFormatTag = tag;
  block.wfx.nBlockAlign = 1;
  // cbSize counts only the bytes after the basic wave format. A reader relies on it to find how
  // far the block extends, so it has to follow the size of Block.
  block.wfx.cbSize = sizeof block - sizeof block.wfx;
  return block;
}

// The subtype of the codes whose format block is a plain or an extensible wave format.
const GUID* GenericSubtype(AudioFormatCode code) {
  switch (code) {
    case AudioFormatCode::kDvdLpcm:
      return &MEDIASUBTYPE_DVD_LPCM_AUDIO;
    case AudioFormatCode::kLpcm:
      return &MEDIASUBTYPE_LPCM_AUDIO;
    case AudioFormatCode::kDts:
    case AudioFormatCode::kDtsAlternate:
      return &MEDIASUBTYPE_DTS;
    case AudioFormatCode::kAac:
      return &kSubtypeAac;
    case AudioFormatCode::kTrueHd:
      return &MEDIASUBTYPE_MLP_AUDIO;
    case AudioFormatCode::kBluRayLpcm:
    case AudioFormatCode::kBluRayLpcmAlternate:
      return &MEDIASUBTYPE_BD_LPCM_AUDIO;
    default:
      // Null makes BuildMediaType fail rather than label the stream with a wrong subtype.
      return nullptr;
  }
}

}  // namespace

bool DShowMediaTypeManager::BuildMediaType(const STREAM_DESC& description) {
  StoreStreamDesc(description);
  return true;
}

void DShowMediaTypeManager::StoreStreamDesc(const STREAM_DESC& description) {
  if (const auto* audio = dynamic_cast<const AUDIO_STREAM_DESC*>(&description)) {
    // The cast finds the concrete type, so the copy keeps the fields of the audio or video
    // description and the caller's own object need not outlive the call.
    description_ = MakeCounted<AUDIO_STREAM_DESC>(*audio);
  } else if (const auto* video = dynamic_cast<const VIDEO_STREAM_DESC*>(&description)) {
    description_ = MakeCounted<VIDEO_STREAM_DESC>(*video);
  }
}

bool DShowAudioMediaTypeManager::BuildMediaType(const STREAM_DESC& description) {
  StoreStreamDesc(description);
  const auto audio = description_.As<AUDIO_STREAM_DESC>();
  // A video description is stored too, but ends here, before the media type is touched.
  if (!audio) return false;

  media_type_.majortype = MEDIATYPE_Audio;
  media_type_.bFixedSizeSamples = FALSE;
  media_type_.bTemporalCompression = TRUE;
  switch (audio->formatCode) {
    case AudioFormatCode::kMpeg1:
    case AudioFormatCode::kMpeg2:
      BuildMpegFormat(*audio);
      return true;
    case AudioFormatCode::kMpegLayer3:
      BuildLayer3Format(*audio);
      return true;
    case AudioFormatCode::kAc3:
    case AudioFormatCode::kAc3Alternate:
      BuildAc3Format(*audio);
      return true;
    default:
      const GUID* subtype = GenericSubtype(audio->formatCode);
      // The builder needs a subtype by reference, so it is called only when the code has one.
      if (subtype) BuildGenericFormat(*audio, *subtype);
      return subtype != nullptr;
  }
}

void DShowAudioMediaTypeManager::BuildGenericFormat(const AUDIO_STREAM_DESC& audio,
                                                    const GUID& subtype) {
  media_type_.subtype = subtype;
  WAVEFORMATEX wave = BasicWaveFormat(audio);
  wave.nBlockAlign = Saturated<WORD>(BlockAlignBytes(audio.channels, audio.bitsPerSample));
  // The product is widened before it is multiplied, and divided last so that no fraction of a byte
  // is lost early: 2 channels of 20 bits at 48000 give 240000 bytes a second.
  wave.nAvgBytesPerSec =
      Saturated<DWORD>(uint64_t{audio.channels} * audio.bitsPerSample * audio.sampleRate / 8);
  // Without a mask there are no speaker positions to convey, and the basic block is enough.
  if (audio.channelMask == 0) return media_type_.SetWaveFormat(wave);

  // The basic fields are copied in first, then the tag and cbSize are replaced, since readers need
  // both to recognise the longer block. The inner subformat is PCM for any code; the stream's real
  // coding is told by the media type's subtype.
  WAVEFORMATEXTENSIBLE extensible{wave, {wave.wBitsPerSample}, audio.channelMask, MEDIASUBTYPE_PCM};
  extensible.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  extensible.Format.cbSize = sizeof extensible - sizeof wave;
  media_type_.SetWaveFormat(extensible);
}

void DShowAudioMediaTypeManager::BuildAc3Format(const AUDIO_STREAM_DESC& audio) {
  struct Ac3WaveFormat {
    WAVEFORMATEX wave;
    std::array<BYTE, 5> streamFields;
  };
  // 18 bytes of wave format and 5 of stream fields: the assertion fails if padding ever slips in
  // between or after them.
  static_assert(sizeof(Ac3WaveFormat) == 23);
  media_type_.subtype = MEDIASUBTYPE_DOLBY_AC3;
  media_type_.SetWaveFormat(Ac3WaveFormat{BasicWaveFormat(audio), {}});
}

void DShowAudioMediaTypeManager::BuildMpegFormat(const AUDIO_STREAM_DESC& audio) {
  auto block = MpegWaveFormat<MPEG1WAVEFORMAT>(audio, WAVE_FORMAT_MPEG);
  block.fwHeadLayer = ACM_MPEG_LAYER2;
  block.fwHeadMode = ACM_MPEG_STEREO;
  block.fwHeadModeExt = 0x000F;  // any
  block.wHeadEmphasis = 1;       // none
  // MPEG-1 and MPEG-2 audio share the subtype set below, so this flag is what tells them apart in
  // the block.
  block.fwHeadFlags = audio.formatCode == AudioFormatCode::kMpeg1 ? ACM_MPEG_ID_MPEG1 : 0;
  media_type_.subtype = MEDIASUBTYPE_MPEG1Payload;
  media_type_.SetWaveFormat(block);
}

void DShowAudioMediaTypeManager::BuildLayer3Format(const AUDIO_STREAM_DESC& audio) {
  auto block = MpegWaveFormat<MPEGLAYER3WAVEFORMAT>(audio, WAVE_FORMAT_MPEGLAYER3);
  block.wID = MPEGLAYER3_ID_MPEG;
  block.nBlockSize = 1;
  block.nFramesPerBlock = 1;
  media_type_.subtype = kSubtypeMp3;
  media_type_.SetWaveFormat(block);
}

}  // namespace kelto
