/*
 * Runs DTS streams through DTSAUAssembler and checks where the AUs are cut and which format they
 * announce. Most streams are built here: DtsCore and HdFrame make frames, Concat joins them,
 * TakeAllAUs delivers them in packets, and Sizes reduces the result to something comparable with
 * the frame list. The last test uses real files and takes ffprobe's packet sizes as the truth, so
 * it is skipped without the files or the program.
 */
#include "codecs/dts/dts_au_assembler.h"

#include <gtest/gtest.h>

#include <span>
#include <sstream>

#include "tests/codecs/dts/dts_test_frames.h"
#include "tests/stream/au_check.h"

namespace kelto {
namespace {

using namespace kelto::testing;

std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<uint8_t> out;
  for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

std::vector<size_t> Sizes(const std::vector<CountedPtr<AUBase>>& aus) {
  std::vector<size_t> sizes;
  sizes.reserve(aus.size());
  for (const auto& au : aus) sizes.push_back(au->GetData().size());
  return sizes;
}

// With default fields a core is 2012 bytes long.
const std::vector<uint8_t> kCore = DtsCore({});
// `extension_bytes` is the size of the extension alone. A 2012-byte core needs no padding, so
// HdFrame(4000) is 6012 bytes.
std::vector<uint8_t> HdFrame(uint32_t extension_bytes) {
  return DtsFrame(kCore, {DtsExtension({.bytes = extension_bytes})});
}

TEST(DTSAUAssembler, FramesOfEveryLengthAreCutAtTheirOwnEnd) {
  // DTS-HD frames change length from frame to frame; the last ones are the shortest, and one is
  // larger than an AU buffer at first.
  const std::vector<std::vector<uint8_t>> frames = {kCore,         kCore,         kCore,
                                                    HdFrame(4000), HdFrame(1000), HdFrame(20000),
                                                    HdFrame(6000), HdFrame(1000), HdFrame(900)};
  const std::vector<uint8_t> stream = Concat(frames);
  ExpectSameAUsHoweverCut([] { return std::make_unique<DTSAUAssembler>(false); }, stream);
  ExpectBoundedOnGarbage([] { return std::make_unique<DTSAUAssembler>(false); },
                         std::vector<std::vector<uint8_t>>{kCore, HdFrame(4000)});

  DTSAUAssembler assembler(false);
  // Packets of 3000 bytes do not line up with the frames: the first holds one 2012-byte core and
  // 988 bytes of the next, so frames have to be joined across deliveries.
  const auto aus = TakeAllAUs(assembler, stream, 3000);
  std::vector<size_t> expected;
  expected.reserve(frames.size());
  for (const auto& f : frames) expected.push_back(f.size());
  EXPECT_EQ(Sizes(aus), expected);
  ASSERT_EQ(aus.size(), frames.size());
  // The assembler counts the LFE in its format, 6 channels and 0x3F, while ParseDtsFrame reports
  // the same core as 5 channels and 0x37.
  EXPECT_EQ(aus[0]->Format(), (AudioFormatRecord{6, 48000, 16, 512, 0x3F}));
  EXPECT_EQ(aus[3]->Format(), (AudioFormatRecord{6, 96000, 24, 1024, 0x3F}));
  // Frame 3 is the first with an extension, so rate, depth and frame length change there. Frame 4
  // differs only in its byte size, which is no change of format.
  EXPECT_TRUE(aus[3]->mediaTypeChanged);
  EXPECT_FALSE(aus[4]->mediaTypeChanged);
  // 1024 frames at 96 kHz last as long as the core's 512 at 48 kHz, about 10.67 ms, so the
  // extension does not alter the pace of the stream.
  EXPECT_EQ(aus[3]->Duration(), FramesToTime(1024, 96000));
}

// A core header whose frame size could not even hold the header: the scan passes it at once.
TEST(DTSAUAssembler, PassesACoreThatCanNeverBeWhole) {
  const std::vector<std::vector<uint8_t>> frames(4, kCore);
  // `fsize` is the core's length less one, so these headers claim 1, 16 and 95 bytes.
  for (uint32_t fsize : {0u, 15u, 94u}) {
    SCOPED_TRACE(fsize);
    std::vector<uint8_t> impossible = DtsCore({.fsize = fsize});
    // The filler holds no sync word, so the next place where a frame can start is the good core
    // behind these 120 bytes. That is offset 2 * 2012 + 120 = 4144, the sum passed below.
    impossible.resize(120, 0x21);
    ExpectImpossibleHeaderPassed(
        [] { return std::make_unique<DTSAUAssembler>(false); }, std::span(frames).first(2),
        impossible, std::span(frames).subspan(2), 2 * kCore.size() + impossible.size());
  }
}

TEST(DTSAUAssembler, ExtensionChannelsAreAnnouncedOnlyWhenKept) {
  struct Case {
    int xch;
    bool keep;
    uint32_t channels, mask;
  };
  // One kept extension channel adds the back centre, 0x100; two add the side pair, 0x600. When the
  // channels are not kept, or the header flags an extension but no block is there, the plain 5.1
  // remains.
  for (auto c : {Case{1, true, 7, 0x13F}, Case{1, false, 6, 0x3F}, Case{2, false, 6, 0x3F},
                 Case{2, true, 8, 0x63F}, Case{0, true, 6, 0x3F}}) {
    const std::vector<uint8_t> frame =
        DtsCore({.ext_audio_id = 0, .ext_audio = 1, .xch_channels = c.xch});
    DTSAUAssembler assembler(c.keep);
    const auto aus = TakeAllAUs(assembler, Concat({frame, frame, frame}));
    ASSERT_EQ(aus.size(), 3u);
    EXPECT_EQ(aus[0]->Format().channels, c.channels) << c.xch << c.keep;
    EXPECT_EQ(aus[0]->Format().channelMask, c.mask) << c.xch << c.keep;
  }
  // Dual mono plays as a pair.
  const std::vector<uint8_t> dual = DtsCore({.amode = 1, .lff = 0});
  DTSAUAssembler assembler(false);
  const auto aus = TakeAllAUs(assembler, Concat({dual, dual}));
  ASSERT_EQ(aus.size(), 2u);
  EXPECT_EQ(aus[0]->Format().channelMask, 0x3u);
}

TEST(DTSAUAssembler, RealStreamsGiveTheFramesThatFfmpegFinds) {
  for (const char* name : {"dts/androidx_core_51.dts", "dts/androidx_ma_71.dts",
                           "dts/dcadec_x96_51_24_96_1509.dts", "dts/dcadec_xbr_51_24_48_3840.dts",
                           "dts/dcadec_xch_61_24_48_768.dts", "dts/dcadec_xll_51_16_192_768_0.dts",
                           "dts/dcadec_xll_51_24_48_768.dts", "dts/dcadec_xll_51_24_48_none.dts"}) {
    const auto path = StreamPath(name);
    if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    const std::vector<uint8_t> stream = ReadFile(*path);
    DTSAUAssembler assembler(true);
    const auto aus = TakeAllAUs(assembler, stream);
    // This check comes before ffprobe is asked, because the expected result here is no AU at all,
    // whatever ffprobe would list.
    if (std::string(name).find("none") != std::string::npos) {
      EXPECT_TRUE(aus.empty());  // no core frames: nothing that this filter decodes
      continue;
    }
    const auto probed =
        RunCommand("ffprobe -v quiet -f dts -show_entries packet=size -of csv=p=0 " + *path);
    if (!probed) GTEST_SKIP() << "no ffprobe here";
    std::vector<size_t> expected;
    std::istringstream lines(std::string(probed->begin(), probed->end()));
    // ffprobe prints one packet size per line; reading stops at the end or at the first text that
    // is not a number.
    for (size_t size; lines >> size;) expected.push_back(size);
    // Comparing whole lists catches a missing, extra or wrongly cut frame, and the failure shows
    // the sizes around it.
    EXPECT_EQ(Sizes(aus), expected) << name;
  }
}

}  // namespace
}  // namespace kelto
