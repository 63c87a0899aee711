// The LPCM decoders on the byte layouts that DVD-Video and Blu-ray give, and against what ffmpeg's
// encoders write for the same signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "stream/lpcm_au_assembler.h"
#include "stream/lpcm_audio_decoder.h"
#include "tests/stream/au_check.h"
#include "tests/stream/lpcm_writer.h"

namespace kelto::testing {
namespace {

using ByteList = std::vector<uint8_t>;

std::unique_ptr<LPCMAudioDecoder> MakeDecoder(LpcmStream kind, uint32_t bits, uint32_t channels) {
  std::unique_ptr<LPCMAudioDecoder> decoder;
  if (kind == LpcmStream::kBluRay) {
    decoder = std::make_unique<BDLPCMAudioDecoder>();
  } else {
    decoder = std::make_unique<LPCMAudioDecoder>(kind == LpcmStream::kPlain);
  }
  const LPCMFormat format{bits, channels, 48000, bits, channels, 48000};
  decoder->Init(&format, 0);
  return decoder;
}

// Decodes into a buffer of `capacity` and gives what was written, or nothing on failure.
std::optional<ByteList> Decode(AUDecompressor& decoder, const ByteList& in, uint32_t capacity) {
  ByteList out(capacity + 8, 0xEE);
  uint32_t length = capacity;
  if (!decoder.Decode(in.data(), static_cast<uint32_t>(in.size()), out.data(), &length, nullptr)) {
    return std::nullopt;
  }
  for (size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "wrote past the end";
  out.resize(length);
  return out;
}

TEST(LpcmDecoder, ConvertsEachLayoutToLittleEndianInterleavedPcm) {
  struct Case {
    const char* name;
    LpcmStream kind;
    uint32_t bits, channels;
    ByteList in, out;
  };
  const Case cases[] = {
      {"DVD 16 stereo",
       LpcmStream::kDvd,
       16,
       2,
       {0x12, 0x34, 0x56, 0x78},
       {0x34, 0x12, 0x78, 0x56}},
      {"DVD 16 mono", LpcmStream::kDvd, 16, 1, {0x12, 0x34, 0x56, 0x78}, {0x34, 0x12, 0x78, 0x56}},
      {"DVD 20 stereo",
       LpcmStream::kDvd,
       20,
       2,
       {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0xAB, 0xCD},
       {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE}},
      {"DVD 20 mono, two groups",
       LpcmStream::kDvd,
       20,
       1,
       {0x12, 0x34, 0x56, 0x78, 0xAB, 0x9A, 0xBC, 0xDE, 0xF0, 0xCD},
       {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE}},
      {"DVD 24 stereo",
       LpcmStream::kDvd,
       24,
       2,
       {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44},
       {0x11, 0x34, 0x12, 0x22, 0x78, 0x56, 0x33, 0xBC, 0x9A, 0x44, 0xF0, 0xDE}},
      {"DVD 24 mono",
       LpcmStream::kDvd,
       24,
       1,
       {0x12, 0x34, 0x56, 0x78, 0xAA, 0xBB},
       {0xAA, 0x34, 0x12, 0xBB, 0x78, 0x56}},
      {"DVD 24 stereo, a group and a half: only the whole group",
       LpcmStream::kDvd,
       24,
       2,
       {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44, 1, 2, 3, 4, 5, 6},
       {0x11, 0x34, 0x12, 0x22, 0x78, 0x56, 0x33, 0xBC, 0x9A, 0x44, 0xF0, 0xDE}},
      {"plain", LpcmStream::kPlain, 16, 2, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
      {"Blu-ray 16",
       LpcmStream::kBluRay,
       16,
       2,
       {0x12, 0x34, 0x56, 0x78},
       {0x34, 0x12, 0x78, 0x56}},
      {"Blu-ray 24", LpcmStream::kBluRay, 24, 1, {0x12, 0x34, 0x56}, {0x56, 0x34, 0x12}},
      {"Blu-ray 32", LpcmStream::kBluRay, 32, 1, {1, 2, 3, 4, 5}, {4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    auto decoder = MakeDecoder(c.kind, c.bits, c.channels);
    EXPECT_EQ(Decode(*decoder, c.in, 64), c.out) << c.name;
  }
}

TEST(LpcmDecoder, RefusesWhatItCannotConvertAndNeverWritesPastTheOutput) {
  const ByteList five_thousand(5000, 0x5A);
  for (const LpcmStream kind : {LpcmStream::kPlain, LpcmStream::kDvd, LpcmStream::kBluRay}) {
    auto decoder = MakeDecoder(kind, 16, 2);
    EXPECT_EQ(Decode(*decoder, five_thousand, 4096), ByteList(4096, 0)) << "silence";
  }
  EXPECT_EQ(Decode(*MakeDecoder(LpcmStream::kDvd, 32, 2), {1, 2, 3, 4}, 64), std::nullopt);
  EXPECT_EQ(Decode(*MakeDecoder(LpcmStream::kBluRay, 8, 2), {1, 2, 3, 4}, 64), std::nullopt);
  EXPECT_EQ(Decode(*MakeDecoder(LpcmStream::kBluRay, 40, 1), ByteList(10), 64), std::nullopt);
}

TEST(LpcmDecoder, TwentyBitDvdIsAnnouncedAsItIsAndDecodesToSixteen) {
  LPCMAudioDecoder dvd(false), plain(true);
  BDLPCMAudioDecoder bluray;
  const AudioFormatRecord stream{2, 48000, 20, 800, 0x3};
  AudioFormatRecord out;
  EXPECT_TRUE(dvd.NegotiateOutputFormat(stream, {2, 48000, 16, 0, 0x3}, out));
  EXPECT_EQ(out, (AudioFormatRecord{2, 48000, 16, 800, 0x3}));
  EXPECT_FALSE(dvd.NegotiateOutputFormat(stream, stream, out));
  EXPECT_TRUE(bluray.NegotiateOutputFormat(stream, stream, out));
  EXPECT_EQ(out.bitsPerSample, 20u);
  EXPECT_TRUE(plain.NegotiateOutputFormat(stream, stream, out));
}

// ffmpeg's DVD and Blu-ray encoders give each packet a header of their own (3 and 4 bytes): in the
// filter the input pin strips the DVD one, and the Blu-ray one is read by its own assembler; here
// both are cut away by the packet sizes ffmpeg reports, to hold the decoders to the bare samples.
#ifndef _WIN32
std::string Run(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    if (pclose(pipe) != 0) output.clear();
  }
  return output;
}

// What ffmpeg's encoder makes of the signal: its packets back to back, and a line of its framecrc
// listing for each of them.
struct FfmpegCoded {
  ByteList bytes;
  std::string crc;
};

// `layout` names the signal's channels as ffmpeg does; without it, ffmpeg counts them.
std::optional<FfmpegCoded> RunFfmpegEncoder(const LpcmSignal& signal, const std::string& codec,
                                            const std::string& layout = "") {
  // Names of this process's own: other test runs may share the folder.
  const std::string stem = ::testing::TempDir() + "/lpcm_" + std::to_string(getpid());
  const std::string source = stem + "_source.raw", coded = stem + "_coded.raw";
  {
    std::ofstream out(source, std::ios::binary);
    for (const int32_t s : signal.samples) {
      const uint32_t word = static_cast<uint32_t>(s) << 8;
      out.write(reinterpret_cast<const char*>(&word), sizeof word);
    }
  }
  const std::string channels =
      layout.empty() ? " -ac " + std::to_string(signal.channels) : " -ch_layout '" + layout + "'";
  const std::string input = "ffmpeg -nostdin -hide_banner -loglevel error -f s32le -ar " +
                            std::to_string(signal.sampleRate) + channels + " -i " + source +
                            " -map 0:a -c:a " + codec + " -sample_fmt " +
                            (signal.bits == 16 ? "s16" : "s32");
  FfmpegCoded result;
  result.crc = Run(input + " -f framecrc -");
  const bool ran =
      !result.crc.empty() && !Run(input + " -y -f data " + coded + " && echo ok").empty();
  std::ifstream in(coded, std::ios::binary);
  result.bytes.assign(std::istreambuf_iterator<char>(in), {});
  std::remove(source.c_str());
  std::remove(coded.c_str());
  if (!ran) return std::nullopt;
  return result;
}

// The samples alone, each packet's header (3 bytes for DVD, 4 for Blu-ray) cut away by the packet
// sizes that ffmpeg reports.
std::optional<ByteList> EncodeWithFfmpeg(const LpcmSignal& signal, LpcmStream kind) {
  const std::optional<FfmpegCoded> coded =
      RunFfmpegEncoder(signal, kind == LpcmStream::kDvd ? "pcm_dvd" : "pcm_bluray");
  if (!coded) return {};
  const ByteList& all = coded->bytes;
  const size_t header = kind == LpcmStream::kDvd ? 3 : 4;
  ByteList payload;
  std::istringstream lines(coded->crc);
  size_t at = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t size = 0;
    char comma = 0;
    std::istringstream fields(line);
    std::string skip;
    for (int i = 0; i < 4; ++i) std::getline(fields, skip, ',');
    fields >> size >> comma;
    if (size < header || at + size > all.size()) return {};
    payload.insert(payload.end(), all.begin() + at + header, all.begin() + at + size);
    at += size;
  }
  return payload;
}

bool HaveFfmpeg() {
  return std::system("ffmpeg -hide_banner -loglevel quiet -version >/dev/null 2>&1") == 0;
}

TEST(LpcmDecoder, DecodesWhatFfmpegEncodesToTheSourceSignal) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  struct Case {
    LpcmStream kind;
    uint32_t bits;
  };
  for (const Case c : {Case{LpcmStream::kDvd, 16}, Case{LpcmStream::kDvd, 24},
                       Case{LpcmStream::kBluRay, 16}, Case{LpcmStream::kBluRay, 24}}) {
    SCOPED_TRACE(std::to_string(c.bits) + (c.kind == LpcmStream::kDvd ? " DVD" : " Blu-ray"));
    const LpcmSignal signal = LpcmSignal::Make(2, 48000, c.bits, 5040);  // whole packets of both
    const std::optional<ByteList> coded = EncodeWithFfmpeg(signal, c.kind);
    ASSERT_TRUE(coded) << "ffmpeg failed";
    const ByteList written = WriteLpcm(signal, c.kind);
    ASSERT_EQ(coded->size(), written.size());
    const auto differs = std::mismatch(coded->begin(), coded->end(), written.begin());
    ASSERT_TRUE(differs.first == coded->end())
        << "the writer of these tests disagrees from byte " << differs.first - coded->begin();

    const LpcmPacking packing =
        c.kind == LpcmStream::kDvd ? LpcmPacking::kDvdGroups : LpcmPacking::kWholeBytes;
    LPCMAUAssembler assembler(2, 48000, c.bits, 0x3, packing);
    auto decoder = MakeDecoder(c.kind, c.bits, 2);
    ByteList pcm;
    const std::vector<size_t> sizes = {1011, 2164};
    for (const CollectedAU& au : CollectAUs(assembler, *coded, sizes)) {
      const std::optional<ByteList> out = Decode(*decoder, au.bytes, 8192);
      ASSERT_TRUE(out);
      pcm.insert(pcm.end(), out->begin(), out->end());
    }
    EXPECT_TRUE(pcm == ExpectedPcm(signal, c.kind));
  }
}
// ffmpeg's pcm_bluray encoder writes the frames that the writer of these tests does, headers and
// all, in every layout that it takes, at 16 and at 24 bits, but one: in 7.1 at 24 bits it keeps the
// low 24 bits of each 32-bit sample where the other layouts keep the top 24, so that its file does
// not hold the signal given (its decoder reads the writer's frames of 7.1 as the signal). That
// layout is left out here; the decoder reads it as the format lays it out.
TEST(LpcmDecoder, FfmpegWritesBluRayFramesAsTheFormatLaysThemOut) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  struct Layout {
    const char* name;
    uint32_t mask;
  };
  constexpr Layout kLayouts[] = {{"mono", 0x4},        {"stereo", 0x3},      {"3.0", 0x7},
                                 {"3.0(back)", 0x103}, {"4.0", 0x107},       {"quad(side)", 0x603},
                                 {"5.0(side)", 0x607}, {"5.1(side)", 0x60F}, {"7.0", 0x637},
                                 {"7.1", 0x63F}};
  for (const uint32_t bits : {16u, 24u}) {
    for (const Layout& l : kLayouts) {
      if (bits == 24 && l.mask == 0x63F) continue;
      SCOPED_TRACE(std::string(l.name) + ", " + std::to_string(bits) + " bits");
      const std::optional<BdLpcmAssignment> assignment = BdLpcmAssignmentOf(l.mask);
      ASSERT_TRUE(assignment);
      const LpcmSignal signal =
          LpcmSignal::Make(static_cast<uint32_t>(assignment->speakers.size()), 48000, bits, 5040);
      const std::optional<FfmpegCoded> coded = RunFfmpegEncoder(signal, "pcm_bluray", l.name);
      ASSERT_TRUE(coded) << "ffmpeg failed";
      // Each frame as long as ffmpeg chose to make it.
      const uint32_t frame_bytes = assignment->Slots() * (bits / 8);
      uint32_t first = 0;
      size_t at = 0;
      while (at + 4 <= coded->bytes.size() && first < signal.Frames()) {
        const uint32_t frames = (coded->bytes[at] << 8 | coded->bytes[at + 1]) / frame_bytes;
        ASSERT_GT(frames, 0u) << "at byte " << at;
        ASSERT_LE(first + frames, signal.Frames()) << "at byte " << at;
        const ByteList written = WriteBdLpcmFrame(signal, *assignment, first, frames);
        ASSERT_LE(at + written.size(), coded->bytes.size());
        const auto differs =
            std::mismatch(written.begin(), written.end(), coded->bytes.begin() + at);
        ASSERT_TRUE(differs.first == written.end())
            << "ffmpeg's frame at byte " << at << " differs from byte "
            << differs.first - written.begin();
        at += written.size();
        first += frames;
      }
      EXPECT_EQ(at, coded->bytes.size());
      EXPECT_EQ(first, signal.Frames());
    }
  }
}
#endif

}  // namespace
}  // namespace kelto::testing
