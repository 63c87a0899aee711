// The recycled blocks behind counted values: a block given back serves the next object of its
// size, and threads that take and give back at once never share a block.
#include "stream/recycled_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "stream/counted_ptr.h"

namespace kelto {
namespace {

TEST(RecycledBlocks, ABlockGivenBackServesTheNextOfItsSizeAndLargeOnesComeFromTheHeap) {
  for (size_t bytes : {size_t{1}, size_t{100}, size_t{512}, size_t{4096}}) {
    void* first = TakeRecycledBlock(bytes);
    std::memset(first, 0xA5, bytes);
    GiveBackRecycledBlock(first, bytes);
    void* second = TakeRecycledBlock(bytes);
    if (kBlocksAreRecycled && bytes <= 512) {
      EXPECT_EQ(second, first) << bytes;
    }
    std::memset(second, 0x5A, bytes);  // the whole size is there to be written
    GiveBackRecycledBlock(second, bytes);
  }
}

// Each thread marks the blocks it holds with its own number and finds the marks intact before it
// gives them back; counted values made on one thread are dropped on another.
TEST(RecycledBlocks, ThreadsTakingAndGivingBackAtOnceNeverShareABlock) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  constexpr size_t kSizes[] = {24, 40, 72, 200, 480};
  // Each thread posts a counted value to the next one's mailbox, and empties its own.
  struct Mailbox {
    std::mutex lock;
    std::vector<CountedPtr<std::vector<int>>> values;
  };
  std::vector<Mailbox> mailboxes(kThreads);
  std::vector<std::thread> threads;
  std::vector<int> faults(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::pair<uint8_t*, size_t>> held;
      for (int round = 0; round < kRounds; ++round) {
        for (size_t bytes : kSizes) {
          auto* block = static_cast<uint8_t*>(TakeRecycledBlock(bytes));
          std::memset(block, t + 1, bytes);
          held.emplace_back(block, bytes);
        }
        // Blocks are given back in another order than they were taken, some a round later.
        while (held.size() > 3) {
          auto [block, bytes] = held[held.size() / 2];
          held.erase(held.begin() + static_cast<ptrdiff_t>(held.size() / 2));
          for (size_t i = 0; i < bytes; ++i) faults[t] += block[i] != t + 1;
          GiveBackRecycledBlock(block, bytes);
        }
        std::vector<CountedPtr<std::vector<int>>> received;
        {
          std::lock_guard hold(mailboxes[t].lock);
          received.swap(mailboxes[t].values);
        }
        received.clear();
        auto value = MakeCounted<std::vector<int>>(3, t);
        std::lock_guard hold(mailboxes[(t + 1) % kThreads].lock);
        mailboxes[(t + 1) % kThreads].values.push_back(std::move(value));
      }
      for (auto [block, bytes] : held) GiveBackRecycledBlock(block, bytes);
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace kelto
