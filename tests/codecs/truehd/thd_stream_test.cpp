// Every presentation of every real TrueHD and MLP stream, decoded through the framing and the
// decoder, against ffmpeg's decode of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "codecs/truehd/thd_decoder.h"
#include "tests/codecs/truehd/thd_fixtures.h"

namespace kelto::testing {
namespace {

// One test case: a file, the channel count asked of the decoder, and what it takes to get ffmpeg's
// PCM of the same presentation and bring it into line with ours.
struct Presentation {
  const char* file;
  uint32_t channels;
  const char* downmix;  // ffmpeg's name for the presentation; empty for the whole stream
  bool swapRearPairs;   // ffmpeg puts the last two channel pairs the other way round
  // Our output may then run past ffmpeg's, and only the length that ffmpeg gave is compared.
  bool referenceDropsLastAU;
};

// A file is listed once for each channel count, because NameOf builds the test name from those two
// alone. swapRearPairs belongs only on 8-channel rows, since SwapRearPairs steps in 24-byte
// frames.
constexpr Presentation kPresentations[] = {
    {"truehd/truehdd_stereo_48k.thd", 2, "", false, false},
    {"truehd/truehdd_atmos_bed.thd", 8, "", false, false},
    {"truehd/truehdd_atmos_bed.thd", 6, "5.1(side)", false, false},
    {"truehd/truehdd_atmos_bed.thd", 2, "stereo", false, false},
    {"truehd/truehdd_8ch_192k.thd", 8, "", false, false},
    {"truehd/truehdd_8ch_192k.thd", 6, "5.1(side)", false, false},
    {"truehd/truehdd_8ch_192k.thd", 2, "stereo", false, false},
    {"truehd/androidx_71_48k.thd", 8, "", true, false},
    {"truehd/androidx_71_48k.thd", 6, "5.1(side)", false, false},
    {"truehd/androidx_71_48k.thd", 2, "stereo", false, false},
    {"truehd/channel_id_71_96k.thd", 8, "", true, false},
    {"truehd/channel_id_71_96k.thd", 6, "5.1(side)", false, false},
    {"truehd/channel_id_71_96k.thd", 2, "stereo", false, false},
    {"mlp/truehdd_6ch_1substream.mlp", 6, "", false, false},
    {"mlp/truehdd_6ch_2substreams.mlp", 6, "", false, true},
    {"mlp/truehdd_6ch_2substreams.mlp", 2, "stereo", false, true},
};

void SwapRearPairs(std::vector<uint8_t>& pcm) {
  constexpr size_t kFrame = 8 * 3;
  for (size_t at = 0; at + kFrame <= pcm.size(); at += kFrame) {
    // Slots 4 and 5 fill bytes 12 to 17 of a frame, slots 6 and 7 bytes 18 to 23.
    std::swap_ranges(&pcm[at + 12], &pcm[at + 18], &pcm[at + 18]);
  }
}

// The first frame at which two PCM strings differ, for the failure message.
size_t FirstDifferingFrame(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                           size_t frame_bytes) {
  // The comparison ends with the shorter string, so if one is a prefix of the other the result is
  // the frame where the shorter stops. A first difference at byte 40 of 18-byte frames gives frame
  // 2.
  const auto [at, _] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<size_t>(at - a.begin()) / frame_bytes;
}

class ThdRealStreams : public ::testing::TestWithParam<Presentation> {};

TEST_P(ThdRealStreams, PresentationIsBitExactAgainstFfmpeg) {
  const auto folder = StreamsFolder();
  if (!folder) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const Presentation& p = GetParam();
  const std::string path = *folder + "/" + p.file;
  const auto stream = ReadFile(path);
  ASSERT_FALSE(stream.empty()) << path;

  std::vector<uint8_t> expected = FfmpegPcm24(path, p.downmix);
  // Without this stop, an empty reference would equal an empty decode and the test would pass.
  ASSERT_FALSE(expected.empty()) << "ffmpeg gave nothing for " << path;
  if (p.swapRearPairs) SwapRearPairs(expected);

  DolbyTHDDecoder decoder;
  RequestOutput(decoder, p.channels);
  const auto aus = FrameAccessUnits(stream);
  std::vector<uint8_t> ours = DecodeAll(decoder, aus);
  // The checks below dereference the context, so a null one has to end the test here.
  ASSERT_NE(decoder.Context(), nullptr);
  EXPECT_TRUE(ThdCoreLosslessSinceCreation(*decoder.Context()));
  // The end-of-stream bit alone is tolerated; any other accumulated error fails the test even
  // where the PCM matches.
  EXPECT_EQ(ThdCoreAccumulatedErrors(*decoder.Context()) & ~kThdEndOfStream, 0u)
      << std::hex << ThdCoreAccumulatedErrors(*decoder.Context());

  const size_t frame_bytes = size_t{p.channels} * 3;
  // Only a longer output is cut. A shorter one keeps its length and fails the size check below.
  if (p.referenceDropsLastAU && ours.size() > expected.size()) ours.resize(expected.size());
  EXPECT_EQ(ours.size(), expected.size());
  EXPECT_TRUE(ours == expected) << "first difference at frame "
                                << FirstDifferingFrame(ours, expected, frame_bytes);
}

std::string NameOf(const ::testing::TestParamInfo<Presentation>& info) {
  std::string name = info.param.file;
  name = name.substr(name.find('/') + 1);
  // "truehd/truehdd_atmos_bed.thd" with 6 channels becomes "truehdd_atmos_bed_6ch".
  name = name.substr(0, name.find('.')) + "_" + std::to_string(info.param.channels) + "ch";
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(All, ThdRealStreams, ::testing::ValuesIn(kPresentations), NameOf);

}  // namespace
}  // namespace kelto::testing
