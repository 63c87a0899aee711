/*
 * Translates between the filter's audio formats and DirectShow media types, and works out buffer
 * sizes for the output pin. BuildFormatList gives the candidates and BuildOutputMediaType turns
 * each into a media type. Once a type is agreed, RecordOutputMediaType writes its facts to a
 * NegotiatedOutput, which DecideOutputBuffers then reads and completes with the frames a buffer
 * holds. Recording must therefore come before the buffers are decided. The functions keep no state
 * of their own.
 */
#include "DirectShow/KeltoHDAudioDecoder/output_formats.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "platform/media_subtypes.h"
#include "postproc/post_processor_factory.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

// WAVEFORMATEX takes 18 bytes and WAVEFORMATEXTENSIBLE 40; the 22 between them are what cbSize
// states.
constexpr uint32_t kMinWaveFormatBytes = 18;
constexpr uint32_t kExtensibleBytes = 40;
constexpr uint16_t kExtensibleExtraBytes = 22;
constexpr uint32_t kVariableSizeBufferBytes = 4096;
constexpr uint32_t kPlainMaxChannels = 2;
constexpr uint32_t kPlainMaxBits = 16;
constexpr uint32_t kPlainMaxRate = 48000;
// No output carries wider samples or a faster rate. A compressed stream's media type may claim
// anything before its first frame is read, and the format list stays within these whatever it
// claims.
constexpr uint32_t kWidestOutputBits = 32;
constexpr uint32_t kFastestOutputRate = 768000;

// The layout the pin announces for a bare channel count. Unlike DefaultChannelMask, mono is the
// front centre and seven channels are 5.1 with a back centre, as players set up their speakers.
uint32_t AnnouncedChannelMask(uint32_t channels) {
  // Indexed by the channel count, so entry 0 stands for no channels and has no speakers.
  static constexpr std::array<uint32_t, 9> kMasks = {0,          kLayoutMono, kLayoutStereo,
                                                     kLayout3_0, kLayoutQuad, kLayout5_0,
                                                     kLayout5_1, kLayout6_1,  kLayout7_1Wide};
  return channels < kMasks.size() ? kMasks[channels] : DefaultChannelMask(channels);
}

constexpr uint32_t ContainerBits(uint32_t bits) { return BytesPerSample(bits) * 8; }

}  // namespace

uint32_t OutputBlockFrames(uint32_t source_frames, uint32_t source_rate, uint32_t output_rate) {
  if (source_rate == 0) return source_frames;
  // Rounded up, so that a partial frame still has room. The product is taken in 64 bits because
  // frames times rate can exceed 32.
  return static_cast<uint32_t>((uint64_t{source_frames} * output_rate + source_rate - 1) /
                               source_rate);
}

CMediaType BuildOutputMediaType(const OutputTypeSpec& wanted, uint32_t* mask_in_force) {
  CMediaType type;
  type.majortype = MEDIATYPE_Audio;
  type.subtype = wanted.spdif ? kSubtypeSpdif : MEDIASUBTYPE_PCM;
  type.bTemporalCompression = FALSE;

  uint32_t channels = wanted.channels, bits = wanted.bitsPerSample, rate = wanted.sampleRate;
  uint32_t mask = wanted.channelMask;
  // The short format has no place for a channel mask or for valid bits, so a wider, faster or
  // differently laid out format needs the extensible one. Stereo at 24 bits, for example, is
  // extensible although it has two channels.
  const bool plain = wanted.spdif || (channels <= kPlainMaxChannels && bits <= kPlainMaxBits &&
                                      mask <= kLayoutStereo && rate <= kPlainMaxRate);
  WAVEFORMATEXTENSIBLE wave{};
  if (wanted.spdif) {
    // S/PDIF replaces whatever was requested with the fixed carrier format.
    channels = 2, bits = 16, rate = 48000;
    wave.Format.wFormatTag = kWaveTagSpdif;
  } else if (plain) {
    wave.Format.wFormatTag = 1;  // WAVE_FORMAT_PCM
  } else {
    if (mask == 0) mask = AnnouncedChannelMask(channels);
    wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wave.Format.cbSize = kExtensibleExtraBytes;
    wave.Samples.wValidBitsPerSample = static_cast<WORD>(bits);
    wave.dwChannelMask = mask;
    wave.SubFormat = MEDIASUBTYPE_PCM;  // KSDATAFORMAT_SUBTYPE_PCM is the same GUID
    // Widened after wValidBitsPerSample has taken the true width: from here on `bits` is the
    // container's size, which the block alignment needs.
    bits = ContainerBits(bits);
  }
  if (mask_in_force) {
    *mask_in_force = ChannelMaskBitCount(mask) == channels ? mask : DefaultChannelMask(channels);
  }

  wave.Format.nChannels = static_cast<WORD>(channels);
  wave.Format.wBitsPerSample = static_cast<WORD>(bits);
  // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes a frame, and at 48000 Hz 192000 bytes a second.
  wave.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wave.Format.nSamplesPerSec = rate;
  wave.Format.nAvgBytesPerSec = wave.Format.nBlockAlign * rate;
  type.formattype = FORMAT_WaveFormatEx;
  // The plain format hands over just the leading WAVEFORMATEX of the larger structure.
  type.SetFormat(&wave, plain ? kMinWaveFormatBytes : kExtensibleBytes);

  type.lSampleSize =
      wanted.spdif ? kSpdifBufferBytes : wanted.blockFrames * wave.Format.nBlockAlign;
  // A blockFrames of 0 gives size 0, which marks the samples as variable-size.
  type.bFixedSizeSamples = type.lSampleSize != 0;
  return type;
}

bool CheckOutputFormat(const WAVEFORMATEX& wave, uint32_t channels, uint32_t bits, uint32_t rate) {
  if (wave.wFormatTag != 1 && wave.wFormatTag != WAVE_FORMAT_EXTENSIBLE) return false;
  // An extensible format states its container in wBitsPerSample, so it is compared with the
  // container of the permitted width.
  const uint32_t bits_limit =
      wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? ContainerBits(bits) : bits;
  return wave.nChannels <= channels && wave.wBitsPerSample <= bits_limit &&
         wave.nSamplesPerSec <= rate;
}

void RecordOutputMediaType(const AM_MEDIA_TYPE& type, uint32_t max_channels,
                           NegotiatedOutput& out) {
  // Defaults for a type without a readable wave format; its sample rate and byte rate stay as
  // recorded before.
  out.channels = 2;
  out.bitsPerSample = 16;
  const auto wave = ReadWaveFormat(type, kMinWaveFormatBytes);
  if (wave) {
    out.sampleRate = wave->nSamplesPerSec;
    out.avgBytesPerSec = wave->nAvgBytesPerSec;
    out.bitsPerSample = wave->wBitsPerSample ? wave->wBitsPerSample : 16;
    out.channels = wave->nChannels ? wave->nChannels : 2;
    // Uses the type's own channels and container bits, so it must precede the cap and the valid
    // bits below. A sample of 5016 bytes in 16-bit stereo gives 5016 / 2 * 8 / 16 = 1254 frames.
    out.samplesPerBuffer =
        type.bFixedSizeSamples ? type.lSampleSize / out.channels * 8 / out.bitsPerSample : 0;
  }
  if (max_channels < out.channels) {
    // The byte rate shrinks with the channels: 576000 for six becomes 192000 for two. It must be
    // scaled before out.channels is overwritten.
    out.avgBytesPerSec =
        static_cast<uint32_t>(uint64_t{out.avgBytesPerSec} * max_channels / out.channels);
    out.channels = max_channels;
  }
  const auto ext = ReadWaveFormat<WAVEFORMATEXTENSIBLE>(type, kExtensibleBytes);
  if (wave && wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE && ext) {
    out.bitsPerSample = ext->Samples.wValidBitsPerSample;
    out.channelMask = ext->dwChannelMask;
  } else {
    out.channelMask = DefaultChannelMask(out.channels);
  }
}

OutputBuffers DecideOutputBuffers(const AM_MEDIA_TYPE& type, uint32_t block_bytes,
                                  NegotiatedOutput& out) {
  OutputBuffers buffers;
  const uint32_t frame_bytes =
      std::max<uint32_t>(1, out.channels * ContainerBits(out.bitsPerSample) / 8);
  buffers.align = frame_bytes;
  if (type.subtype == kSubtypeSpdif) {
    buffers.bytes = kSpdifBufferBytes;
  } else {
    buffers.bytes =
        type.bFixedSizeSamples && type.lSampleSize ? type.lSampleSize : kVariableSizeBufferBytes;
    buffers.bytes = std::max(buffers.bytes, block_bytes);
  }
  // Rounded up to whole frames: 4096 bytes with 12-byte frames become 342 * 12 = 4104.
  buffers.bytes = (buffers.bytes + frame_bytes - 1) / frame_bytes * frame_bytes;
  out.samplesPerBuffer = buffers.bytes / frame_bytes;
  // About one second of audio, within the bounds. At 576000 bytes a second, buffers of 4104 would
  // give 140, which is cut to 64.
  buffers.count = std::clamp<uint32_t>(out.avgBytesPerSec / buffers.bytes, 1, kMaxOutputBuffers);
  return buffers;
}

std::vector<AudioFormatRecord> BuildFormatList(const AudioFormatRecord& requested,
                                               const OutputLimits& limits) {
  auto within = [&](const AudioFormatRecord& format) {
    return format.channels <= limits.maxChannels &&
           format.bitsPerSample <= std::min(limits.maxBitsPerSample, kWidestOutputBits) &&
           format.sampleRate <= std::min(limits.maxSampleRate, kFastestOutputRate);
  };
  // The remix's alternatives are counted down from a request within the bounds, so that a request
  // no stream makes does not make them without end.
  AudioFormatRecord bounded = requested;
  bounded.bitsPerSample = std::min(bounded.bitsPerSample, kWidestOutputBits);
  bounded.sampleRate = std::min(bounded.sampleRate, kFastestOutputRate);
  std::vector<AudioFormatRecord> candidates;
  EnumeratePostProcessorFormats(PostProcKind::kRemix, bounded, candidates);
  std::vector<AudioFormatRecord> list;
  // The request is tested as it came, not in its bounded form, so one beyond the limits is left
  // out and not offered in altered form.
  if (within(requested)) list.push_back(requested);
  std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(list), within);
  return list;
}

}  // namespace kelto
