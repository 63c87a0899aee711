#include "stream/au_base_assembler.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace kelto {

AUBaseAssembler::AUBaseAssembler(size_t queue_limit, size_t au_size)
    : queue_limit_(queue_limit), pool_(MakeCounted<AUBufferPool>(au_size)) {}

bool AUBaseAssembler::Deliver(const CountedPtr<StreamingBuffer>& packet) {
  MutexBaseLock hold(lock_);
  if (queue_limit_ != 0 && queue_.PacketCount() >= queue_limit_) return false;

  if (packet->HasFlags()) {
    // An empty packet with a time discontinuity says that the data ends here for now.
    const bool gap = packet->timeDiscontinuity && packet->GetData().empty();
    if (gap || !AcceptContinuation(*packet)) {
      boundaries_.push_back({queue_.Tail(), packet->discontinuity});
    }
    marks_.push_back({queue_.Tail(), *packet});
    ApplyMarksUpTo(queue_.Head());
  }
  queue_.Push(packet->Payload());
  if (!started_) started_ = DetectFormat();
  return true;
}

CountedPtr<AUBase> AUBaseAssembler::GetNextAU() {
  MutexBaseLock hold(lock_);
  // The end of the stream may settle a header that was waiting to see what follows it.
  if (!started_ && end_of_stream_) started_ = DetectFormat();
  return started_ ? AssembleAU() : nullptr;
}

AUBaseAssembler::Footprint AUBaseAssembler::GetFootprint() const {
  MutexBaseLock hold(lock_);
  return {
      .heldBytes = static_cast<size_t>(queue_.Tail() - queue_.Head()) + queue_.GatheredCapacity(),
      .copiedBytes = queue_.BytesCopied(),
      .scans = scans_};
}

void AUBaseAssembler::ReleasePackets() {
  MutexBaseLock hold(lock_);
  queue_.ReleasePackets();
}

void AUBaseAssembler::Flush(int64_t time) {
  MutexBaseLock hold(lock_);
  queue_.Clear();
  marks_.clear();
  boundaries_.clear();
  needed_ = 1;
  next_au_props_ = {.start = time};
  end_of_stream_ = false;
  if (first_time_stamp_only_) time_locked_ = false;
}

void AUBaseAssembler::Restart(int64_t time) {
  MutexBaseLock hold(lock_);
  Flush(time);
  ForgetFormat();
}

void AUBaseAssembler::SetProperty(AssemblerProperty id, uintptr_t value) {
  switch (id) {
    case AsmProp_IgnoreTimeStamps:
      time_locked_ = value == 1;
      if (time_locked_) first_time_stamp_only_ = false;
      break;
    case AsmProp_RatePercent:
      rate_factor_ = static_cast<double>(value) * 0.01;
      break;
    case AsmProp_BaseTime:
      if (value != 0) next_au_props_.start = *reinterpret_cast<const int64_t*>(value);
      break;
    case AsmProp_EndOfStream:
      end_of_stream_ = value != 0;
      break;
    case AsmProp_FirstTimeStampOnly:
      first_time_stamp_only_ = value != 0;
      if (first_time_stamp_only_) time_locked_ = false;
      break;
    default:
      break;
  }
}

void AUBaseAssembler::Reset() { next_au_props_ = {}; }

// The boundaries already set stay, as a stricter rule refuses all that the old one refused; where
// one stands at a packet, that packet needs no other.
void AUBaseAssembler::RejudgeContinuations() {
  std::deque<Boundary> merged;
  auto set = boundaries_.begin();
  for (const Mark& mark : marks_) {
    for (; set != boundaries_.end() && set->position <= mark.position; ++set) {
      merged.push_back(*set);
    }
    const bool bounded = !merged.empty() && merged.back().position == mark.position;
    if (!bounded && !AcceptContinuation(mark.props)) {
      merged.push_back({mark.position, mark.props.discontinuity});
    }
  }
  merged.insert(merged.end(), set, boundaries_.end());
  boundaries_ = std::move(merged);
}

CountedPtr<AUBase> AUBaseAssembler::AssembleAU() {
  const std::optional<size_t> bytes = FindFrame();
  if (!bytes) return nullptr;
  CountedPtr<BufferContainer> frame = queue_.ViewInPacket(*bytes);
  if (!frame) frame = CopyToAUBuffer(queue_.Window(*bytes).first(*bytes));
  CountedPtr<AUBase> au = DeliverAU(std::move(frame));
  Advance(*bytes);
  return au;
}

std::optional<size_t> AUBaseAssembler::FindFrame() {
  for (;;) {
    const bool bounded = !boundaries_.empty();
    const uint64_t end = bounded ? boundaries_.front().position : queue_.Tail();
    const auto available = static_cast<size_t>(end - queue_.Head());
    const bool data_ends = available < needed_;
    if (data_ends && !bounded && !end_of_stream_) return std::nullopt;

    Scan scan{Scan::kNeed, needed_};
    size_t seen = 0;
    if (available > 0) {
      const ConstBytes window = queue_.Window(std::min(needed_, available));
      seen = std::min(window.size(), available);
      scan = ScanForFrame(window.first(seen), data_ends);
      ++scans_;
    }

    if (scan.verdict == Scan::kFrame) return scan.bytes;
    if (scan.verdict == Scan::kSkip) {
      Advance(scan.bytes);
    } else if (!data_ends) {
      needed_ = std::max(scan.bytes, seen + 1);
    } else if (bounded) {
      CrossBoundary();
    } else {
      return std::nullopt;
    }
  }
}

// The bytes before the first boundary make no frame. A discontinuity drops them; otherwise they
// begin the next AU, which takes the properties of the packet that they run into.
void AUBaseAssembler::CrossBoundary() {
  const Boundary boundary = boundaries_.front();
  boundaries_.pop_front();
  const auto rest = static_cast<size_t>(boundary.position - queue_.Head());
  if (boundary.discontinuity && rest > 0) {
    ApplyMarksUpTo(boundary.position - 1);
    Reset();
    Advance(rest);
  }
  ApplyMarksUpTo(boundary.position);
}

void AUBaseAssembler::Advance(size_t bytes) {
  queue_.Advance(bytes);
  needed_ = 1;
  ApplyMarksUpTo(queue_.Head());
}

void AUBaseAssembler::ApplyMarksUpTo(uint64_t position) {
  for (; !marks_.empty() && marks_.front().position <= position; marks_.pop_front()) {
    ApplyPacketProps(marks_.front());
  }
}

// Flags add up until an AU takes them; of several time stamps the last one holds.
void AUBaseAssembler::ApplyPacketProps(const Mark& mark) {
  const StreamingProps& packet = mark.props;
  next_au_props_.discontinuity |= packet.discontinuity;
  next_au_props_.timeDiscontinuity |= packet.timeDiscontinuity;
  if (packet.GetMediaProps()) next_au_props_.SetMediaProps(packet.GetMediaProps());
  if (packet.timeValid && !time_locked_) {
    next_au_props_.start = packet.start;
    next_au_props_.timeValid = true;
    time_stamp_position_ = std::min(mark.position, queue_.Head());
    time_locked_ = first_time_stamp_only_;
  }
}

StreamingProps AUBaseAssembler::TakePacketProps() { return std::exchange(next_au_props_, {}); }

CountedPtr<BufferContainer> AUBaseAssembler::CopyToAUBuffer(ConstBytes frame) {
  if (frame.size() > pool_->AUSize()) ResizeAUBuffers(std::bit_ceil(frame.size()));
  CountedPtr<BufferContainer> buffer = RecyclingAUBuffer::Take(pool_);
  buffer->Append(frame);
  return buffer;
}

// A new pool, so that no block of the old size comes back from an AU that is still alive.
void AUBaseAssembler::ResizeAUBuffers(size_t au_size) {
  std::exchange(pool_, MakeCounted<AUBufferPool>(au_size))->StopRecycling();
}

}  // namespace kelto
