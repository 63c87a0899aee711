#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "stream/buffer_container.h"
#include "stream/counted_ptr.h"
#include "support/bytes.h"

namespace kelto {

// The payloads of the queued packets as one stream of bytes. The head of the stream is read in
// place, inside the first packet; only what has to be seen across a packet's end is gathered.
class PacketQueue {
 public:
  // Places in the stream, counted from the last Clear.
  uint64_t Head() const { return head_; }
  uint64_t Tail() const { return tail_; }

  size_t PacketCount() const { return packets_.size(); }

  // The memory that the gathered bytes take, and how many bytes have been gathered in all: what
  // the queue costs beyond the packets themselves.
  size_t GatheredCapacity() const { return gathered_.capacity(); }
  uint64_t BytesCopied() const { return copied_; }

  void Push(CountedPtr<BufferContainer> payload);

  // The bytes at the head that lie in one piece: at least `bytes` of them, or all there are.
  ConstBytes Window(size_t bytes);

  // A view of the window's first `bytes` that keeps their packet alive; empty if they are gathered.
  CountedPtr<BufferContainer> ViewInPacket(size_t bytes) const;

  // Moves the head, within the window.
  void Advance(size_t bytes);

  // Gathers every byte that is left, and lets go of the packets.
  void ReleasePackets();

  void Clear();

 private:
  ConstBytes Gathered() const { return ConstBytes(gathered_).subspan(gathered_read_); }
  void CopyData(size_t bytes);

  std::deque<CountedPtr<BufferContainer>> packets_;
  std::vector<uint8_t> gathered_;  // from `gathered_read_` on: what precedes the packets' bytes
  size_t gathered_read_ = 0;
  size_t borrowed_ = 0;  // how many of the last gathered bytes came from the first packet
  uint64_t head_ = 0;
  uint64_t tail_ = 0;
  uint64_t copied_ = 0;
};

}  // namespace kelto
