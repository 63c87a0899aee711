/*
 * Checks how a mixer source turns channel layouts into routes, how it scales them, and how it
 * buffers what is written to it. The engine's output format is set before the source's own format,
 * and routes are added or built after both. Tests that move audio also register the source and a
 * receiver with the engine, then call Write and look at what the receiver got. With one source at
 * the output's rate, each block written comes out as one delivery.
 */
#include "postproc/mixer/mixer_input_source.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "postproc/mixer/mixer_engine.h"
#include "support/channel_mask.h"
#include "tests/postproc/mixer/mixer_test_support.h"

namespace kelto {
namespace {

using testing::Pcm16;
using testing::RecordingDest;
using testing::Samples16;

using Route = std::pair<uint32_t, uint32_t>;  // input channel, output channel

// Turns byte offsets within an input frame into channel numbers. Dividing by 2 holds only for
// 16-bit sources, which is what the test using it sets up. Routes keep their slot order, so the
// comparison also checks the order in which they were built.
std::vector<Route> RoutesOf(const MixerInputSource& source) {
  std::vector<Route> routes;
  for (const MixRoute& r : source.Routes())
    routes.emplace_back(r.source_offset / 2, r.output_channel);
  return routes;
}

TEST(MixerInputSource, DefaultPairsRouteEachSpeakerAndScaleByTheFullestOutput) {
  struct Case {
    uint32_t in, out;
    std::vector<Route> routes;
    // One gain serves all routes of the source: 0x10000 divided by the number of inputs meeting in
    // the fullest output. In 5.1 to stereo the left output takes channels 0, 2 and 4, so the gain
    // is 65536 / 3 = 21845.
    int32_t gain;
  };
  const Case cases[] = {
      // FL FR C LFE BL BR: the centre to both fronts, each back to its front, the LFE dropped.
      {kLayout5_1, kLayoutStereo, {{0, 0}, {1, 1}, {2, 0}, {2, 1}, {4, 0}, {5, 1}}, 21845},
      {kLayout7_1,
       kLayoutStereo,
       {{0, 0}, {1, 1}, {2, 0}, {2, 1}, {4, 0}, {5, 1}, {6, 0}, {7, 1}},
       16384},
      {kLayoutStereo, kLayout5_1, {{0, 0}, {1, 1}}, 0x10000},
      // Sides to the backs, which the source lacks.
      {0x60F, kLayout5_1, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, 0x10000},
      {kLayoutMono, kLayoutStereo, {{0, 0}, {0, 1}}, 0x10000},
  };
  for (const Case& c : cases) {
    MixerEngine engine;
    engine.SetOutputFormat(48000, 16, c.out);
    MixerInputSource source(engine);
    source.SetFormat(48000, 16, c.in);
    source.BuildRemix(kDefaultRemixPairs);
    EXPECT_EQ(RoutesOf(source), c.routes) << std::hex << c.in;
    for (const MixRoute& r : source.Routes()) EXPECT_EQ(r.gain, c.gain) << std::hex << c.in;
  }
}

TEST(MixerInputSource, DefaultPairTableHoldsEveryPairAndEnds) {
  // The count leaves out the closing entry, whose zero input mask ends the table. BuildRemix gets
  // the table without a length.
  EXPECT_NE(kDefaultRemixPairs[kDefaultRemixPairCount - 1].input_mask, 0u);
  EXPECT_EQ(kDefaultRemixPairs[kDefaultRemixPairCount].input_mask, 0u);
  for (size_t i = 0; i < kDefaultRemixPairCount; ++i) {
    // Each pair moves exactly one speaker, and never to itself.
    EXPECT_EQ(ChannelMaskBitCount(kDefaultRemixPairs[i].input_mask), 1u) << i;
    EXPECT_EQ(kDefaultRemixPairs[i].input_mask & kDefaultRemixPairs[i].output_mask, 0u) << i;
  }
}

TEST(MixerInputSource, AttenuationStepsAreThirdsOfAHalving) {
  MixerEngine engine;
  engine.SetOutputFormat(48000, 16, kLayoutStereo);
  MixerInputSource source(engine);
  source.SetFormat(48000, 16, kLayoutStereo);
  struct Case {
    // The gain is 0x10000 x 2^(attenuation / 3), rounded to nearest: -1 gives 52016 (0xCB30), -3
    // exactly half, and -94 is so small that it becomes 0. Such a route is still added and takes a
    // slot.
    int attenuation;
    int32_t gain;
  };
  const Case cases[] = {{0, 0x10000}, {-1, 0xCB30}, {-2, 0xA145}, {-3, 0x8000},
                        {-7, 0x32CC}, {-94, 0},     {-95, 0}};
  for (const Case& c : cases) {
    // AddRoute returns the index of the slot it filled, which is the number of routes before the
    // call.
    const size_t slot = source.Routes().size();
    EXPECT_EQ(source.AddRoute(0, 1, c.attenuation), int(slot));
  }
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(source.Routes()[i].gain, cases[i].gain) << i;
  EXPECT_EQ(source.AddRoute(2, 0, 0), -1);  // no third input channel
  EXPECT_EQ(source.AddRoute(0, 2, 0), -1);  // no third output channel
  // Fills the remaining slots until a valid route is refused, so the final count is the limit
  // itself.
  while (source.AddRoute(0, 0, 0) >= 0) {
  }
  EXPECT_EQ(source.Routes().size(), MixerInputSource::kMaxRoutes);
}

TEST(MixerInputSource, BufferGrowsInWholeStepsAndRestartsWhenDelivered) {
  MixerEngine engine;
  engine.SetOutputFormat(48000, 16, kLayoutStereo);
  MixerInputSource source(engine);
  source.SetFormat(48000, 16, kLayoutStereo);
  source.BuildRemix(kDefaultRemixPairs);
  engine.AddInput(source);
  RecordingDest dest;
  engine.AddDest(dest);

  std::vector<uint8_t> block(1000);
  source.Write(block, 0, 1);
  EXPECT_EQ(source.Capacity(), 60480u);
  block.resize(70000);
  source.Write(block, 1, 2);
  EXPECT_EQ(source.Capacity(), 120960u);
  // Had the previous 70000 bytes stayed in place, 140000 would be needed and the capacity would
  // grow past 120960.
  source.Write(block, 2, 3);  // the buffer started again from its beginning
  EXPECT_EQ(source.Capacity(), 120960u);
  EXPECT_EQ(dest.deliveries.size(), 3u);
}

// Each speaker of the common layouts, alone in its frame, arrives where the pair table sends it.
TEST(MixerInputSource, EachSpeakerArrivesWhereThePairsSendIt) {
  constexpr uint32_t FL = kSpeakerFrontLeft, FR = kSpeakerFrontRight, FC = kSpeakerFrontCentre,
                     LFE = kSpeakerLfe, BL = kSpeakerBackLeft, BR = kSpeakerBackRight,
                     FLC = kSpeakerFrontLeftOfCentre, FRC = kSpeakerFrontRightOfCentre,
                     BC = kSpeakerBackCentre, SL = kSpeakerSideLeft, SR = kSpeakerSideRight;
  struct Case {
    uint32_t in, out, speaker, arrives;
    // The gain is that of the whole source, even where the speaker is dropped or is alone in its
    // output: the LFE of 7.1 reaches 5.1 halved because other outputs take two inputs.
    int32_t gain;
  };
  const Case cases[] = {
      {kLayout5_1, kLayoutStereo, FL, FL, 21845},
      {kLayout5_1, kLayoutStereo, FC, FL | FR, 21845},
      {kLayout5_1, kLayoutStereo, LFE, 0, 21845},
      {kLayout5_1, kLayoutStereo, BL, FL, 21845},
      {kLayout5_1, kLayoutStereo, BR, FR, 21845},
      {kLayout7_1, kLayoutStereo, SL, FL, 16384},
      {kLayout7_1, kLayoutStereo, SR, FR, 16384},
      {kLayout7_1, kLayout5_1, SL, FL | BL, 0x8000},  // where the source's own backs play
      {0x607, kLayoutQuad, SL, BL, 0x8000},           // where they do not
      {0x607, kLayoutQuad, SR, BR, 0x8000},
      {kLayoutQuad, 0x607, BL, SL, 0x10000},
      {kLayout7_1, kLayout5_1, LFE, LFE, 0x8000},
      {kLayout6_1, kLayout5_1, BC, BL | BR, 0x8000},
      {0x60F, kLayoutStereo, SR, FR, 21845},
      {kLayoutQuad, kLayoutStereo, BR, FR, 0x8000},
      {kLayout7_1Wide, kLayout5_1, FLC, FL | FC, 21845},
      {kLayout7_1Wide, kLayout5_1, FRC, FR | FC, 21845},
      {kLayoutStereo, kLayout5_1, FR, FR, 0x10000},
      {kLayoutMono, kLayoutStereo, FC, FL | FR, 0x10000},
  };
  // Times the unity gain 0x10000 this is 2^30, so the product in the expectation below fits a
  // 32-bit int.
  constexpr int16_t kImpulse = 0x4000;
  for (const Case& c : cases) {
    MixerEngine engine;
    engine.SetOutputFormat(48000, 16, c.out);
    MixerInputSource source(engine);
    source.SetFormat(48000, 16, c.in);
    source.BuildRemix(kDefaultRemixPairs);
    engine.AddInput(source);
    RecordingDest dest;
    engine.AddDest(dest);

    std::vector<int16_t> frame(ChannelMaskBitCount(c.in));
    // The other channels stay 0, so whatever arrives comes from this speaker alone.
    frame[ChannelIndex(c.in, c.speaker)] = kImpulse;
    std::vector<uint8_t> bytes = Pcm16(frame);
    source.Write(bytes, 0, 1);
    ASSERT_EQ(dest.deliveries.size(), 1u);
    const std::vector<int16_t> out = Samples16(dest.deliveries[0].bytes);
    ASSERT_EQ(out.size(), ChannelMaskBitCount(c.out));
    // Visits the speakers of the output mask from the lowest bit up, clearing one bit each turn:
    // 0x33, 0x32, 0x30, 0x20, then 0 ends the loop.
    for (uint32_t s = LowestSpeaker(c.out), rest = c.out; rest;
         rest &= rest - 1, s = LowestSpeaker(rest)) {
      // At a gain of 21845 the impulse 16384 arrives as 5461. An output the speaker is not sent to
      // must be exactly 0.
      const int16_t expected = (c.arrives & s) ? int16_t(kImpulse * c.gain / 0x10000) : 0;
      EXPECT_EQ(out[ChannelIndex(c.out, s)], expected)
          << std::hex << c.in << " speaker " << c.speaker << " at " << s;
    }
  }
}

}  // namespace
}  // namespace kelto
