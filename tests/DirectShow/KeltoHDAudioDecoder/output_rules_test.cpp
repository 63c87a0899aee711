/*
 * Checks the rules that turn the user's settings, the connected input and the format detected in
 * the stream into an output format. OutputRuleInputs bundles these with the chain's channel limit,
 * and separate functions choose channels, rate, width and speaker mask from it. The mask is chosen
 * for a given channel count, so the channels come first. S/PDIF pass-through cuts across these
 * rules, and OutputFormatChanged compares the result with what the pin carries.
 */
#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"

#include <gtest/gtest.h>

#include "support/channel_mask.h"

namespace kelto {
namespace {

InputFormat Input(StreamType stream, uint32_t channels, uint32_t rate, uint32_t bits,
                  uint32_t mask = 0) {
  InputFormat input;
  input.streamType = stream;
  input.channels = channels;
  input.sampleRate = rate;
  input.bitsPerSample = bits;
  input.channelMask = mask;
  return input;
}

// The fourth field is the frame length, fixed here because the rules under test are not asked
// about it.
AudioFormatRecord Detected(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t mask) {
  return {channels, rate, bits, 1536, mask};
}

TEST(OutputRules, ChannelsFollowLayoutAndUpmixSettings) {
  struct Case {
    const char* what;
    uint32_t output_setting;
    bool dpl2;
    uint32_t dvs;
    StreamType stream;
    uint32_t detected_channels;
    uint32_t expected;
  };
  using enum StreamType;
  // The detected count decides, while the connection says 2 channels throughout. Matrix up-mix
  // widens AC-3 stereo to 6 only when the layout has room, and virtual speakers turn mono into a
  // pair. The last two cases share a layout: AC-3 passes through as a two-channel burst, but MPEG
  // is decoded and keeps its 6 channels.
  for (const Case& c : {
           Case{"AC-3 2.0, matrix up-mix, 5.1", kOutput5_1, true, 0, kAc3, 2, 6},
           Case{"AC-3 2.0, matrix up-mix, stereo", kOutputStereo, true, 0, kAc3, 2, 2},
           Case{"DTS 2.0, matrix up-mix is AC-3 only", kOutput5_1, true, 0, kDts, 2, 2},
           Case{"AC-3 mono, virtual speakers", kOutput5_1, false, 1, kAc3, 1, 2},
           Case{"5.1 to quad", kOutputQuad, false, 0, kTrueHd, 6, 4},
           Case{"7.1 capped at the chain's 6", kOutput7_1, false, 0, kTrueHd, 8, 6},
           Case{"S/PDIF layout, no pass-through for MPEG", kOutputSpdif, false, 0, kMpeg1Audio, 6,
                6},
           Case{"S/PDIF pass-through", kOutputSpdif, false, 0, kAc3, 6, 2},
       }) {
    FilterSettings settings;
    settings.OutputSetting = c.output_setting;
    settings.DPL2 = c.dpl2;
    settings.DVS = c.dvs;
    const InputFormat input = Input(c.stream, 2, 48000, 16);
    const OutputRuleInputs in{settings, input, Detected(c.detected_channels, 48000, 16, 0), 6};
    EXPECT_EQ(ChooseOutputChannels(in), c.expected) << c.what;
  }
}

TEST(OutputRules, ChannelsBeforeDetectionAreTheInputsUncapped) {
  FilterSettings settings;
  settings.OutputSetting = kOutput7_1;
  const InputFormat input = Input(StreamType::kBdLpcm, 8, 48000, 24);
  // Until a frame has been read the limit of 2 is not applied, and the connection's 8 channels
  // come back.
  EXPECT_EQ(ChooseOutputChannels({settings, input, std::nullopt, 2}), 8u);
}

TEST(OutputRules, RateAndBits) {
  struct Case {
    const char* what;
    StreamType stream;
    uint32_t input_rate, detected_rate, bits;
    bool uprate, to16;
    uint32_t dvs;
    uint32_t rate, expected_bits;
  };
  using enum StreamType;
  // Rate and width come from the detected format, with the connection's width held at 16.
  // Up-rating tests the connection's 44.1 kHz instead, so a stream found to be 32 kHz behind a 48
  // kHz connection stays at 32 kHz. Virtual speakers force 48 kHz and 16 bits. The conversion to
  // 16 bits touches 24-bit audio only.
  for (const Case& c : {
           Case{"as detected", kTrueHd, 48000, 96000, 24, false, false, 0, 96000, 24},
           Case{"uprate from the input's 44.1 kHz", kMpeg1Audio, 44100, 44100, 16, true, false, 0,
                48000, 16},
           Case{"uprate looks at the connection only", kMpeg1Audio, 48000, 32000, 16, true, false,
                0, 32000, 16},
           Case{"virtual speakers at 96 kHz", kAc3, 96000, 96000, 24, false, false, 1, 48000, 16},
           Case{"24 to 16 bits", kDts, 48000, 48000, 24, false, true, 0, 48000, 16},
           Case{"20 bits stay", kBdLpcm, 48000, 48000, 20, false, true, 0, 48000, 20},
           Case{"DVD LPCM decodes 20 bits to 16", kDvdLpcm, 48000, 48000, 20, false, false, 0,
                48000, 16},
       }) {
    FilterSettings settings;
    settings.UprateTo48K = c.uprate;
    settings.Convt24to16 = c.to16;
    settings.DVS = c.dvs;
    const InputFormat input = Input(c.stream, 2, c.input_rate, 16);
    const OutputRuleInputs in{settings, input, Detected(2, c.detected_rate, c.bits, 3), 8};
    EXPECT_EQ(ChooseOutputSampleRate(in), c.rate) << c.what;
    EXPECT_EQ(ChooseOutputBitsPerSample(in), c.expected_bits) << c.what;
  }
}

TEST(OutputRules, PassThroughNeedsTheLayoutAndTheFormatsBit) {
  FilterSettings settings;
  settings.OutputSetting = kOutputSpdif;
  settings.SPDIFMode = kSpdifDts;
  // The layout alone is not enough: each format needs its own bit in SPDIFMode, and just the DTS
  // bit is set.
  EXPECT_TRUE(IsSPDIFPassThrough(settings, StreamType::kDts));
  EXPECT_FALSE(IsSPDIFPassThrough(settings, StreamType::kAc3));
  EXPECT_FALSE(IsSPDIFPassThrough(settings, StreamType::kTrueHd));
  settings.OutputSetting = kOutput5_1;
  EXPECT_FALSE(IsSPDIFPassThrough(settings, StreamType::kDts));

  const InputFormat input = Input(StreamType::kDts, 6, 96000, 24);
  settings.OutputSetting = kOutputSpdif;
  const OutputRuleInputs in{settings, input, Detected(6, 96000, 24, kLayout5_1), 2};
  // A burst has its own format, so the stream's 96 kHz and 24 bits play no part.
  EXPECT_EQ(ChooseOutputSampleRate(in), 48000u);
  EXPECT_EQ(ChooseOutputBitsPerSample(in), 16u);
}

// Every mask names as many speakers as there are channels, and only speakers that the layout has
// room for when it has enough of them.
TEST(OutputRules, MaskFitsTheLayout) {
  struct Case {
    uint32_t output_setting, detected_mask, channels, cap, expected;
  };
  // In the first case 0x17 is the front three plus the back left: 5.1 has no back centre, and the
  // next free bit would have been the LFE. Quad gets the default mask because the four channels
  // are a down-mix of six. Stereo cannot seat four channels, so the stream's own mask is kept.
  for (const Case& c : {
           Case{kOutput5_1, kLayout3_1, 4, 8, 0x17},  // back centre to a back speaker, not LFE
           Case{kOutput7_1Wide, kLayout7_1, 8, 8, 0xFF},
           Case{kOutputQuad, kLayout5_1, 4, 8, DefaultChannelMask(4)},  // down-mixed
           Case{kOutput7_1, kLayout7_1Wide, 8, 8, kLayout7_1},
           Case{kOutputStereo, kLayout3_1, 4, 8, kLayout3_1},  // no room: the stream's own
       }) {
    FilterSettings settings;
    settings.OutputSetting = c.output_setting;
    const InputFormat input = Input(StreamType::kAc3, 2, 48000, 16, 0x3);
    const uint32_t detected_channels = ChannelMaskBitCount(c.detected_mask);
    const OutputRuleInputs in{settings, input,
                              Detected(detected_channels, 48000, 16, c.detected_mask), c.cap};
    const uint32_t mask = ChooseOutputChannelMask(in, c.channels);
    EXPECT_EQ(mask, c.expected) << std::hex << c.detected_mask;
    EXPECT_EQ(ChannelMaskBitCount(mask), c.channels);
  }
  FilterSettings settings;
  const InputFormat input = Input(StreamType::kAc3, 2, 48000, 16, 0x3);
  // Without a detected format the connection's mask is returned as it is, even though it names two
  // speakers for six channels.
  EXPECT_EQ(ChooseOutputChannelMask({settings, input, std::nullopt, 8}, 6), 0x3u);
}

// A centre speaker that the layout lacks is folded into a pair of speakers, its left and its
// right, and the layout names only the speakers that play something.
TEST(OutputRules, CentreSpeakersFoldIntoBothSides) {
  constexpr uint32_t kMonoLfe = kSpeakerFrontCentre | kSpeakerLfe;
  constexpr uint32_t k3_0Back = kLayoutStereo | kSpeakerBackCentre;
  constexpr uint32_t kHexagonal = kLayout5_0 | kSpeakerBackCentre;
  struct Case {
    const char* what;
    uint32_t output_setting, detected_mask, cap, channels, mask;
  };
  // The limit is weighed along with the layout. 2/1 into 5.1 would need four channels for a back
  // pair; with a limit of 3 the back centre goes to the fronts and two channels remain. 3/1 into
  // 5.1 would need five; with a limit of 4 the front centre is folded as well, which leaves quad.
  // In 3.0 to quad the back pair would be silent, so it is not named.
  for (const Case& c : {
           Case{"3.0 to quad: centre into the front pair", kOutputQuad, kLayout3_0, 8, 2,
                kLayoutStereo},
           Case{"3/1 to quad", kOutputQuad, kLayout3_1, 8, 4, kLayoutQuad},
           Case{"3/1 to 5.1: back centre into the back pair", kOutput5_1, kLayout3_1, 8, 5,
                kLayout5_0},
           Case{"2/1 to 4.1", kOutput4_1, k3_0Back, 8, 4, kLayoutQuad},
           Case{"2/1 to 5.1 in three channels: back centre into the fronts", kOutput5_1, k3_0Back,
                3, 2, kLayoutStereo},
           Case{"3/1 to 5.1 in four channels", kOutput5_1, kLayout3_1, 4, 4, kLayoutQuad},
           Case{"hexagonal to 7.1 wide", kOutput7_1Wide, kHexagonal, 8, 5, kLayout5_0},
           Case{"3/1 to 2.1: no centre in the 2.1 layout", kOutput2_1, kLayout3_1, 8, 2,
                kLayoutStereo},
           Case{"mono and LFE to 2.1", kOutput2_1, kMonoLfe, 8, 3, kLayoutStereo | kSpeakerLfe},
           Case{"5.1 to 3/1", kOutputSurround, kLayout5_1, 6, 4, kLayout3_1},
           Case{"5.1 to 3/1 with LFE", kOutputSurroundLfe, kLayout5_1, 6, 5,
                kLayout3_1 | kSpeakerLfe},
           Case{"5.1 to 2.1", kOutput2_1, kLayout5_1, 6, 3, kLayoutStereo | kSpeakerLfe},
           // The chain's limit follows the layout, and the LFE is kept all the same.
           Case{"5.1 to 4.1 in five channels", kOutput4_1, kLayout5_1, 5, 5,
                kLayoutQuad | kSpeakerLfe},
           // The stand-ins serve where no centre is out of place.
           Case{"5.1 with sides to 5.1", kOutput5_1, 0x60F, 8, 6, kLayout5_1},
           Case{"7.1 wide to 7.1", kOutput7_1, kLayout7_1Wide, 8, 8, kLayout7_1},
       }) {
    FilterSettings settings;
    settings.OutputSetting = c.output_setting;
    const InputFormat input = Input(StreamType::kAac, 2, 48000, 16, 0x3);
    const uint32_t count = ChannelMaskBitCount(c.detected_mask);
    const OutputRuleInputs in{settings, input, Detected(count, 48000, 16, c.detected_mask), c.cap};
    // The count is handed on to the mask rule, so the two must reach the same folding or the mask
    // would not match the channels.
    const uint32_t channels = ChooseOutputChannels(in);
    EXPECT_EQ(channels, c.channels) << c.what;
    EXPECT_EQ(ChooseOutputChannelMask(in, channels), c.mask) << c.what;
  }
}

TEST(OutputRules, SpeakerConfigurations) {
  struct Case {
    uint32_t config, setting;
  };
  // Only the low byte selects the layout: 0x0603 is read as 3, quad. A value such as 0xFF falls
  // back to stereo.
  for (const Case& c : {Case{0, kOutputSpdif}, Case{1, kOutputHeadphones}, Case{2, kOutputStereo},
                        Case{0x0603, kOutputQuad}, Case{5, kOutputSurround}, Case{6, kOutput5_1},
                        Case{7, kOutput7_1Wide}, Case{8, kOutput7_1}, Case{9, kOutputStereo},
                        Case{0xFF, kOutputStereo}}) {
    EXPECT_EQ(SpeakerConfigToOutputSetting(c.config), c.setting) << std::hex << c.config;
  }
}

TEST(OutputRules, LayoutTablesAndCaps) {
  FilterSettings settings;
  settings.OutputSetting = kOutputHeadphones;
  EXPECT_EQ(CapChannels(settings, 8), 2u);
  settings.HeadphoneMode = kHeadphoneExternal;
  // Headphones take 2 channels, but the external mode lets 6 through.
  EXPECT_EQ(CapChannels(settings, 8), 6u);
  settings.OutputSetting = 40;  // out of range: taken as 5.1
  EXPECT_EQ(CapChannels(settings, 8), 6u);
  EXPECT_EQ(OutputSettingChannelMask(40), kLayout5_1);
  EXPECT_EQ(OutputSettingMaxChannels(kOutput6_1), 7u);
}

TEST(OutputRules, FormatChangeIsSeenInAnyField) {
  FilterSettings settings;
  const AudioFormatRecord chain{6, 48000, 24, 0, kLayout5_1};
  EXPECT_FALSE(OutputFormatChanged(settings, StreamType::kAc3, {chain}, chain));
  // Each pin format differs from the chain's in one field. The last has the same number of
  // speakers in other places, so comparing channel counts would miss it.
  for (AudioFormatRecord pin : {AudioFormatRecord{2, 48000, 24, 0, kLayout5_1},
                                AudioFormatRecord{6, 44100, 24, 0, kLayout5_1},
                                AudioFormatRecord{6, 48000, 16, 0, kLayout5_1},
                                AudioFormatRecord{6, 48000, 24, 0, 0x60F}}) {
    EXPECT_TRUE(OutputFormatChanged(settings, StreamType::kAc3, {pin}, chain));
  }
  settings.OutputSetting = kOutputSpdif;
  const AudioFormatRecord burst{2, 48000, 16, 0, 3};
  // The flag beside the format tells whether the pin already carries S/PDIF. If not, the pin must
  // change although its format suits a burst. If so, the chain's 6 channels and 24 bits no longer
  // matter, because the stream passes through undecoded.
  EXPECT_TRUE(OutputFormatChanged(settings, StreamType::kAc3, {burst, false}, chain));
  EXPECT_FALSE(OutputFormatChanged(settings, StreamType::kAc3, {burst, true}, chain));
}

}  // namespace
}  // namespace kelto
