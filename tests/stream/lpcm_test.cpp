// Packets in, PCM out, for the PCM family: the assembler frames the stream and the decoder turns
// each AU into PCM that must equal the source signal, with AUs timed by the packets' stamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "stream/bd_lpcm_au_assembler.h"
#include "stream/lpcm_au_assembler.h"
#include "stream/lpcm_audio_decoder.h"
#include "stream/pcm_au_assembler.h"
#include "tests/stream/au_check.h"
#include "tests/stream/lpcm_writer.h"

namespace kelto::testing {
namespace {

struct PathCase {
  const char* name;
  LpcmStream kind;
  uint32_t channels, sampleRate, bits;
};

constexpr PathCase kPaths[] = {
    {"plain 16-bit stereo", LpcmStream::kPlain, 2, 44100, 16},
    {"DVD 16-bit stereo", LpcmStream::kDvd, 2, 48000, 16},
    {"DVD 16-bit mono", LpcmStream::kDvd, 1, 48000, 16},
    {"DVD 20-bit stereo", LpcmStream::kDvd, 2, 48000, 20},
    {"DVD 20-bit 5.1", LpcmStream::kDvd, 6, 96000, 20},
    {"DVD 24-bit stereo", LpcmStream::kDvd, 2, 96000, 24},
    {"DVD 24-bit mono", LpcmStream::kDvd, 1, 48000, 24},
    {"Blu-ray 16-bit stereo", LpcmStream::kBluRay, 2, 48000, 16},
    {"Blu-ray 24-bit 5.1", LpcmStream::kBluRay, 6, 48000, 24},
    {"Blu-ray 20-bit stereo", LpcmStream::kBluRay, 2, 48000, 20},
};

LpcmPacking PackingOf(LpcmStream kind) {
  return kind == LpcmStream::kDvd ? LpcmPacking::kDvdGroups : LpcmPacking::kWholeBytes;
}

std::unique_ptr<LPCMAUAssembler> MakeAssembler(const PathCase& c, uint32_t mask = 0) {
  return std::make_unique<LPCMAUAssembler>(c.channels, c.sampleRate, c.bits, mask,
                                           PackingOf(c.kind));
}

std::unique_ptr<LPCMAudioDecoder> MakeDecoder(const PathCase& c) {
  std::unique_ptr<LPCMAudioDecoder> decoder;
  if (c.kind == LpcmStream::kBluRay) {
    decoder = std::make_unique<BDLPCMAudioDecoder>();
  } else {
    decoder = std::make_unique<LPCMAudioDecoder>(c.kind == LpcmStream::kPlain);
  }
  const LPCMFormat format{c.bits, c.channels, c.sampleRate, c.bits, c.channels, c.sampleRate};
  decoder->Init(&format, 0);
  return decoder;
}

CountedPtr<StreamingBuffer> Packet(ConstBytes bytes, std::optional<int64_t> stamp) {
  StreamingProps props;
  if (stamp) props = {.start = *stamp, .timeValid = true};
  return MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(bytes), props);
}

struct Decoded {
  CollectedAU au;
  std::vector<uint8_t> pcm;
};

void DecodeAll(AUBaseAssembler& assembler, AudioAUDec& decoder, std::vector<Decoded>& out) {
  while (CountedPtr<AUBase> au = assembler.GetNextAU()) {
    std::vector<uint8_t> pcm(au->GetData().size() * 2 + 16);
    auto length = static_cast<uint32_t>(pcm.size());
    ASSERT_TRUE(decoder.DecodeThroughChain(*au, pcm.data(), &length));
    pcm.resize(length);
    const ConstBytes bytes = au->GetData();
    out.push_back({{{bytes.begin(), bytes.end()},
                    au->start,
                    au->Duration(),
                    au->timeValid,
                    au->discontinuity,
                    au->mediaTypeChanged,
                    au->Format()},
                   pcm});
  }
}

// Every third packet carries the time of the unit in which it begins: the bytes of a unit that a
// flagged packet splits go on into the AU that the packet begins.
TEST(LpcmPath, PacketsInPcmOutEqualsTheSourceAtTheRightTimes) {
  constexpr std::array<size_t, 5> kSizes = {2011, 1, 777, 4000, 13};
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.name);
    const LpcmSignal signal = LpcmSignal::Make(c.channels, c.sampleRate, c.bits, c.sampleRate / 4);
    const std::vector<uint8_t> stream = WriteLpcm(signal, c.kind);
    auto assembler = MakeAssembler(c);
    auto decoder = MakeDecoder(c);
    const LpcmLayout layout = assembler->Layout();
    ASSERT_TRUE(layout.Usable());

    std::vector<Decoded> aus;
    std::vector<std::pair<uint32_t, int64_t>> stamps;  // first frame of the unit, time
    for (size_t at = 0, i = 0; at < stream.size(); ++i) {
      const size_t size = std::min(kSizes[i % kSizes.size()], stream.size() - at);
      std::optional<int64_t> stamp;
      if (i % 3 == 0) {
        const uint32_t frame = layout.FramesIn(at);
        stamps.emplace_back(frame, FramesToTime(frame, c.sampleRate));
        stamp = stamps.back().second;
      }
      ASSERT_TRUE(assembler->Deliver(Packet(ConstBytes(stream).subspan(at, size), stamp)));
      at += size;
      DecodeAll(*assembler, *decoder, aus);
    }
    assembler->SetProperty(AsmProp_EndOfStream, 1);
    DecodeAll(*assembler, *decoder, aus);

    ASSERT_FALSE(aus.empty());
    EXPECT_TRUE(aus[0].au.mediaTypeChanged);
    EXPECT_EQ(aus[0].au.format.channels, c.channels);
    EXPECT_EQ(aus[0].au.format.sampleRate, c.sampleRate);
    EXPECT_EQ(aus[0].au.format.bitsPerSample, c.bits);
    EXPECT_EQ(aus[0].au.format.channelMask, c.channels == 1 ? 0x4u : (1u << c.channels) - 1);

    std::vector<uint8_t> pcm;
    uint32_t frames = 0;
    size_t next_stamp = 0;
    int64_t expected_start = 0;
    for (size_t i = 0; i < aus.size(); ++i) {
      const CollectedAU& au = aus[i].au;
      ASSERT_EQ(au.bytes.size() % layout.unitBytes, 0u) << "AU " << i << " splits a unit";
      const uint32_t au_frames = layout.FramesIn(au.bytes.size());
      EXPECT_EQ(au.duration, FramesToTime(au_frames, c.sampleRate)) << "AU " << i;
      while (next_stamp < stamps.size() && stamps[next_stamp].first < frames) ++next_stamp;
      if (next_stamp < stamps.size() && stamps[next_stamp].first == frames) {
        expected_start = stamps[next_stamp].second;
      }
      EXPECT_EQ(au.start, expected_start) << "AU " << i << " at frame " << frames;
      EXPECT_EQ(au.mediaTypeChanged, i == 0) << "AU " << i;
      expected_start = au.start + au.duration;
      frames += au_frames;
      pcm.insert(pcm.end(), aus[i].pcm.begin(), aus[i].pcm.end());
    }
    EXPECT_EQ(frames, signal.Frames());
    EXPECT_TRUE(pcm == ExpectedPcm(signal, c.kind)) << "the PCM differs from the source";
  }
}

TEST(LpcmPath, FramingDoesNotDependOnTheCut) {
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.name);
    const LpcmSignal signal = LpcmSignal::Make(c.channels, c.sampleRate, c.bits, 2000);
    ExpectSameAUsHoweverCut([&] { return MakeAssembler(c); }, WriteLpcm(signal, c.kind));
  }
  ExpectSameAUsHoweverCut([] { return std::make_unique<PCMAUAssembler>(1024, 48000, 2, 16); },
                          WriteLpcm(LpcmSignal::Make(2, 48000, 16, 5000), LpcmStream::kPlain));
}

TEST(LpcmAssembler, LayoutsAreSizedAndTimedByWhatTheBytesHold) {
  struct Case {
    LpcmPacking packing;
    uint32_t channels, rate, bits;
    uint32_t unit, au_bytes, frames;
    int64_t duration;
  };
  constexpr LpcmPacking kDvd = LpcmPacking::kDvdGroups, kWhole = LpcmPacking::kWholeBytes;
  for (const Case c : {
           Case{kDvd, 2, 48000, 16, 4, 3200, 800, 166666},
           Case{kDvd, 6, 96000, 24, 36, 28800, 1600, 166666},
           Case{kDvd, 2, 48000, 20, 10, 4000, 800, 166666},  // 2.5 bytes a sample, not 3
           Case{kDvd, 2, 44100, 24, 12, 4404, 734, 166439},  // whole groups
           Case{kWhole, 2, 48000, 20, 6, 4800, 800, 166666},
           Case{kWhole, 6, 48000, 24, 18, 14400, 800, 166666},
       }) {
    LPCMAUAssembler assembler(c.channels, c.rate, c.bits, 0, c.packing);
    EXPECT_EQ(assembler.Layout().unitBytes, c.unit) << c.bits;
    EXPECT_EQ(assembler.Layout().auBytes, c.au_bytes) << c.bits;
    const std::vector<uint8_t> stream(c.au_bytes * 2);
    const std::vector<CollectedAU> aus = CollectAUs(assembler, stream, {});
    ASSERT_EQ(aus.size(), 2u);
    EXPECT_EQ(aus[0].bytes.size(), c.au_bytes);
    EXPECT_EQ(aus[0].format.samplesPerBlock, c.frames);
    EXPECT_EQ(aus[1].start, c.duration);
    EXPECT_EQ(aus[0].duration, c.duration);
  }
}

// An AU closed early by a flagged packet keeps whole units and leaves the rest to the next one; at
// the end of the stream the whole units held come out.
TEST(LpcmAssembler, AnAUClosedEarlyNeverSplitsAUnit) {
  LPCMAUAssembler assembler(2, 48000, 20, 0, LpcmPacking::kDvdGroups);
  std::vector<uint8_t> stream(1005 + 2000 + 1234);
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i * 7);
  std::vector<CollectedAU> aus;
  auto take = [&] {
    while (CountedPtr<AUBase> au = assembler.GetNextAU()) {
      const ConstBytes bytes = au->GetData();
      aus.push_back({{bytes.begin(), bytes.end()},
                     au->start,
                     au->Duration(),
                     true,
                     false,
                     au->mediaTypeChanged,
                     au->Format()});
    }
  };
  ASSERT_TRUE(assembler.Deliver(Packet(ConstBytes(stream).first(1005), 0)));
  take();
  EXPECT_TRUE(aus.empty());
  ASSERT_TRUE(assembler.Deliver(Packet(ConstBytes(stream).subspan(1005, 2000), 5'000'000)));
  take();
  ASSERT_TRUE(assembler.Deliver(Packet(ConstBytes(stream).subspan(3005), std::nullopt)));
  assembler.SetProperty(AsmProp_EndOfStream, 1);
  take();

  ASSERT_EQ(aus.size(), 2u);
  EXPECT_EQ(aus[0].bytes, std::vector<uint8_t>(stream.begin(), stream.begin() + 1000));
  EXPECT_EQ(aus[0].duration, FramesToTime(200, 48000));
  EXPECT_EQ(aus[0].start, 0);
  // The five bytes of the split group begin the AU that takes the flagged packet's stamp.
  EXPECT_EQ(aus[1].bytes, std::vector<uint8_t>(stream.begin() + 1000, stream.begin() + 4230));
  EXPECT_EQ(aus[1].start, 5'000'000);
  EXPECT_EQ(aus[1].duration, FramesToTime(646, 48000));
}

TEST(LpcmAssembler, AMaskThatDisagreesWithTheChannelsIsReplacedNotTheChannels) {
  struct Case {
    uint32_t channels, mask, expected_mask;
  };
  for (const Case c : {Case{2, 0x4, 0x3}, Case{2, 0x3, 0x3}, Case{1, 0x3, 0x4}, Case{6, 0x3F, 0x3F},
                       Case{6, 0x60F, 0x60F}, Case{4, 0, 0xF}}) {
    LPCMAUAssembler assembler(c.channels, 48000, 16, c.mask);
    const std::vector<uint8_t> stream(assembler.Layout().auBytes);
    const std::vector<CollectedAU> aus = CollectAUs(assembler, stream, {});
    ASSERT_EQ(aus.size(), 1u);
    EXPECT_EQ(aus[0].format.channels, c.channels) << c.mask;
    EXPECT_EQ(aus[0].format.channelMask, c.expected_mask) << c.mask;
    EXPECT_EQ(aus[0].duration, 166666) << c.mask;
  }
}

// A new layout after a restart is announced on its first AU, and times follow the new rate.
TEST(LpcmAssembler, ALayoutChangeIsAnnouncedWhereItHappens) {
  LPCMAUAssembler assembler(2, 48000, 16, 0x3);
  const std::vector<uint8_t> first(3200 * 2), second(28800);
  std::vector<CollectedAU> aus = CollectAUs(assembler, first, {});
  assembler.Restart(0);
  assembler.SetProperty(AsmProp_Channels, 0);  // changes nothing
  assembler.SetProperty(AsmProp_SampleRate, 96000);
  assembler.SetProperty(AsmProp_Channels, 6);
  assembler.SetProperty(AsmProp_BitsPerSample, 24);
  const std::vector<CollectedAU> after = CollectAUs(assembler, second, {});
  ASSERT_EQ(aus.size(), 2u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(aus[0].mediaTypeChanged);
  EXPECT_FALSE(aus[1].mediaTypeChanged);
  EXPECT_TRUE(after[0].mediaTypeChanged);
  EXPECT_EQ(after[0].format, (AudioFormatRecord{6, 96000, 24, 1600, 0x3F}));
  EXPECT_EQ(after[0].bytes.size(), 28800u);
  EXPECT_EQ(after[0].duration, 166666);
}

TEST(LpcmAssembler, NoiseOfAnyLayoutDoesNotPileUp) {
  ExpectBoundedOnGarbage([] { return std::make_unique<LPCMAUAssembler>(6, 96000, 24, 0); }, {},
                         {.totalBytes = size_t{8} << 20});
  // A layout with no samples drops what comes, and so does one whose sizes pass 32 bits (16384
  // channels of 32 bits at 3.9 MHz), rather than make AUs of what they wrap round to.
  struct Layout {
    uint32_t channels, rate, bits;
  };
  for (const Layout l :
       {Layout{0, 48000, 16}, Layout{16384, 3932160, 32}, Layout{65535, 0xFFFFFFFF, 0xFFFF}}) {
    EXPECT_FALSE(LPCMAUAssembler(l.channels, l.rate, l.bits, 0).Layout().Usable()) << l.channels;
    ExpectBoundedOnGarbage(
        [l] { return std::make_unique<LPCMAUAssembler>(l.channels, l.rate, l.bits, 0); }, {},
        {.totalBytes = size_t{8} << 20});
  }
}

// A Blu-ray frame: its header (payload length, channel assignment and rate, width), then a
// payload of `payload` bytes.
std::vector<uint8_t> BdLpcmFrame(uint8_t assignment_and_rate, uint8_t width, uint32_t payload) {
  std::vector<uint8_t> bytes = {uint8_t(payload >> 8), uint8_t(payload), assignment_and_rate,
                                width};
  for (uint32_t i = 0; i < payload; ++i) bytes.push_back(uint8_t(i * 7 + payload));
  return bytes;
}

// Blu-ray frames, each behind its header: how the stream is cut makes no difference to the AUs,
// and frames whose headers never agree with the next one's, strewn through noise, do not pile up.
TEST(BdLpcmAssembler, FramesWithHeadersAreCutAlikeAndGarbageDoesNotPileUp) {
  const auto frame = BdLpcmFrame;
  const std::vector<uint8_t> five_one = frame(0x91, 0x40, 240 * 6 * 2);  // 48 kHz, 16 bits
  std::vector<uint8_t> stream;
  for (int i = 0; i < 30; ++i) stream.insert(stream.end(), five_one.begin(), five_one.end());
  auto make = [] { return std::make_unique<BDLPCMAUAssembler>(2, 48000, 16, 0x3); };
  const std::vector<CollectedAU> aus = CollectAUs(*make(), stream, {});
  ASSERT_EQ(aus.size(), 30u);
  EXPECT_EQ(aus[0].bytes, five_one);
  EXPECT_EQ(aus[0].format.channelMask, 0x60Fu);
  EXPECT_EQ(aus[29].start, 29 * aus[0].duration);
  ExpectSameAUsHoweverCut(make, stream);
  const std::vector<std::vector<uint8_t>> unlike = {five_one, frame(0x34, 0xC0, 240 * 2 * 3),
                                                    frame(0x15, 0x40, 240 * 2 * 2)};
  ExpectBoundedOnGarbage(make, unlike, {.totalBytes = size_t{8} << 20});
}

// However the frames are cut into packets, and whether every packet is stamped or the first
// alone, each frame is an AU that starts where the one before stops, from the first stamp on, and
// lasts its own sample frames. A packet's stamp is the time of the first frame that begins in it,
// as a splitter has it; when one frame fills a packet, that is the packet's own frame.
TEST(BdLpcmAssembler, FramesAreTimedFromTheFirstStampOnHoweverCutAndStamped) {
  struct Layout {
    const char* name;
    uint8_t assignmentAndRate, width;
    uint32_t rate, frameBytes;
  };
  constexpr int64_t kFirstStamp = 10'000'000;
  constexpr std::array<uint32_t, 5> kSampleFrames = {240, 240, 120, 240, 240};
  for (const Layout l : {Layout{"5.1, 16 bits, 48 kHz", 0x91, 0x40, 48000, 12},
                         Layout{"stereo, 24 bits, 96 kHz", 0x34, 0xC0, 96000, 6}}) {
    SCOPED_TRACE(l.name);
    std::vector<uint8_t> stream;
    std::vector<size_t> offsets, sizes;
    std::vector<int64_t> starts, durations;
    for (size_t i = 0; i < 3 * kSampleFrames.size(); ++i) {
      const uint32_t frames = kSampleFrames[i % kSampleFrames.size()] * (l.rate / 48000);
      const std::vector<uint8_t> frame =
          BdLpcmFrame(l.assignmentAndRate, l.width, frames * l.frameBytes);
      starts.push_back(starts.empty() ? kFirstStamp : starts.back() + durations.back());
      durations.push_back(FramesToTime(frames, l.rate));
      offsets.push_back(stream.size());
      sizes.push_back(frame.size());
      stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const PacketStamps stamps = [&](size_t at) -> std::optional<int64_t> {
      const auto next = std::lower_bound(offsets.begin(), offsets.end(), at);
      if (next == offsets.end()) return std::nullopt;
      return starts[next - offsets.begin()];
    };
    auto make = [] { return std::make_unique<BDLPCMAUAssembler>(2, 48000, 16, 0x3); };

    for (const bool every_packet : {false, true}) {
      SCOPED_TRACE(every_packet ? "a frame a packet, each stamped" : "one packet, stamped");
      const std::vector<CollectedAU> aus =
          CollectAUs(*make(), stream, every_packet ? sizes : std::vector<size_t>{}, false, stamps);
      ASSERT_EQ(aus.size(), offsets.size());
      for (size_t i = 0; i < aus.size(); ++i) {
        EXPECT_EQ(aus[i].bytes.size(), sizes[i]) << "AU " << i;
        EXPECT_EQ(aus[i].start, starts[i]) << "AU " << i;
        EXPECT_EQ(aus[i].duration, durations[i]) << "AU " << i;
      }
    }
    ExpectSameAUsHoweverCut(make, stream, stamps);
  }
}

// Plain samples that begin as a frame with a header would, but are followed by no other header,
// are cut as plain samples are: each stamped packet begins an AU at its stamp, even one that came
// while the assembler was still looking for the second header.
TEST(BdLpcmAssembler, SamplesThatOnlyBeginLikeAFrameAreCutAsPlainSamples) {
  std::vector<uint8_t> stream = BdLpcmFrame(0x31, 0x40, 240 * 4);  // stereo, 48 kHz, 16 bits
  stream.resize(4 * 3200, 0);
  constexpr std::array<size_t, 5> kSizes = {13, 1, 777, 2011, 4000};
  const PacketStamps stamps = [](size_t at) { return FramesToTime(at / 4, 48000); };
  BDLPCMAUAssembler bd(2, 48000, 16, 0x3);
  LPCMAUAssembler plain(2, 48000, 16, 0x3, LpcmPacking::kWholeBytes);
  const std::vector<CollectedAU> aus = CollectAUs(bd, stream, kSizes, false, stamps);
  const std::vector<CollectedAU> expected = CollectAUs(plain, stream, kSizes, false, stamps);
  ASSERT_GT(expected.size(), 5u);
  EXPECT_EQ(aus, expected);
}

// Frames of every channel assignment at each width, written as the format lays them out: each AU
// takes its layout from its frame's header, whatever the media type said, and decodes to the
// source signal with the speakers in mask order and the padding slot of an odd count gone.
TEST(BdLpcmPath, EveryAssignmentDecodesToTheSourceInMaskOrder) {
  constexpr std::array<uint32_t, 10> kMasks = {0x4,   0x3,   0x7,   0x103, 0x107,
                                               0x603, 0x607, 0x60F, 0x637, 0x63F};
  constexpr std::array<size_t, 4> kSizes = {1500, 7, 4093, 333};
  constexpr std::array<uint32_t, 4> kFrameLengths = {240, 240, 240, 100};
  for (const uint32_t bits : {16u, 20u, 24u}) {
    for (const uint32_t mask : kMasks) {
      const std::optional<BdLpcmAssignment> assignment = BdLpcmAssignmentOf(mask);
      ASSERT_TRUE(assignment) << std::hex << mask;
      const uint32_t channels = static_cast<uint32_t>(assignment->speakers.size());
      const uint32_t rate = bits == 20 ? 96000 : 48000;
      SCOPED_TRACE("mask 0x" + (std::ostringstream() << std::hex << mask).str() + ", " +
                   std::to_string(bits) + " bits");
      const LpcmSignal signal = LpcmSignal::Make(channels, rate, bits, 2 * (3 * 240 + 100));
      std::vector<uint8_t> stream;
      for (uint32_t first = 0, i = 0; first < signal.Frames(); ++i) {
        const uint32_t frames = kFrameLengths[i % kFrameLengths.size()];
        const std::vector<uint8_t> frame = WriteBdLpcmFrame(signal, *assignment, first, frames);
        stream.insert(stream.end(), frame.begin(), frame.end());
        first += frames;
      }

      const PathCase media_type{"", LpcmStream::kBluRay, 2, 48000, 16};
      BDLPCMAUAssembler assembler(2, 48000, 16, 0x3);
      auto decoder = MakeDecoder(media_type);
      std::vector<Decoded> aus;
      for (size_t at = 0, i = 0; at < stream.size(); ++i) {
        const size_t size = std::min(kSizes[i % kSizes.size()], stream.size() - at);
        const std::optional<int64_t> stamp = at == 0 ? std::optional<int64_t>(0) : std::nullopt;
        ASSERT_TRUE(assembler.Deliver(Packet(ConstBytes(stream).subspan(at, size), stamp)));
        at += size;
        DecodeAll(assembler, *decoder, aus);
      }
      assembler.SetProperty(AsmProp_EndOfStream, 1);
      DecodeAll(assembler, *decoder, aus);

      ASSERT_FALSE(aus.empty());
      const AudioFormatRecord& format = aus[0].au.format;
      EXPECT_TRUE(aus[0].au.mediaTypeChanged);
      EXPECT_EQ(format.channels, channels);
      EXPECT_EQ(format.channelMask, mask);
      EXPECT_EQ(format.sampleRate, rate);
      EXPECT_EQ(format.bitsPerSample, bits);
      std::vector<uint8_t> pcm;
      for (const Decoded& d : aus) pcm.insert(pcm.end(), d.pcm.begin(), d.pcm.end());
      EXPECT_TRUE(pcm == ExpectedPcm(signal, LpcmStream::kBluRay)) << "the PCM differs";
    }
  }
}

// A block that begins inside a time-stamped packet starts as far after the stamp as the bytes
// before it in that packet take.
TEST(PcmAssembler, BlocksTakeTheirTimeFromWhereTheyBeginInAStampedPacket) {
  PCMAUAssembler assembler(1024, 48000, 2, 16);
  const std::vector<uint8_t> stream(10000 + 6000);
  const int64_t t = 1'000'000, t2 = 3'000'000, block = FramesToTime(1024, 48000);
  std::vector<CollectedAU> aus;
  auto take = [&] {
    while (CountedPtr<AUBase> au = assembler.GetNextAU()) {
      aus.push_back(
          {{}, au->start, au->Duration(), true, false, au->mediaTypeChanged, au->Format()});
      EXPECT_EQ(au->GetData().size(), 4096u);
    }
  };
  ASSERT_TRUE(assembler.Deliver(Packet(ConstBytes(stream).first(10000), t)));
  take();
  ASSERT_EQ(aus.size(), 2u);
  ASSERT_TRUE(assembler.Deliver(Packet(ConstBytes(stream).subspan(10000), t2)));
  take();
  ASSERT_EQ(aus.size(), 3u);
  EXPECT_EQ(aus[0].start, t);
  EXPECT_EQ(aus[1].start, t + block);
  EXPECT_EQ(aus[2].start, t + 2 * block);  // begun in the first packet
  EXPECT_FALSE(aus[0].mediaTypeChanged);
  EXPECT_EQ(aus[0].duration, block);

  ASSERT_TRUE(assembler.Deliver(Packet(ConstBytes(stream).first(8192), std::nullopt)));
  take();
  ASSERT_EQ(aus.size(), 5u);
  EXPECT_EQ(aus[3].start, t2 + static_cast<int64_t>(2288.0 / 4096 * static_cast<double>(block)));
}

}  // namespace
}  // namespace kelto::testing
