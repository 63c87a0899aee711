// The shared assembler checks, tried on a small framed format: they pass a sound assembler, and
// they catch one that loses a frame whose sync word straddles two packets.
#include "tests/stream/au_check.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/stream/toy_assembler.h"

namespace kelto::testing {
namespace {

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> frames) {
  std::vector<uint8_t> out;
  for (const auto& frame : frames) out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

std::unique_ptr<AUBaseAssembler> MakeToy() { return std::make_unique<ToyAssembler>(); }

// Judges only the bytes it happens to be shown, as if the next packet would never come.
class ShortSightedToy final : public ToyAssembler {
 protected:
  FrameHeader ParseHeader(ConstBytes bytes, bool data_ends) override {
    if (bytes.size() < kHeaderBytes) return {};
    return ToyAssembler::ParseHeader(bytes, data_ends);
  }
};

TEST(AUCheck, CleanStreamWithNoiseAndAFormatChangeFramesTheSameHoweverCut) {
  const std::vector<uint8_t> stream = Concat({{0x00, 0xA5, 0x11},
                                              ToyAssembler::Frame(10, 1, false, 0),
                                              ToyAssembler::Frame(10, 1, false, 1),
                                              ToyAssembler::Frame(7, 1, false, 2),
                                              ToyAssembler::Frame(10, 2, true, 3),
                                              ToyAssembler::Frame(10, 2, true, 4),
                                              ToyAssembler::Frame(10, 2, true, 0xA5)});
  ExpectSameAUsHoweverCut(MakeToy, stream);

  // Announced where the format changes, and each AU taking its own time.
  ToyAssembler toy;
  const std::vector<CollectedAU> aus = CollectAUs(toy, stream, {});
  ASSERT_EQ(aus.size(), 6u);
  EXPECT_TRUE(aus[0].mediaTypeChanged);
  EXPECT_FALSE(aus[1].mediaTypeChanged);
  EXPECT_FALSE(aus[2].mediaTypeChanged);  // a shorter block fits the buffers as they are
  EXPECT_TRUE(aus[3].mediaTypeChanged);
  EXPECT_EQ(aus[3].format.channels, 2u);
  EXPECT_EQ(aus[3].format.sampleRate, 44100u);
  EXPECT_EQ(aus[0].start, 0);
  EXPECT_EQ(aus[2].start, 2 * FramesToTime(10, 48000));
  EXPECT_EQ(aus[4].start, aus[3].start + FramesToTime(10, 44100));
}

TEST(AUCheck, CatchesAnAssemblerThatLosesAStraddlingSyncWord) {
  const std::vector<uint8_t> stream =
      Concat({ToyAssembler::Frame(10, 1, false, 0), ToyAssembler::Frame(10, 1, false, 1),
              ToyAssembler::Frame(10, 1, false, 2)});
  EXPECT_NONFATAL_FAILURE(
      ExpectSameAUsHoweverCut([] { return std::make_unique<ShortSightedToy>(); }, stream),
      "1-byte packets");
}

TEST(AUCheck, GarbageStaysBounded) {
  const std::vector<std::vector<uint8_t>> frames = {ToyAssembler::Frame(200, 4, false, 9),
                                                    ToyAssembler::Frame(30, 1, true, 9)};
  ExpectBoundedOnGarbage(MakeToy, frames);
}

}  // namespace
}  // namespace kelto::testing
