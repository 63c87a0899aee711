#include "stream/packet_queue.h"

#include <algorithm>
#include <utility>

namespace kelto {
namespace {

// Gathering a little more than is asked for saves a parser from asking byte by byte.
constexpr size_t kGatherAhead = 64;

}  // namespace

void PacketQueue::Push(CountedPtr<BufferContainer> payload) {
  if (!payload || payload->GetRemaining() == 0) return;
  const size_t bytes = payload->GetRemaining();
  packets_.push_back(std::move(payload));
  tail_ += bytes;
}

ConstBytes PacketQueue::Window(size_t bytes) {
  if (Gathered().empty() && !packets_.empty() && packets_.front()->GetRemaining() >= bytes) {
    return packets_.front()->Unread();
  }
  // A packet is gathered whole only when all of it is needed, so that the frames after the
  // gathered bytes are read in place again.
  while (Gathered().size() < bytes && !packets_.empty()) {
    const size_t missing = bytes - Gathered().size();
    const size_t remaining = packets_.front()->GetRemaining();
    const size_t ahead = remaining > missing ? std::min(kGatherAhead, remaining - missing - 1) : 0;
    CopyData(missing + ahead);
  }
  return Gathered();
}

// Moves up to `bytes` of the first packet behind the gathered ones.
void PacketQueue::CopyData(size_t bytes) {
  if (gathered_read_ >= Gathered().size()) {
    gathered_.erase(gathered_.begin(), gathered_.begin() + std::exchange(gathered_read_, 0));
  }
  BufferContainer& packet = *packets_.front();
  const ConstBytes taken = packet.Unread().first(std::min(bytes, packet.GetRemaining()));
  gathered_.insert(gathered_.end(), taken.begin(), taken.end());
  packet.Consume(taken.size());
  borrowed_ += taken.size();
  copied_ += taken.size();
  if (packet.GetRemaining() == 0) {
    packets_.pop_front();
    borrowed_ = 0;
  }
}

CountedPtr<BufferContainer> PacketQueue::ViewInPacket(size_t bytes) const {
  if (!Gathered().empty()) return nullptr;
  CountedPtr<BufferContainer> view = packets_.front()->Clone();
  view->Truncate(bytes);
  return view;
}

void PacketQueue::Advance(size_t bytes) {
  if (bytes == 0) return;
  head_ += bytes;
  if (Gathered().empty()) {
    packets_.front()->Consume(bytes);
    if (packets_.front()->GetRemaining() == 0) packets_.pop_front();
    return;
  }
  gathered_read_ += bytes;
  // Once the head has entered the first packet, reading goes on in place.
  if (borrowed_ > 0 && Gathered().size() <= borrowed_) {
    packets_.front()->Consume(-std::ssize(Gathered()));
    gathered_read_ = gathered_.size();
    borrowed_ = 0;
  }
}

void PacketQueue::ReleasePackets() {
  while (!packets_.empty()) CopyData(packets_.front()->GetRemaining());
}

void PacketQueue::Clear() {
  packets_.clear();
  gathered_.clear();
  gathered_read_ = borrowed_ = 0;
  head_ = tail_ = 0;
}

}  // namespace kelto
