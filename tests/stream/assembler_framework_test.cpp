// The framing framework on a small framed format: what is copied and what is not, where packet time
// stamps and flags go, and what flushes, restarts and the properties change.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "stream/counted_ptr.h"
#include "tests/stream/au_check.h"
#include "tests/stream/toy_assembler.h"

namespace kelto::testing {
namespace {

using ByteList = std::vector<uint8_t>;

// Drives a ToyAssembler with streams of small equal frames, sliced at chosen offsets, and checks
// where the AUs' bytes lie, their times and their flags. Frames builds a stream, Packet wraps a
// slice of it for Deliver, and Take empties the assembler. Packets point into the test's own
// vector, which therefore has to outlive them. The last two tests exercise the reference count and
// the fixed-size buffer directly.
constexpr int64_t kFrameTime = 2083;  // 10 sample frames at 48 kHz

ByteList Frames(size_t count, uint8_t fill = 0) {
  ByteList out;
  for (size_t i = 0; i < count; ++i) {
    const ByteList frame = ToyAssembler::Frame(10, 1, false, static_cast<uint8_t>(fill + i));
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}
// Has to equal the length of one frame made by Frames, as the tests cut streams at multiples of
// it.
constexpr size_t kFrameBytes = ToyAssembler::kHeaderBytes + 20;

CountedPtr<StreamingBuffer> Packet(ConstBytes bytes, const StreamingProps& props = {}) {
  return MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(bytes), props);
}

StreamingProps Stamp(int64_t time) { return {.start = time, .timeValid = true}; }

// Compares addresses, not contents, which is how a test tells an AU left in its packet from a
// gathered one.
bool Within(ConstBytes inner, ConstBytes outer) {
  return inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size();
}

using Starts = std::pair<int64_t, int64_t>;

class Framework : public ::testing::Test {
 protected:
  std::vector<CountedPtr<AUBase>> Take() {
    std::vector<CountedPtr<AUBase>> aus;
    while (CountedPtr<AUBase> au = toy_.GetNextAU()) aus.push_back(au);
    return aus;
  }
  ToyAssembler toy_;
};

TEST_F(Framework, WholeFramesStayInTheirPacketAndSplitOnesAreGathered) {
  const ByteList stream = Frames(5);
  const ConstBytes first = ConstBytes(stream).first(3 * kFrameBytes + 10);
  ASSERT_TRUE(toy_.Deliver(Packet(first, Stamp(0))));
  const auto in_first = Take();
  ASSERT_EQ(in_first.size(), 3u);
  for (const auto& au : in_first) EXPECT_TRUE(Within(au->GetData(), first));

  const ConstBytes second = ConstBytes(stream).subspan(first.size());
  ASSERT_TRUE(toy_.Deliver(Packet(second)));
  toy_.SetProperty(AsmProp_EndOfStream, 1);
  const auto rest = Take();
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_FALSE(Within(rest[0]->GetData(), second));  // gathered in the pool's memory
  EXPECT_TRUE(Within(rest[1]->GetData(), second));
  EXPECT_TRUE(std::equal(rest[0]->GetData().begin(), rest[0]->GetData().end(),
                         stream.begin() + 3 * kFrameBytes));
  // The second packet has no stamp, so time runs on from 0 by frame durations: 4 * 2083 = 8332, in
  // units of 100 ns.
  EXPECT_EQ(rest[1]->start, 4 * kFrameTime);
}

// A stamp belongs to the first AU that begins inside its packet, or failing that to the next one.
TEST_F(Framework, AStampThatOnlyContinuesAnAUGoesToTheNext) {
  // The cuts fall at 10, 14 and 14 + kFrameBytes. The second AU begins at kFrameBytes, inside the
  // third packet, so 90'000 wins over the 50'000 left waiting. The third AU begins in the
  // unstamped fourth packet and gets 90'000 + 2083 = 92'083.
  const ByteList stream = Frames(4);
  ASSERT_TRUE(toy_.Deliver(Packet(ConstBytes(stream).first(10), Stamp(1000))));
  ASSERT_TRUE(toy_.Deliver(Packet(ConstBytes(stream).subspan(10, 4), Stamp(50'000))));
  ASSERT_TRUE(toy_.Deliver(Packet(ConstBytes(stream).subspan(14, kFrameBytes), Stamp(90'000))));
  ASSERT_TRUE(toy_.Deliver(Packet(ConstBytes(stream).subspan(14 + kFrameBytes))));
  toy_.SetProperty(AsmProp_EndOfStream, 1);
  const auto aus = Take();
  ASSERT_EQ(aus.size(), 4u);
  EXPECT_EQ(aus[0]->start, 1000);
  EXPECT_EQ(aus[1]->start, 90'000);  // begins inside the third packet, which keeps its own
  EXPECT_EQ(aus[2]->start, 90'000 + kFrameTime);
  EXPECT_TRUE(aus[0]->mediaTypeChanged);
  EXPECT_FALSE(aus[1]->mediaTypeChanged);
}

TEST_F(Framework, TimeStampLocksAndTheirFlushes) {
  const ByteList stream = Frames(2);
  // Each call ends the stream, so a Flush has to come before the next one; that flush also lets a
  // new first stamp count.
  auto deliver_two = [&](int64_t first, int64_t second) {
    EXPECT_TRUE(toy_.Deliver(Packet(ConstBytes(stream).first(kFrameBytes), Stamp(first))));
    EXPECT_TRUE(toy_.Deliver(Packet(ConstBytes(stream).subspan(kFrameBytes), Stamp(second))));
    toy_.SetProperty(AsmProp_EndOfStream, 1);
    const auto aus = Take();
    EXPECT_EQ(aus.size(), 2u);
    // A wrong number of AUs gives (0, 0), which matches none of the expected pairs, and nothing is
    // indexed past the list.
    return aus.size() == 2 ? Starts(aus[0]->start, aus[1]->start) : Starts();
  };
  toy_.SetProperty(AsmProp_FirstTimeStampOnly, 1);
  EXPECT_EQ(deliver_two(100, 900'000), Starts(100, 100 + kFrameTime));
  toy_.Flush(0);
  EXPECT_EQ(deliver_two(200, 900'000), Starts(200, 200 + kFrameTime));
  toy_.SetProperty(AsmProp_IgnoreTimeStamps, 1);
  toy_.Flush(7);
  // With stamps ignored, time starts from the argument of Flush: 7, then 7 + 2083 = 2090.
  EXPECT_EQ(deliver_two(300, 900'000), Starts(7, 7 + kFrameTime));
  toy_.SetProperty(AssemblerProperty(0x12345), 1);  // unknown: nothing changes
  toy_.Flush(0);
  EXPECT_EQ(deliver_two(300, 900'000), Starts(0, kFrameTime));
}

// A lone frame shows whether the format is still known: after a plain flush it comes out at once,
// after a restart it is held until more frames follow.
TEST_F(Framework, FlushKeepsTheFormatAndRestartForgetsIt) {
  const ByteList stream = Frames(3);
  ASSERT_TRUE(toy_.Deliver(Packet(stream)));
  EXPECT_EQ(Take().size(), 3u);
  EXPECT_TRUE(toy_.Started());
  toy_.Flush(0);
  EXPECT_TRUE(toy_.Started());
  ASSERT_TRUE(toy_.Deliver(Packet(ConstBytes(stream).first(kFrameBytes))));
  const auto after_flush = Take();
  ASSERT_EQ(after_flush.size(), 1u);
  EXPECT_FALSE(after_flush[0]->mediaTypeChanged);

  toy_.Restart(0);
  EXPECT_FALSE(toy_.Started());
  ASSERT_TRUE(toy_.Deliver(Packet(ConstBytes(stream).first(kFrameBytes))));
  EXPECT_TRUE(Take().empty());  // one header is not enough to believe
  ASSERT_TRUE(toy_.Deliver(Packet(ConstBytes(stream).subspan(kFrameBytes))));
  const auto after_restart = Take();
  ASSERT_FALSE(after_restart.empty());
  EXPECT_TRUE(after_restart[0]->mediaTypeChanged);

  toy_.SetProperty(AsmProp_RedetectOnFlush, 1);
  toy_.Flush(0);
  EXPECT_FALSE(toy_.Started());
  toy_.SetProperty(AsmProp_EndOfStream, 1);
  toy_.Flush(0);  // and every flush clears the end of the stream
  ASSERT_TRUE(toy_.Deliver(Packet(ConstBytes(stream).first(kFrameBytes))));
  EXPECT_TRUE(Take().empty());
}

// A discontinuous packet drops the AU in progress, which still takes its time.
TEST_F(Framework, ADiscontinuityDropsTheAUInProgress) {
  const ByteList stream = Frames(3);
  ASSERT_TRUE(toy_.Deliver(Packet(ConstBytes(stream).first(kFrameBytes + 5), Stamp(0))));
  ASSERT_EQ(Take().size(), 1u);
  StreamingProps broken{.discontinuity = true};
  ASSERT_TRUE(toy_.Deliver(Packet(ConstBytes(stream).subspan(2 * kFrameBytes), broken)));
  toy_.SetProperty(AsmProp_EndOfStream, 1);
  const auto aus = Take();
  ASSERT_EQ(aus.size(), 1u);
  EXPECT_TRUE(aus[0]->discontinuity);
  // The second frame's 5 bytes are dropped but its duration still counts, so the third starts at 2
  // * 2083 = 4166.
  EXPECT_EQ(aus[0]->start, 2 * kFrameTime);
  EXPECT_TRUE(std::equal(aus[0]->GetData().begin(), aus[0]->GetData().end(),
                         stream.begin() + 2 * kFrameBytes));
}

// A gathered AU's memory goes back to the pool on whichever thread lets go of it last, and the
// next frame that spans packets is gathered into it.
TEST_F(Framework, GatheredMemoryIsRecycledFromAnyThread) {
  // The second frame has 10 bytes in the first packet and the third has 14 bytes in the second, so
  // both have to be gathered.
  const ByteList stream = Frames(4);
  ASSERT_TRUE(toy_.Deliver(Packet(ConstBytes(stream).first(kFrameBytes + 10), Stamp(0))));
  ASSERT_TRUE(toy_.Deliver(Packet(ConstBytes(stream).subspan(kFrameBytes + 10, kFrameBytes + 4))));
  auto first = Take();
  ASSERT_EQ(first.size(), 2u);
  const uint8_t* gathered = first[1]->GetData().data();
  // Moving the list leaves no reference on this thread, so clear() on the other one drops the
  // last. The join makes sure this has happened before the next Deliver. From here on the old
  // address is only compared, never read.
  std::thread([held = std::move(first)]() mutable { held.clear(); }).join();

  ASSERT_TRUE(toy_.Deliver(Packet(ConstBytes(stream).subspan(2 * kFrameBytes + 14))));
  toy_.SetProperty(AsmProp_EndOfStream, 1);
  const auto second = Take();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0]->GetData().data(), gathered);
}

TEST(CountedPtr, TheLastOfManyHoldersOnAnyThreadDeletesOnce) {
  // The counter lives outside the object, so it can be read after the deletion, and it is atomic
  // because any thread may run the destructor.
  struct Counted {
    explicit Counted(std::atomic<int>& deaths) : deaths_(deaths) {}
    virtual ~Counted() { ++deaths_; }
    std::atomic<int>& deaths_;
  };
  std::atomic<int> deaths = 0;
  {
    CountedPtr<Counted> original = MakeCounted<Counted>(deaths);
    CountedPtr<Counted>& same = original;
    // An assignment that dropped the old reference before taking the new one would delete the
    // object here, where it has a single holder.
    original = same;  // self-assignment keeps it
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      // Four threads copy and drop 1000 times each on one count; a lost update could delete the
      // object early or never.
      threads.emplace_back([copy = original] {
        // The copies are the point: each takes and drops a reference.
        for (int i = 0; i < 1000; ++i) {
          CountedPtr<Counted> again = copy;  // NOLINT(performance-unnecessary-copy-initialization)
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(deaths, 0);
    CountedPtr<Counted> last = original;
    original.Release();
    EXPECT_EQ(deaths, 0);
    EXPECT_FALSE(last.As<AUBase>());  // not one: empty, the object left alone
  }
  EXPECT_EQ(deaths, 1);
  EXPECT_FALSE(CountedPtr<Counted>(static_cast<Counted*>(nullptr)));
}

TEST(BufferContainer, AppendCopiesOnlyWhatFits) {
  uint8_t memory[4] = {};
  BufferContainer buffer(memory, sizeof memory);
  const uint8_t bytes[] = {1, 2, 3};
  // There is room for 4 bytes: the first call takes 3, the second only its first byte, the third
  // none, which leaves 1, 2, 3, 1 in memory.
  EXPECT_EQ(buffer.Append(bytes), 3u);
  EXPECT_EQ(buffer.Append(bytes), 1u);
  EXPECT_EQ(buffer.Append(bytes), 0u);
  // This is the number of bytes held, not the room left, which is 0 by now.
  EXPECT_EQ(buffer.GetRemaining(), 4u);
  EXPECT_EQ(memory[3], 1);
}

}  // namespace
}  // namespace kelto::testing
