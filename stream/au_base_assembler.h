#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "stream/au_buffer_pool.h"
#include "stream/packet_queue.h"
#include "stream/streaming_buffer.h"
#include "support/mutex_base.h"

namespace kelto {

enum AssemblerProperty : uint32_t {
  AsmProp_IgnoreTimeStamps = 0x10001,    // 1: take no time stamps
  AsmProp_RatePercent = 0x10002,         // the playing rate
  AsmProp_BaseTime = 0x10003,            // the address of an int64_t
  AsmProp_EndOfStream = 0x10004,         // no more bytes will come; cleared by every flush
  AsmProp_FirstTimeStampOnly = 0x10005,  // take only the first time stamp after each flush
  AsmProp_SampleRate = 0x40000,          // these three describe LPCM input
  AsmProp_BitsPerSample = 0x40001,
  AsmProp_Channels = 0x40002,
  AsmProp_RedetectOnFlush = 0x40003,  // every flush also restarts format detection
};

// Turns timed packets into access units (AUs), whatever the format. How the bytes were cut into
// packets makes no difference to the AUs, and a frame that lies inside one packet is not copied.
//
// A packet's time stamp and flags belong to the first AU that begins at or after its first byte, so
// a packet that only continues an AU hands them on to the next.
class AUBaseAssembler {
 public:
  virtual ~AUBaseAssembler() = default;

  // Queues a packet; false when the queue is full.
  bool Deliver(const CountedPtr<StreamingBuffer>& packet);

  // The next finished AU, or none for now.
  virtual CountedPtr<AUBase> GetNextAU();

  // Copies whatever is still needed of the packets, so that their memory can go back upstream.
  virtual void ReleasePackets();

  // Drops everything queued or in progress.
  virtual void Flush(int64_t time);

  // Flushes, and forgets the format.
  virtual void Restart(int64_t time);

  // Unknown ids are ignored. Takes no lock.
  virtual void SetProperty(AssemblerProperty id, uintptr_t value);

  // What the assembler holds and has done, for checks that unrecognised input cannot pile up.
  struct Footprint {
    size_t heldBytes;      // queued but not yet framed, plus the memory of gathered bytes
    uint64_t copiedBytes;  // gathered across packet ends, in all
    uint64_t scans;        // verdicts asked of the format
  };
  Footprint GetFootprint() const;

  // Whether the format is known, and AUs can be made.
  bool Started() const { return started_; }

 protected:
  // What a scan makes of the bytes at the head of the stream.
  struct Scan {
    enum Verdict { kFrame, kSkip, kNeed } verdict;
    size_t bytes;  // of the frame; to drop; or to be there in all before it is worth asking again
  };

  // `queue_limit` is the most packets held at once, 0 for any number. `au_size` is the size of the
  // pooled AU buffers, which grows should a frame need more.
  AUBaseAssembler(size_t queue_limit, size_t au_size);

  // Judges `bytes`, which are never empty. With `data_ends` it may not count on seeing what follows
  // them; without, the verdict on a frame must not depend on how many bytes there happen to be.
  virtual Scan ScanForFrame(ConstBytes bytes, bool data_ends) = 0;

  // Makes the AU for the frame just scanned.
  virtual CountedPtr<AUBase> DeliverAU(CountedPtr<BufferContainer> frame) = 0;

  // Called for each packet until it answers true: the format is known.
  virtual bool DetectFormat() = 0;

  // Whether the packet's bytes may go on with an AU that began before it.
  virtual bool AcceptContinuation(const StreamingProps& packet) { return !packet.discontinuity; }

  // A discontinuity has cut the AU in progress short, and it was dropped.
  virtual void Reset();

  // AcceptContinuation has become stricter: the packets whose bytes the scan has not yet reached
  // are judged by it again, and those it now refuses begin AUs of their own.
  void RejudgeContinuations();

  // Drops bytes until a whole frame stands at the head and gives its length, or runs out of them.
  std::optional<size_t> FindFrame();

  // The time stamp and the flags that the packets have left for the AU at the head.
  StreamingProps TakePacketProps();

  // How far the head lies into the packet whose time stamp was taken last.
  uint64_t BytesSinceTimeStamp() const { return queue_.Head() - time_stamp_position_; }

  CountedPtr<BufferContainer> CopyToAUBuffer(ConstBytes frame);
  void ResizeAUBuffers(size_t au_size);

  bool EndOfStream() const { return end_of_stream_; }
  void ForgetFormat() { started_ = false; }

  MutexBase lock_;

 private:
  // A packet's properties, and where in the stream it begins.
  struct Mark {
    uint64_t position;
    StreamingProps props;
  };

  // A place across which a scan does not look, until it has made what it can of the bytes before.
  struct Boundary {
    uint64_t position;
    bool discontinuity;
  };

  CountedPtr<AUBase> AssembleAU();
  void CrossBoundary();
  void Advance(size_t bytes);
  void ApplyMarksUpTo(uint64_t position);
  void ApplyPacketProps(const Mark& mark);

  const size_t queue_limit_;
  CountedPtr<AUBufferPool> pool_;
  PacketQueue queue_;
  std::deque<Mark> marks_;
  std::deque<Boundary> boundaries_;
  size_t needed_ = 1;  // by the next scan
  uint64_t scans_ = 0;

  StreamingProps next_au_props_;
  uint64_t time_stamp_position_ = 0;

  bool started_ = false;
  bool end_of_stream_ = false;
  bool time_locked_ = false;
  bool first_time_stamp_only_ = false;
  double rate_factor_ = 1.0;
};

}  // namespace kelto
