/*
 * Checks which output formats are offered for a remix of a given input, in what order, and for
 * which inputs none are offered.
 */
#include "postproc/post_processor_factory.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelto {
namespace {

TEST(PostProcessorFactory, RemixCandidatesGoDownInBitsThenChannelsThenRate) {
  std::vector<AudioFormatRecord> formats;
  EnumerateRemixOutputFormats({6, 96000, 24, 0, 0x3F}, formats);
  // Three widths, three channel counts and two rates make 18 combinations; leaving out the input's
  // own format gives 17.
  ASSERT_EQ(formats.size(), 17u);
  EXPECT_EQ(formats[0], (AudioFormatRecord{6, 96000, 20, 0, 0x3F}));
  EXPECT_EQ(formats[2], (AudioFormatRecord{4, 96000, 24, 0, 0x33}));
  EXPECT_EQ(formats[8], (AudioFormatRecord{6, 48000, 24, 0, 0}));
  EXPECT_EQ(formats[16], (AudioFormatRecord{2, 48000, 16, 0, 0x3}));

  for (auto input : {AudioFormatRecord{2, 48000, 16, 0, 3}, AudioFormatRecord{2, 44100, 24, 0, 3},
                     AudioFormatRecord{1, 48000, 16, 0, 4}}) {
    // Empties the list so that records from the call before cannot count.
    formats.clear();
    EnumerateRemixOutputFormats(input, formats);
    EXPECT_TRUE(formats.empty()) << input.sampleRate;
  }
}

}  // namespace
}  // namespace kelto
