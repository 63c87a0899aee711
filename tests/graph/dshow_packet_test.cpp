// Media samples as packets: no copy, the sample held for as long as any view of it lives.
#include "DirectShow/KeltoHDAudioDecoder/dshow_packet.h"

#include <gtest/gtest.h>

#include "DirectShow/BaseClasses/mem_allocator.h"
#include "tests/graph/graph_harness.h"

namespace kelto {
namespace {

// Checks that a packet built on a media sample exposes the sample's bytes in place, takes its
// flags and times from the sample properties, and controls when the buffer goes back to its
// allocator. SetUp makes an allocator with a single buffer and takes that buffer as the sample, so
// FreeBuffers reads 0 while anything still holds it and 1 once it has been returned. The lifetime
// tests drop the fixture's own reference first, so that what they create decides the count.
class DShowPacketTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    HRESULT result = S_OK;
    auto* allocator = static_cast<CMemAllocator*>(CMemAllocator::CreateInstance(nullptr, &result));
    // CreateInstance hands back an object with no reference counted yet; this query takes the
    // first one, which allocator_ then owns.
    allocator->NonDelegatingQueryInterface(IID_IMemAllocatorCallbackTemp, allocator_.ReceiveVoid());
    ALLOCATOR_PROPERTIES request{1, 64, 1, 0}, actual{};
    ASSERT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator_->Commit(), S_OK);
    IMediaSample* raw = nullptr;
    ASSERT_EQ(allocator_->GetBuffer(&raw, nullptr, nullptr, 0), S_OK);
    sample_ = ComPtr<IMediaSample>::Adopt(raw);
    sample_->GetPointer(&data_);
    // Each byte holds its own index, so a value read through a view tells its offset in the
    // buffer.
    for (int i = 0; i < 64; ++i) data_[i] = static_cast<BYTE>(i);
    // Shorter than the 64-byte buffer, so that a whole payload can be told from the buffer's
    // capacity.
    sample_->SetActualDataLength(40);
  }
  void TearDown() override {
    sample_.Reset();
    allocator_.Reset();
    GraphTest::TearDown();
  }
  LONG FreeBuffers() {
    // Matches neither expected count if the call fails.
    LONG free = -1;
    allocator_->GetFreeCount(&free);
    return free;
  }

  // This interface, unlike plain IMemAllocator, offers GetFreeCount.
  ComPtr<IMemAllocatorCallbackTemp> allocator_;
  ComPtr<IMediaSample> sample_;
  // Points into the sample's buffer and owns nothing.
  BYTE* data_ = nullptr;
};

TEST_F(DShowPacketTest, AWindowOrTheWholePayload) {
  struct Case {
    int offset;  // -1: no data pointer
    uint32_t length;
    int expected_offset;
    size_t expected_length;
  };
  // A window needs both a pointer and a length: without either, the packet spans all 40 valid
  // bytes from the start.
  for (auto c : {Case{4, 10, 4, 10}, Case{4, 0, 0, 40}, Case{-1, 10, 0, 40}, Case{-1, 0, 0, 40}}) {
    const uint8_t* window = c.offset < 0 ? nullptr : data_ + c.offset;
    CountedPtr<StreamingBuffer> packet(NewDShowPacket(sample_.Get(), nullptr, window, c.length));
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->GetData().data(), data_ + c.expected_offset) << c.offset << " " << c.length;
    EXPECT_EQ(packet->GetData().size(), c.expected_length);
  }
}

TEST_F(DShowPacketTest, FlagsAndTimesFromTheSampleProperties) {
  AM_MEDIA_TYPE* raw_type = CreateMediaType(CMediaType());
  raw_type->majortype = MEDIATYPE_Audio;
  struct Case {
    DWORD flags;
    bool time, discontinuity, time_discontinuity, type_changed;
  };
  // Times and type are filled in for every row, so only the flags decide what the packet takes:
  // the second row leaves start at 0 although tStart is 1000.
  for (auto c :
       {Case{AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID, true, false, false, false},
        Case{AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_TIMEDISCONTINUITY, false, true, true, false},
        Case{AM_SAMPLE_TYPECHANGED | AM_SAMPLE_SPLICEPOINT, false, false, false, true}}) {
    AM_SAMPLE2_PROPERTIES props{};
    props.dwSampleFlags = c.flags;
    props.tStart = 1000;
    props.tStop = 2000;
    props.pMediaType = raw_type;
    CountedPtr<StreamingBuffer> packet(NewDShowPacket(sample_.Get(), &props, nullptr, 0));
    EXPECT_EQ(packet->timeValid, c.time) << std::hex << c.flags;
    EXPECT_EQ(packet->start, c.time ? 1000 : 0);
    EXPECT_EQ(packet->stop, 0);  // the stop time is never taken
    EXPECT_EQ(packet->discontinuity, c.discontinuity);
    EXPECT_EQ(packet->timeDiscontinuity, c.time_discontinuity);
    EXPECT_EQ(packet->mediaTypeChanged, c.type_changed);
    EXPECT_EQ(static_cast<bool>(packet->GetMediaProps()), c.type_changed);
  }
  // The packet's type is a copy of its own.
  AM_SAMPLE2_PROPERTIES props{};
  props.dwSampleFlags = AM_SAMPLE_TYPECHANGED;
  props.pMediaType = raw_type;
  CountedPtr<StreamingBuffer> packet(NewDShowPacket(sample_.Get(), &props, nullptr, 0));
  // Freed before the packet's type is read, so a merely borrowed pointer would dangle here.
  DeleteMediaType(raw_type);
  EXPECT_EQ(packet->GetMediaProps()->GetMediaType().majortype, MEDIATYPE_Audio);
}

// The sample returns to its allocator only when the last view of its bytes is gone.
TEST_F(DShowPacketTest, AClonedViewKeepsTheSample) {
  CountedPtr<StreamingBuffer> packet(NewDShowPacket(sample_.Get(), nullptr, data_ + 8, 16));
  sample_.Reset();
  EXPECT_EQ(FreeBuffers(), 0);
  CountedPtr<BufferContainer> view = packet->Payload()->Clone();
  view->Consume(4);
  packet.Release();
  EXPECT_EQ(FreeBuffers(), 0);
  // The window starts at byte 8 and the view consumed 4, hence 12.
  EXPECT_EQ(view->Unread()[0], 12);
  view.Release();
  EXPECT_EQ(FreeBuffers(), 1);
}

// A copy holds no sample: upstream gets its buffer back at once, and the bytes stay.
TEST_F(DShowPacketTest, AnOwnedCopyLetsTheSampleGo) {
  CountedPtr<BufferContainer> copy = CopyToOwnedBuffer(ConstBytes(data_ + 2, 6));
  sample_.Reset();
  EXPECT_EQ(FreeBuffers(), 1);
  ASSERT_EQ(copy->GetRemaining(), 6u);
  EXPECT_EQ(copy->Unread()[0], 2);
  CountedPtr<BufferContainer> clone = copy->Clone();
  copy.Release();
  // The copy began at byte 2, so its sixth byte is 7, still readable through the clone after the
  // copy's release.
  EXPECT_EQ(clone->Unread()[5], 7);
}

}  // namespace
}  // namespace kelto
