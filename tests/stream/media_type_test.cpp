// The media types that announce a stream's format, by format code.
#include <gtest/gtest.h>

#include "platform/media_subtypes.h"
#include "stream/audio_au_assembler.h"
#include "stream/media_type_manager.h"

namespace kelto {
namespace {

// Empty when the manager refuses the code. The optional holds a media type of its own, which
// outlives the local manager.
std::optional<CMediaType> Build(AudioFormatCode code, const AudioFormatRecord& format) {
  DShowAudioMediaTypeManager manager;
  if (!manager.BuildMediaType(AUDIO_STREAM_DESC(code, format))) return std::nullopt;
  return manager.MediaType();
}

// Runs each format through the manager and reads the wave format back out of the media type. A
// channel mask calls for the extensible layout with tag 0xFFFE; without one, a plain WAVEFORMATEX
// with tag 0 is expected, whatever the channel count.
TEST(MediaTypes, GenericWaveFormatsAreExtensibleWhenTheyHaveAMask) {
  struct Case {
    AudioFormatCode code;
    AudioFormatRecord format;
    const GUID* subtype;
    uint16_t tag, block_align;
    // `format_bytes` is the size of the whole format block: 18 for WAVEFORMATEX, 40 for
    // WAVEFORMATEXTENSIBLE.
    uint32_t bytes_per_second, format_bytes;
  };
  // The byte rate comes from the exact bits per second, not from the block. Six channels of 16
  // bits make 12 bytes, times 48000 is 576000; mono at 20 bits has a 5-byte block for two samples,
  // yet 48000 * 20 / 8 = 120000, half of 5 * 48000.
  const Case cases[] = {
      {AudioFormatCode::kDts, {6, 48000, 16, 0, 0x3F}, &MEDIASUBTYPE_DTS, 0xFFFE, 12, 576000, 40},
      {AudioFormatCode::kDts, {6, 48000, 16, 0, 0}, &MEDIASUBTYPE_DTS, 0, 12, 576000, 18},
      {AudioFormatCode::kDvdLpcm,
       {2, 48000, 20, 0, 0x3},
       &MEDIASUBTYPE_DVD_LPCM_AUDIO,
       0xFFFE,
       5,
       240000,
       40},
      // A frame of 2.5 bytes: the block is the 5-byte group of two samples.
      {AudioFormatCode::kDvdLpcm,
       {1, 48000, 20, 0, 0},
       &MEDIASUBTYPE_DVD_LPCM_AUDIO,
       0,
       5,
       120000,
       18},
      {AudioFormatCode::kDvdLpcm,
       {3, 48000, 20, 0, 0x7},
       &MEDIASUBTYPE_DVD_LPCM_AUDIO,
       0xFFFE,
       15,
       360000,
       40},
      {AudioFormatCode::kTrueHd,
       {8, 96000, 24, 0, 0x63F},
       &MEDIASUBTYPE_MLP_AUDIO,
       0xFFFE,
       24,
       2304000,
       40},
      {AudioFormatCode::kBluRayLpcm,
       {2, 48000, 16, 0, 0},
       &MEDIASUBTYPE_BD_LPCM_AUDIO,
       0,
       4,
       192000,
       18},
  };
  for (const Case& c : cases) {
    const std::optional<CMediaType> type = Build(c.code, c.format);
    ASSERT_TRUE(type) << static_cast<int>(c.code);
    EXPECT_TRUE(type->majortype == MEDIATYPE_Audio);
    EXPECT_TRUE(type->subtype == *c.subtype) << static_cast<int>(c.code);
    EXPECT_FALSE(type->bFixedSizeSamples);
    EXPECT_TRUE(type->bTemporalCompression);
    EXPECT_EQ(type->cbFormat, c.format_bytes);
    const auto wave = ReadWaveFormat(*type);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->wFormatTag, c.tag);
    EXPECT_EQ(wave->nChannels, c.format.channels);
    EXPECT_EQ(wave->nSamplesPerSec, c.format.sampleRate);
    EXPECT_EQ(wave->wBitsPerSample, c.format.bitsPerSample);
    EXPECT_EQ(wave->nBlockAlign, c.block_align);
    EXPECT_EQ(wave->nAvgBytesPerSec, c.bytes_per_second);
    // Only the extensible cases have the longer structure to read; the others end after the 18
    // bytes already checked.
    if (c.tag == 0xFFFE) {
      const auto extensible = ReadWaveFormat<WAVEFORMATEXTENSIBLE>(*type);
      ASSERT_TRUE(extensible);
      // The bytes beyond WAVEFORMATEX: 40 - 18 = 22.
      EXPECT_EQ(extensible->Format.cbSize, 22);
      EXPECT_EQ(extensible->Samples.wValidBitsPerSample, c.format.bitsPerSample);
      EXPECT_EQ(extensible->dwChannelMask, c.format.channelMask);
      // The sub-format is PCM even for DTS and TrueHD, so the media type's subtype alone tells
      // these formats apart.
      EXPECT_TRUE(extensible->SubFormat == MEDIASUBTYPE_PCM);
    }
  }
}

// A description no stream has, 16384 channels of 32 bits at 3.9 MHz: the block and the byte rate
// pass their fields, and say the most the fields hold rather than what they wrap round to.
TEST(MediaTypes, SizesPastTheirFieldsSayTheMostTheyHold) {
  // One frame is 16384 * 32 / 8 = 65536 bytes, one more than 16 bits hold, and the byte rate is
  // 65536 times 3932160. Both would wrap round to exactly 0, so a missing clamp shows at once.
  const std::optional<CMediaType> type =
      Build(AudioFormatCode::kDvdLpcm, {16384, 3932160, 32, 0, 0});
  ASSERT_TRUE(type);
  const auto wave = ReadWaveFormat(*type);
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->nBlockAlign, 0xFFFF);
  EXPECT_EQ(wave->nAvgBytesPerSec, 0xFFFFFFFFu);
}

// Checks the formats whose blocks have a layout of their own, then the codes that must be refused.
// `stereo` serves both parts: the MPEG codes accept it, so a refusal further down is due to the
// code and not to the record.
TEST(MediaTypes, MpegAndAc3BlocksAndCodesWithoutOne) {
  const AudioFormatRecord stereo{2, 48000, 16, 1152, 0x3};
  const std::optional<CMediaType> mpeg = Build(AudioFormatCode::kMpeg1, stereo);
  ASSERT_TRUE(mpeg);
  const auto block = ReadWaveFormat<MPEG1WAVEFORMAT>(*mpeg);
  ASSERT_TRUE(block);
  // MPEG1WAVEFORMAT is the 18 bytes of WAVEFORMATEX and 22 more, which cbSize repeats.
  EXPECT_EQ(mpeg->cbFormat, 40u);
  EXPECT_EQ(block->wfx.wFormatTag, 0x0050);
  EXPECT_EQ(block->wfx.cbSize, 22);
  EXPECT_EQ(block->wfx.nBlockAlign, 1);
  EXPECT_EQ(block->wfx.nAvgBytesPerSec, 0u);
  EXPECT_EQ(block->fwHeadLayer, 2);
  EXPECT_EQ(block->fwHeadMode, 1);
  EXPECT_EQ(block->fwHeadModeExt, 0x000F);
  EXPECT_EQ(block->wHeadEmphasis, 1);
  EXPECT_EQ(block->fwHeadFlags, 16);
  EXPECT_EQ(block->dwHeadBitrate, 0u);
  // MPEG-1 and MPEG-2 audio are told apart here by the header flags: 16 marks MPEG-1, and MPEG-2
  // leaves them 0.
  EXPECT_EQ(ReadWaveFormat<MPEG1WAVEFORMAT>(*Build(AudioFormatCode::kMpeg2, stereo))->fwHeadFlags,
            0);

  const std::optional<CMediaType> layer3 = Build(AudioFormatCode::kMpegLayer3, stereo);
  ASSERT_TRUE(layer3);
  // 18 bytes and the 12 of the Layer III extension.
  EXPECT_EQ(layer3->cbFormat, 30u);
  EXPECT_EQ(ReadWaveFormat(*layer3)->cbSize, 12);

  const std::optional<CMediaType> ac3 = Build(AudioFormatCode::kAc3, {6, 48000, 16, 1536, 0x3F});
  ASSERT_TRUE(ac3);
  EXPECT_TRUE(ac3->subtype == MEDIASUBTYPE_DOLBY_AC3);
  // 18 bytes and 5 more. Unlike the generic formats above, AC-3 states no block size, so
  // nBlockAlign stays 0.
  EXPECT_EQ(ac3->cbFormat, 23u);
  EXPECT_EQ(ReadWaveFormat(*ac3)->nChannels, 6);
  EXPECT_EQ(ReadWaveFormat(*ac3)->nBlockAlign, 0);

  // The media type manager and the assembler's BuildMediaProps must agree on refusing these codes;
  // one that gains a format has to leave this list.
  for (const uint32_t code : {0u, 10u, 12u, 21u, 24u}) {
    EXPECT_FALSE(Build(AudioFormatCode(code), stereo)) << code;
    EXPECT_FALSE(AudioAUAssembler::BuildMediaProps({AudioFormatCode(code), stereo})) << code;
  }
}

}  // namespace
}  // namespace kelto
