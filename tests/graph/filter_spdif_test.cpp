// S/PDIF pass-through through the built module, with the output set to S/PDIF in the settings key
// before the filter is made: the renderer is offered IEC 61937 bursts in 16-bit stereo at 48 kHz.
//
// What the bursts carry is read back by ffmpeg's S/PDIF demuxer, natively, from the files that
// this test writes into the folder named by QUORVANTEL_SPDIF_OUT (spdif_readback.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/media_subtypes.h"
#include "platform/media_type.h"
#include "tests/graph/filter_graph.h"
#include "tools/source_streams.h"

namespace kelto {
namespace {

constexpr DWORD kOutputSettingSpdif = 1;
constexpr DWORD kSpdifModeAc3 = 0x1;
constexpr DWORD kSpdifModeDts = 0x8;
constexpr DWORD kSpdifModeAc3AndDts = kSpdifModeAc3 | kSpdifModeDts;
// Pa and Pb of every burst's preamble, IEC 61937-1 clause 6.1, as little-endian words.
constexpr uint16_t kSyncWordPa = 0xF872;
constexpr uint16_t kSyncWordPb = 0x4E1F;

size_t CountBursts(const std::vector<uint8_t>& bytes) {
  size_t bursts = 0;
  for (size_t at = 0; at + 4 <= bytes.size(); at += 2) {
    const auto word = [&](size_t i) { return uint16_t(bytes[i] | bytes[i + 1] << 8); };
    if (word(at) == kSyncWordPa && word(at + 2) == kSyncWordPb) ++bursts;
  }
  return bursts;
}

class FilterSpdifTest : public SettingsGraphTest {
 protected:
  void SetUp() override {
    SettingsGraphTest::SetUp();
    SettingsKey::Store({{"UseSystemOutputSettings", 0},
                        {"OutputSetting", kOutputSettingSpdif},
                        {"SPDIFMode", kSpdifModeAc3AndDts}});
  }
};

TEST_F(FilterSpdifTest, AC3AndDtsPassThroughAsBursts) {
  struct Case {
    const char* name;
    const GUID* subtype;
  };
  for (const Case& c : {
           Case{"ac3/channel_id_51.ac3", &MEDIASUBTYPE_DOLBY_AC3},
           Case{"ac3/frame337_acmod_2_1.ac3", &MEDIASUBTYPE_DOLBY_AC3},
           Case{"eac3/androidx_51_1blk.ec3", &MEDIASUBTYPE_DOLBY_AC3},
           Case{"eac3/maxframe_51_3blk.ec3", &MEDIASUBTYPE_DOLBY_AC3},
           Case{"eac3/frame337_51.ec3", &MEDIASUBTYPE_DOLBY_AC3},
           Case{"dts/androidx_core_51.dts", &MEDIASUBTYPE_DTS},
           Case{"dts/dcadec_xll_51_24_48_768.dts", &MEDIASUBTYPE_DTS},
       }) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> stream = ReadStream(c.name);
    if (stream.empty()) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    FilterGraph graph(Module(), ElementarySource(stream, *c.subtype), {});
    ASSERT_EQ(graph.connected, S_OK);
    ASSERT_TRUE(graph.PlayToEnd());

    const CMediaType type = graph.sink->Format();
    EXPECT_EQ(type.subtype, kSubtypeSpdif);
    const auto wave = ReadWaveFormat(type);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->nChannels, 2);
    EXPECT_EQ(wave->nSamplesPerSec, 48000u);
    EXPECT_EQ(wave->wBitsPerSample, 16);
    const std::vector<uint8_t> bytes = graph.sink->Bytes();
    EXPECT_GT(CountBursts(bytes), 0u);
    EXPECT_TRUE(ContiguousTimes(graph.sink->Samples()));

    if (const char* folder = std::getenv("QUORVANTEL_SPDIF_OUT"); folder && *folder) {
      std::string file = c.name;
      file = std::string(folder) + "/" + file.substr(file.find('/') + 1) + ".spdif";
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
  }
}

// A format whose bit SPDIFMode lacks is decoded to PCM, while the other still passes through.
TEST_F(FilterSpdifTest, SpdifModeChoosesWhatPassesThrough) {
  struct Case {
    DWORD mode;
    const char* name;
    const GUID* subtype;
    bool bursts;
  };
  for (const Case& c :
       {Case{kSpdifModeAc3, "dts/androidx_core_51.dts", &MEDIASUBTYPE_DTS, false},
        Case{kSpdifModeAc3, "ac3/channel_id_51.ac3", &MEDIASUBTYPE_DOLBY_AC3, true},
        Case{kSpdifModeDts, "ac3/channel_id_51.ac3", &MEDIASUBTYPE_DOLBY_AC3, false},
        Case{kSpdifModeDts, "dts/androidx_core_51.dts", &MEDIASUBTYPE_DTS, true}}) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> stream = ReadStream(c.name);
    if (stream.empty()) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    SettingsKey::Write("SPDIFMode", c.mode);
    FilterGraph graph(Module(), ElementarySource(stream, *c.subtype), {});
    ASSERT_EQ(graph.connected, S_OK);
    ASSERT_TRUE(graph.PlayToEnd());
    EXPECT_EQ(graph.sink->Format().subtype == kSubtypeSpdif, c.bursts);
    EXPECT_EQ(CountBursts(graph.sink->Bytes()) > 0, c.bursts);
  }
}

}  // namespace
}  // namespace kelto
