/*
 * Tests how the decoder judges and records an input media type. CheckInputMediaType gives a
 * verdict on types built by hand, and for the PCM kinds also a sample rate and a byte rate.
 * RecordInputMediaType fills an InputFormat from a type, and ForgetInputConnection clears part of
 * that record. Recording does not repeat the check: plain PCM is refused by the one and still
 * recorded by the other.
 */
#include "DirectShow/KeltoHDAudioDecoder/input_media_types.h"

#include <gtest/gtest.h>

#include "platform/media_subtypes.h"
#include "platform/media_type.h"

namespace kelto {
namespace {

// No format block is set, so a test that uses this type bare sees what the two GUIDs decide alone.
CMediaType Type(const GUID& major, const GUID& sub) {
  CMediaType type;
  type.majortype = major;
  type.subtype = sub;
  return type;
}

// The whole block is 40 bytes, the 18 of WAVEFORMATEX and the 22 that its last field announces.
// The layer sits in bytes 18 and 19, just behind the part that WAVEFORMATEX covers.
MPEG1WAVEFORMAT MpegFormat(uint16_t layer, uint32_t rate, uint16_t channels) {
  MPEG1WAVEFORMAT mpeg{};
  mpeg.wfx = {WAVE_FORMAT_MPEG, channels, rate, 24000, 1, 0, 22};
  mpeg.fwHeadLayer = layer;
  return mpeg;
}

TEST(InputMediaTypes, AcceptsEveryListedPairAndNoOther) {
  for (const InputTypeEntry& entry : InputMediaTypes()) {
    EXPECT_EQ(CheckInputMediaType(Type(*entry.majortype, *entry.subtype)).verdict,
              TypeVerdict::kAccept);
  }
  EXPECT_EQ(CheckInputMediaType(Type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)).verdict,
            TypeVerdict::kRefuse);
  EXPECT_EQ(CheckInputMediaType(Type(MEDIATYPE_MPEG2_PES, kSubtypeAac)).verdict,
            TypeVerdict::kRefuse);
  // The pair decides, not the subtype alone: Blu-ray LPCM is accepted in PES packets further down.
  EXPECT_EQ(
      CheckInputMediaType(Type(MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_BD_LPCM_AUDIO)).verdict,
      TypeVerdict::kRefuse);
}

TEST(InputMediaTypes, WaveFormatsThatAreRefused) {
  struct Case {
    const char* what;
    CMediaType type;
    TypeVerdict verdict;
  };
  // `bytes` may cut the structure short but must not exceed its size, since that many are read
  // from `block`.
  auto with = [](const GUID& sub, auto block, size_t bytes) {
    CMediaType type = Type(MEDIATYPE_Audio, sub);
    type.formattype = FORMAT_WaveFormatEx;
    type.SetFormat(&block, bytes);
    return type;
  };
  const WAVEFORMATEX ac3 = {kWaveTagAc3, 2, 48000, 24000, 1, 0, 0};
  const WAVEFORMATEX aac = {kWaveTagAac, 2, 48000, 24000, 1, 0, 0};
  const WAVEFORMATEX mp3 = {WAVE_FORMAT_MPEGLAYER3, 2, 48000, 24000, 1, 0, 0};
  using enum TypeVerdict;
  // Layers are bits here: 1, 2 and 4 stand for layers 1, 2 and 3. MP3 and the wrong layers ask for
  // a disconnection too, while a wrong rate or channel count in layer 2 is only refused. In the
  // last case 19 bytes hold half of the layer field, so its 4 does not count and the type passes.
  const Case cases[] = {
      {"AC-3, short block", with(MEDIASUBTYPE_DOLBY_AC3, ac3, 16), kRefuse},
      {"AC-3, whole block", with(MEDIASUBTYPE_DOLBY_AC3, ac3, 18), kAccept},
      {"AAC with its tag", with(kSubtypeAac, aac, 18), kRefuse},
      {"MP3", with(MEDIASUBTYPE_MPEG1Audio, mp3, 18), kRefuseAndDisconnect},
      {"layer 1", with(kSubtypeMpegTag, MpegFormat(1, 48000, 2), 22), kRefuseAndDisconnect},
      {"layer 3", with(kSubtypeMpegTag, MpegFormat(4, 48000, 2), 22), kRefuseAndDisconnect},
      {"layer 2 at 24 kHz", with(kSubtypeMpegTag, MpegFormat(2, 24000, 2), 22), kRefuse},
      {"layer 2, 6 channels", with(kSubtypeMpegTag, MpegFormat(2, 48000, 6), 22), kRefuse},
      {"layer 2", with(kSubtypeMpegTag, MpegFormat(2, 48000, 2), 22), kAccept},
      {"no layer bits", with(kSubtypeMpegTag, MpegFormat(4, 48000, 2), 19), kAccept},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckInputMediaType(c.type).verdict, c.verdict) << c.what;
}

// The PCM kinds take only layouts that their streams can have: sizes worked out from any other
// would not fit the sizes they are kept in.
TEST(InputMediaTypes, PcmKindsOutsideWhatTheirStreamsCarryAreRefused) {
  struct Case {
    const char* what;
    const GUID* subtype;
    WORD channels;
    DWORD rate;
    WORD bits;
    TypeVerdict verdict;
  };
  using enum TypeVerdict;
  const GUID* dvd = &MEDIASUBTYPE_DVD_LPCM_AUDIO;
  const GUID* bd = &MEDIASUBTYPE_BD_LPCM_AUDIO;
  const GUID* lpcm = &MEDIASUBTYPE_LPCM_AUDIO;
  // The first two cases wrap: 16384 channels of 32 bits make a frame of 65536 bytes, which is 0 in
  // 16 bits, and 65536 times 3932160 is 0 in 32 bits. The finished sizes would look harmless, so
  // the fields themselves must be checked.
  for (const Case& c : {
           Case{"16384 channels of 32 bits at 3.9 MHz", dvd, 16384, 3932160, 32, kRefuse},
           Case{"the same as Blu-ray LPCM", bd, 16384, 3932160, 32, kRefuse},
           Case{"7.1 of 24 bits at 192 kHz", bd, 8, 192000, 24, kAccept},
           Case{"nine channels", dvd, 9, 48000, 16, kRefuse},
           Case{"no channels", lpcm, 0, 48000, 16, kRefuse},
           Case{"mono of 20 bits at 44.1 kHz", dvd, 1, 44100, 20, kAccept},
           Case{"32 kHz", lpcm, 2, 32000, 16, kAccept},
           Case{"22.05 kHz", dvd, 2, 22050, 16, kRefuse},
           Case{"384 kHz", bd, 2, 384000, 16, kRefuse},
           Case{"no rate", bd, 2, 0, 16, kRefuse},
           Case{"8 bits", bd, 2, 48000, 8, kRefuse},
           Case{"32 bits", dvd, 2, 48000, 32, kRefuse},
           Case{"no width, which reads as 16", bd, 2, 48000, 0, kAccept},
       }) {
    CMediaType type = Type(MEDIATYPE_MPEG2_PES, *c.subtype);
    // Rounds down: mono of 20 bits gives 20 / 8 = 2 and a width of 0 gives 0. Both cases are
    // accepted with these block sizes.
    const auto align = static_cast<WORD>(c.channels * c.bits / 8);
    type.SetWaveFormat(WAVEFORMATEX{1, c.channels, c.rate, c.rate * align, align, c.bits, 0});
    EXPECT_EQ(CheckInputMediaType(type).verdict, c.verdict) << c.what;
  }
}

TEST(InputMediaTypes, PcmKindsReportTheirByteRate) {
  CMediaType type = Type(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_BD_LPCM_AUDIO);
  type.SetWaveFormat(WAVEFORMATEX{1, 6, 96000, 0, 18, 24, 0});
  EXPECT_EQ(CheckInputMediaType(type).avgBytesPerSec, 24u * 6 * 96000 / 8);
  EXPECT_EQ(CheckInputMediaType(type).sampleRate, 96000u);

  // With no width the byte rate is 192000, not the 1152000 that six channels of 16 bits would
  // give.
  type.SetWaveFormat(WAVEFORMATEX{1, 6, 96000, 0, 18, 0, 0});
  EXPECT_EQ(CheckInputMediaType(type).avgBytesPerSec, 192000u);
}

TEST(InputMediaTypes, RecordsPackagingCodecAndFormat) {
  struct Case {
    GUID major, sub;
    InputPackaging packaging;
    StreamType stream;
    uint32_t reported, substream;
    bool compressed;
  };
  using enum StreamType;
  using enum InputPackaging;
  // With no format block, the expected values follow from the GUIDs. The substream header length
  // hangs on the subtype, not on the stream type: two subtypes record kDvdLpcm, one with 9 bytes
  // and one with 7.
  for (const Case& c : {
           Case{MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_AUDIO, kPes, kMpeg2Audio, 8, 0, true},
           Case{MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_DTS, kDvdPack, kDts, 10, 4, true},
           Case{MEDIATYPE_Audio, MEDIASUBTYPE_MLP_AUDIO, kPlain, kTrueHd, 13, 5, true},
           Case{MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_LPCM_AUDIO, kPes, kDvdLpcm, 2, 9, false},
           Case{MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_LPCM_AUDIO, kPes, kDvdLpcm, 2, 7, false},
           Case{MEDIATYPE_Audio, MEDIASUBTYPE_BD_LPCM_AUDIO, kPlain, kBdLpcm, 3, 0, false},
           Case{MEDIATYPE_Audio, kSubtypeAac, kPlain, kAac, 12, 0, false},
           Case{MEDIATYPE_Audio, MEDIASUBTYPE_PCM, kPlain, kPcm, 1, 0, false},
           Case{MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Payload, kPlain, kMpeg1Audio, 8, 0, true},
       }) {
    InputFormat format;
    RecordInputMediaType(Type(c.major, c.sub), format);
    EXPECT_EQ(format.packaging, c.packaging);
    EXPECT_EQ(format.streamType, c.stream);
    EXPECT_EQ(format.reportedStreamType, c.reported);
    EXPECT_EQ(format.substreamHeaderBytes, c.substream);
    EXPECT_EQ(format.compressed, c.compressed);
  }
}

TEST(InputMediaTypes, MpegWaveFormatNamesTheLayer) {
  CMediaType type = Type(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_AUDIO);
  // Without this block the same GUIDs record kMpeg2Audio and report 8, so the layer field takes
  // precedence over the subtype.
  type.SetWaveFormat(MpegFormat(ACM_MPEG_LAYER2, 48000, 2));
  InputFormat format;
  RecordInputMediaType(type, format);
  EXPECT_EQ(format.streamType, StreamType::kMpegLayer2);
  EXPECT_EQ(format.reportedStreamType, 5u);
  EXPECT_EQ(format.channels, 2u);
  EXPECT_EQ(format.bitsPerSample, 16u);  // stated as 0
}

TEST(InputMediaTypes, DisconnectionKeepsTheLastWaveFormat) {
  CMediaType type = Type(MEDIATYPE_Audio, MEDIASUBTYPE_BD_LPCM_AUDIO);
  WAVEFORMATEXTENSIBLE ext{};
  ext.Format = {WAVE_FORMAT_EXTENSIBLE, 6, 48000, 864000, 18, 24, 22};
  ext.dwChannelMask = 0x60F;
  type.SetWaveFormat(ext);
  InputFormat format;
  RecordInputMediaType(type, format);
  EXPECT_EQ(format.channelMask, 0x60Fu);

  ForgetInputConnection(format);
  EXPECT_EQ(format.streamType, StreamType::kUnknown);
  EXPECT_EQ(format.subtype, GUID_NULL);
  EXPECT_EQ(format.channels, 6u);
  EXPECT_EQ(format.sampleRate, 48000u);
  EXPECT_EQ(format.avgBytesPerSec, 864000u);

  // A type without a format block leaves the old channel count standing but resets the mask, so
  // the former connection's speakers are not carried over to the new stream.
  RecordInputMediaType(Type(MEDIATYPE_Audio, MEDIASUBTYPE_BD_LPCM_AUDIO), format);
  EXPECT_EQ(format.channelMask, 0u);
  EXPECT_EQ(format.channels, 6u);
}

}  // namespace
}  // namespace kelto
