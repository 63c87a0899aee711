/*
 * Checks how AC3AUAssembler cuts AC-3 and E-AC-3 byte streams into access units, using synthetic
 * frames and real files. The synthetic tests build headers, pad them to the size the header codes,
 * join them with Concat and, for the other byte order, pass them through SwapWords. The stream
 * then goes through an assembler, and the resulting AUs are compared by size, format, duration and
 * change flag. An AU with substreams is held back until later data or the end of the stream
 * completes it, so those tests depend on the order of delivery, draining and end of stream. The
 * real files are compared with the packet sizes ffprobe reports.
 */
#include "codecs/ac3/ac3_au_assembler.h"

#include <gtest/gtest.h>

#include <span>
#include <sstream>
#include <utility>

#include "tests/codecs/ac3/ac3_test_frames.h"
#include "tests/stream/au_check.h"

namespace kelto {
namespace {

using namespace kelto::testing;

// Repeats the list as a whole, not frame by frame: {A, B} twice gives A B A B. An empty list or a
// repeat of 0 gives an empty stream.
std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& frames, int repeat = 1) {
  std::vector<uint8_t> out;
  for (int r = 0; r < repeat; ++r) {
    for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

// Works on its own copy, so the caller's stream keeps its order. The test i + 1 < size leaves an
// odd last byte in place and holds for empty input, where size - 1 would wrap. The frames joined
// here have even lengths, so swapping the whole stream swaps each frame alike.
std::vector<uint8_t> SwapWords(std::vector<uint8_t> bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

// A 48 kHz frame of 128 bytes, and a 44.1 kHz one of 138.
const std::vector<uint8_t> kFrame48 = PadTo(Ac3Header({.frmsizecod = 0}), 128);
// The same frmsizecod codes 64 words of 16 bits at 48 kHz but 69 at 44.1 kHz, so the padding must
// follow fscod: 69 * 2 = 138.
const std::vector<uint8_t> kFrame44 = PadTo(Ac3Header({.fscod = 1, .frmsizecod = 0}), 138);

std::vector<uint32_t> Sizes(const std::vector<CountedPtr<AUBase>>& aus) {
  std::vector<uint32_t> sizes;
  sizes.reserve(aus.size());
  for (const auto& au : aus) sizes.push_back(static_cast<uint32_t>(au->GetData().size()));
  return sizes;
}

// The cast is unchecked: pass only AUs that came out of an AC3AUAssembler.
const AC3FrameInfo& Info(const CountedPtr<AUBase>& au) {
  return static_cast<const AC3AU&>(*au).GetFrameInfo();
}

TEST(AC3AUAssembler, FramingDoesNotDependOnHowTheStreamIsCut) {
  // One round is 3 * 128 + 3 * 138 + 2 * 128 = 1054 bytes, 3162 in all, with rate changes both
  // ways.
  const std::vector<uint8_t> mixed =
      Concat({kFrame48, kFrame48, kFrame48, kFrame44, kFrame44, kFrame44, kFrame48, kFrame48}, 3);
  for (const auto& stream : {mixed, SwapWords(mixed)}) {
    ExpectSameAUsHoweverCut([] { return std::make_unique<AC3AUAssembler>(false); }, stream);
  }
  ExpectBoundedOnGarbage([] { return std::make_unique<AC3AUAssembler>(false); },
                         std::vector<std::vector<uint8_t>>{kFrame48, kFrame44});
}

// A change of layout in mid-stream is announced on the AU where it happens, and only there.
// An E-AC-3 frame size shorter than the header that gives it: the scan passes the header at once.
TEST(AC3AUAssembler, PassesAFrameShorterThanItsHeader) {
  // An E-AC-3 frame holds (frmsiz + 1) * 2 bytes, so 127 needs padding to 256.
  const std::vector<std::vector<uint8_t>> frames(4, PadTo(Eac3Header({.frmsiz = 127}), 256));
  // These code frames of 2, 4 and 6 bytes.
  for (uint32_t frmsiz : {0u, 1u, 2u}) {
    SCOPED_TRACE(frmsiz);
    ExpectImpossibleHeaderPassed([] { return std::make_unique<AC3AUAssembler>(false); },
                                 std::span(frames).first(2), Eac3Header({.frmsiz = frmsiz}),
                                 std::span(frames).subspan(2), size_t{8192});
  }
}

TEST(AC3AUAssembler, ALayoutChangeIsAnnouncedOnItsOwnFrame) {
  const std::vector<uint8_t> surround = PadTo(Ac3Header({.frmsizecod = 0}), 128);
  // The header keeps its LFE channel unless told otherwise, so acmod 2 gives 2 + 1 = 3 channels
  // below.
  const std::vector<uint8_t> stereo = PadTo(Ac3Header({.frmsizecod = 0, .acmod = 2}), 128);
  AC3AUAssembler assembler(false);
  const auto aus = TakeAllAUs(assembler, Concat({surround, surround, stereo, stereo, surround}));
  ASSERT_EQ(aus.size(), 5u);
  const uint32_t channels[] = {6, 6, 3, 3, 6};
  // The first AU counts as a change because no format precedes it.
  const bool announced[] = {true, false, true, false, true};
  for (size_t i = 0; i < aus.size(); ++i) {
    EXPECT_EQ(aus[i]->Format().channels, channels[i]) << i;
    EXPECT_EQ(aus[i]->mediaTypeChanged, announced[i]) << i;
  }
}

// A change of rate in mid-stream is announced on the AU where it happens, and only there.
TEST(AC3AUAssembler, EveryFormatChangeIsAnnouncedOnItsOwnFrame) {
  for (bool swapped : {false, true}) {
    std::vector<uint8_t> stream = Concat({kFrame48, kFrame48, kFrame44, kFrame44, kFrame48});
    if (swapped) stream = SwapWords(stream);
    AC3AUAssembler assembler(false);
    const auto aus = TakeAllAUs(assembler, stream, 100);
    ASSERT_EQ(aus.size(), 5u) << swapped;
    const uint32_t rates[] = {48000, 48000, 44100, 44100, 48000};
    const bool announced[] = {true, false, true, false, true};
    for (size_t i = 0; i < aus.size(); ++i) {
      EXPECT_EQ(aus[i]->Format().sampleRate, rates[i]) << i;
      EXPECT_EQ(aus[i]->mediaTypeChanged, announced[i]) << i;
      // 1536 samples last 32 ms at 48 kHz and about 34.8 ms at 44.1 kHz, so the duration must
      // follow the AU's own rate.
      EXPECT_EQ(aus[i]->Duration(), FramesToTime(1536, rates[i]));
      // The AU keeps the input's byte order.
      EXPECT_EQ(aus[i]->GetData()[0], swapped ? 0x77 : 0x0B);
    }
  }
}

TEST(AC3AUAssembler, SevenChannelsAreAnnouncedOnlyForThreeTwoAc3) {
  struct Case {
    bool seven, eac3;
    uint32_t acmod, lfeon, channels, mask;
  };
  // With the option on, 3/2 AC-3 gains the side pair 0x600: 0x3F becomes 0x63F and 6 channels
  // become 8. Other modes, E-AC-3 and the option off keep the coded layout; acmod 5 is three front
  // channels and one back centre, 0x107.
  for (auto c : {Case{true, false, 7, 1, 8, 0x63F}, Case{true, false, 7, 0, 7, 0x637},
                 Case{true, false, 2, 1, 3, 0xB}, Case{true, true, 7, 1, 6, 0x3F},
                 Case{false, false, 7, 1, 6, 0x3F}, Case{true, false, 5, 0, 4, 0x107}}) {
    const std::vector<uint8_t> frame =
        c.eac3 ? PadTo(Eac3Header({.frmsiz = 127, .acmod = c.acmod, .lfeon = c.lfeon}), 256)
               : PadTo(Ac3Header({.frmsizecod = 0, .acmod = c.acmod, .lfeon = c.lfeon}), 128);
    AC3AUAssembler assembler(c.seven);
    const auto aus = TakeAllAUs(assembler, Concat({frame}, 3));
    ASSERT_EQ(aus.size(), 3u);
    EXPECT_EQ(aus[0]->Format().channels, c.channels) << c.acmod;
    EXPECT_EQ(aus[0]->Format().channelMask, c.mask) << c.acmod;
    EXPECT_EQ(Info(aus[0]).channels, c.channels);
  }
}

// Independent substream 0 with a dependent frame, and a second programme as substream 1.
TEST(AC3AUAssembler, SubstreamsTravelWithTheirIndependentFrame) {
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t i = 0; i < 4; ++i) {
    std::vector<uint8_t> main = PadTo(Eac3Header({.frmsiz = 127}), 256);
    main[255] = static_cast<uint8_t>(i);  // to tell the frames apart
    frames.push_back(main);
    frames.push_back(PadTo(Eac3Header({.strmtyp = 1, .frmsiz = 63, .acmod = 2}), 128));
    // One round is 256 + 128 + 192 = 576 bytes. These 192 bytes belong to the second programme and
    // must not show up as an AU.
    frames.push_back(PadTo(Eac3Header({.substreamid = 1, .frmsiz = 95, .acmod = 2}), 192));
  }
  const std::vector<uint8_t> stream = Concat(frames);
  ExpectSameAUsHoweverCut([] { return std::make_unique<AC3AUAssembler>(false); }, stream);

  AC3AUAssembler assembler(false);
  std::vector<CountedPtr<AUBase>> aus;
  // Drains the assembler after each part, so the size of aus tells what the bytes so far have
  // released.
  auto deliver = [&](size_t from, size_t to) {
    const ConstBytes part = ConstBytes(stream).subspan(from, to - from);
    assembler.Deliver(MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(part),
                                                   StreamingProps{.timeValid = from == 0}));
    while (auto au = assembler.GetNextAU()) aus.push_back(std::move(au));
  };
  // The first frame waits for the next frame of substream 0.
  deliver(0, 576 + 100);
  // The first round is complete, but only 100 of the 256 bytes of the next substream 0 frame are
  // in.
  EXPECT_TRUE(aus.empty());
  deliver(576 + 100, 2 * 576 + 100);
  ASSERT_EQ(aus.size(), 1u);
  deliver(2 * 576 + 100, stream.size());
  EXPECT_EQ(aus.size(), 3u);  // the last one waits for the end of the stream
  // No further frame will come to close the last AU, so the end of stream must be set before the
  // final drain.
  assembler.SetProperty(AsmProp_EndOfStream, 1);
  while (auto au = assembler.GetNextAU()) aus.push_back(std::move(au));
  ASSERT_EQ(aus.size(), 4u);
  for (size_t i = 0; i < aus.size(); ++i) {
    EXPECT_EQ(aus[i]->GetData().size(), 256u);
    EXPECT_EQ(aus[i]->GetData()[255], i);
    EXPECT_EQ(aus[i]->Duration(), FramesToTime(1536, 48000));
    // The dependent frame hangs on the AU as a separate one; GetData holds the 256 bytes of the
    // independent frame alone.
    const auto& dependent = static_cast<const AC3AU&>(*aus[i]).dependent;
    ASSERT_TRUE(dependent) << i;
    EXPECT_EQ(dependent->GetData().size(), 128u);
  }
}

TEST(AC3AUAssembler, FlushDropsTheFrameThatWaitsForItsSubstreams) {
  const std::vector<uint8_t> frames =
      Concat({PadTo(Eac3Header({.frmsiz = 127}), 256),
              PadTo(Eac3Header({.strmtyp = 1, .frmsiz = 63, .acmod = 2}), 128)},
             3);
  AC3AUAssembler assembler(false);
  EXPECT_EQ(TakeAllAUs(assembler, frames).size(), 3u);
  assembler.Flush(0);
  // One whole round of 384 bytes and a cut frame give one AU; anything kept across the flush would
  // add to the count.
  EXPECT_EQ(TakeAllAUs(assembler, ConstBytes(frames).first(384 + 100)).size(), 1u);
}

// Every frame of a real stream, against the packets of ffmpeg's own parser.
TEST(AC3AUAssembler, RealStreamsGiveTheFramesThatFfmpegFinds) {
  for (const char* name :
       {"ac3/frame337_51.ac3", "ac3/classical_51_44k1.ac3", "ac3/frame337_acmod_1_0.ac3",
        "eac3/frame337_51.ec3", "eac3/androidx_51_1blk.ec3", "eac3/frame337_71_dependent.ec3",
        "eac3/frame337_3_independent_substreams.ec3"}) {
    const auto path = StreamPath(name);
    if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    // csv=p=0 leaves out the section name, so each line starts with the bare size that the loop
    // below reads.
    const auto probed =
        RunCommand("ffprobe -v quiet -show_entries packet=size -of csv=p=0 " + *path);
    if (!probed) GTEST_SKIP() << "no ffprobe here";
    std::vector<uint32_t> expected;
    std::istringstream lines(std::string(probed->begin(), probed->end()));
    for (uint32_t size; lines >> size;) expected.push_back(size);

    const std::vector<uint8_t> stream = ReadFile(*path);
    AC3AUAssembler assembler(false);
    const auto aus = TakeAllAUs(assembler, stream);
    const std::string file(name);
    // ffmpeg's packets join dependent frames to their independent frame, and it hands out the
    // frames of all three programmes of the last stream; only the first programme is ours.
    if (file.find("dependent") != file.npos || file.find("substreams") != file.npos) {
      // "independent" contains "dependent", so both kinds of file arrive here and "substreams"
      // tells them apart. With three programmes, ffprobe lists three packets for each of our AUs.
      const size_t programmes = file.find("substreams") != file.npos ? 3 : 1;
      EXPECT_EQ(aus.size() * programmes, expected.size()) << name;
      for (const auto& au : aus) EXPECT_FALSE(Info(au).IsSubstream());
    } else {
      // Comparing the whole lists checks count, order and sizes together.
      EXPECT_EQ(Sizes(aus), expected) << name;
    }
  }
}

}  // namespace
}  // namespace kelto
