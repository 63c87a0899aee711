// The graph host's program-stream reader finds what the tone generator packed.
#include "tools/source_streams.h"

#include <gtest/gtest.h>

namespace kelto {
namespace {

std::vector<uint8_t> Joined(const SourceOptions& options) {
  std::vector<uint8_t> all;
  for (const SourceChunk& chunk : options.chunks) {
    all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
  }
  return all;
}

TEST(SourceStreamsTest, ProgramStreamGivesBackItsPacketsAndTimes) {
  const std::vector<uint8_t> file = Joined(DemoLpcmStream(Packaging::kDvdPack, 100).source);
  for (Packaging packaging : {Packaging::kPes, Packaging::kDvdPack}) {
    const DemoStream expected = DemoLpcmStream(packaging, 100);
    auto found = ProgramStreamSource(file, packaging);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->type.majortype, expected.source.type.majortype);
    EXPECT_EQ(found->type.subtype, MEDIASUBTYPE_DVD_LPCM_AUDIO);
    const auto wave = ReadWaveFormat(found->type);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->nChannels, 2);
    EXPECT_EQ(wave->nSamplesPerSec, 48000u);
    ASSERT_EQ(found->chunks.size(), expected.source.chunks.size());
    for (size_t i = 0; i < found->chunks.size(); ++i) {
      EXPECT_EQ(found->chunks[i].bytes, expected.source.chunks[i].bytes) << i;
      EXPECT_EQ(found->chunks[i].start, expected.source.chunks[i].start) << i;
    }
  }
}

TEST(SourceStreamsTest, NoAudioStreamNoSource) {
  std::vector<uint8_t> file = Joined(DemoLpcmStream(Packaging::kDvdPack, 100).source);
  file[14 + 3] = 0xE0;  // the first packet becomes video
  file.resize(file.size() / 2 - 7);
  EXPECT_FALSE(ProgramStreamSource({}, Packaging::kPes));
  const std::vector<uint8_t> garbage(5000, 0x47);
  EXPECT_FALSE(ProgramStreamSource(garbage, Packaging::kPes));
  // A stream cut inside a packet keeps the whole packets before the cut.
  auto cut = ProgramStreamSource(file, Packaging::kPes);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->chunks.size(), 3u);  // before the cut in the fifth pack, all but the first (video)
  EXPECT_EQ(cut->chunks[0].start, 0);  // times count from the first audio packet
}

}  // namespace
}  // namespace kelto
