// Once the first access units are made and dropped, an assembler hands out the next ones without
// going to the heap: their counted blocks are recycled.
#include <gtest/gtest.h>

#include <vector>

#include "stream/counted_ptr.h"
#include "stream/recycled_blocks.h"
#include "tests/stream/toy_assembler.h"
#include "tests/support/allocation_count.h"

namespace kelto::testing {
namespace {

TEST(SteadyAssembly, AccessUnitsAfterTheFirstFewAllocateNothing) {
  if (!kBlocksAreRecycled) GTEST_SKIP() << "the heap serves every block in this build";
  std::vector<uint8_t> stream;
  for (int i = 0; i < 300; ++i) {
    const std::vector<uint8_t> frame = ToyAssembler::Frame(10, 2, false, uint8_t(i));
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  ToyAssembler toy;
  toy.Deliver(MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(ConstBytes(stream)),
                                           StreamingProps{.start = 0, .timeValid = true}));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(toy.GetNextAU());
  const size_t before = AllocationCount();
  int taken = 0;
  while (CountedPtr<AUBase> au = toy.GetNextAU()) ++taken;
  EXPECT_GT(taken, 250);
  EXPECT_EQ(AllocationCount() - before, 0u) << "over " << taken << " access units";
}

}  // namespace
}  // namespace kelto::testing
