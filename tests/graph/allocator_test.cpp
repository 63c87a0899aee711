// The memory allocator and its samples.
#include <gtest/gtest.h>

#include <thread>

#include "DirectShow/BaseClasses/mem_allocator.h"
#include "tests/graph/graph_harness.h"
#include "tools/guard_allocator.h"

namespace kelto {
namespace {

// The query takes the reference that the returned pointer owns, so a test needs no Release of its
// own for the allocator. Properties are set but nothing is committed: each test calls Commit
// itself before it expects a buffer.
ComPtr<IMemAllocatorCallbackTemp> NewAllocator(LONG buffers, LONG size, LONG align = 1,
                                               LONG prefix = 0) {
  HRESULT result = S_OK;
  auto* allocator = static_cast<CMemAllocator*>(CMemAllocator::CreateInstance(nullptr, &result));
  ComPtr<IMemAllocatorCallbackTemp> face;
  allocator->NonDelegatingQueryInterface(IID_IMemAllocatorCallbackTemp, face.ReceiveVoid());
  ALLOCATOR_PROPERTIES request{buffers, size, align, prefix}, actual{};
  EXPECT_EQ(face->SetProperties(&request, &actual), S_OK);
  return face;
}

// Lives on a test's stack, so Release only counts and never deletes. The count starts at 0 and
// must be back there once the allocator has let go.
class Counter final : public IMemAllocatorNotifyCallbackTemp {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IMemAllocatorNotifyCallbackTemp) return E_NOINTERFACE;
    return GetInterface(this, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE NotifyRelease() override {
    ++released;
    return S_OK;
  }
  std::atomic<LONG> refs = 0;
  std::atomic<int> released = 0;
};

class AllocatorTest : public GraphTest {};

TEST_F(AllocatorTest, SizesAreRoundedToTheAlignment) {
  struct Case {
    LONG size, align, prefix, expected;
  };
  // 1000 at alignment 12 becomes 84 * 12 = 1008. The last row shows that the prefix stays out of
  // the rounding: 1000 + 8 is already 63 * 16, yet the size alone still goes up to 1008.
  for (auto c : {Case{4096, 1, 0, 4096}, Case{1000, 12, 0, 1008}, Case{1000, 16, 8, 1008}}) {
    auto allocator = NewAllocator(2, c.size, c.align, c.prefix);
    ALLOCATOR_PROPERTIES actual{};
    allocator->GetProperties(&actual);
    EXPECT_EQ(actual.cbBuffer, c.expected) << c.size << " " << c.align;
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* a = nullptr;
    IMediaSample* b = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
    // Both samples are held at once, so they must be different buffers and their distance can be
    // measured.
    ASSERT_EQ(allocator->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
    BYTE* pa = nullptr;
    BYTE* pb = nullptr;
    a->GetPointer(&pa);
    b->GetPointer(&pb);
    EXPECT_EQ(a->GetSize(), c.expected);
    // Either buffer may come first in memory, hence the absolute value. In the last case the
    // distance must be at least 1008 + 8 = 1016 bytes.
    EXPECT_GE(std::abs(pb - pa), c.expected + c.prefix);
    // A block-size alignment that is no power of two aligns sizes only.
    if ((c.align & (c.align - 1)) == 0) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(pa) % c.align, 0u);
    }
    a->Release();
    b->Release();
  }
  ALLOCATOR_PROPERTIES bad{1, 100, 0, 0}, actual{};
  EXPECT_EQ(NewAllocator(1, 1)->SetProperties(&bad, &actual), VFW_E_BADALIGN);
}

TEST_F(AllocatorTest, BuffersComeAndGoWithTheirCount) {
  auto allocator = NewAllocator(2, 64);
  IMediaSample* sample = nullptr;
  EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(allocator->Commit(), S_OK);
  // Asks for four buffers. It is refused while the allocator is committed, and the same request is
  // made again at the end, when it must succeed.
  ALLOCATOR_PROPERTIES request{4, 64, 1, 0}, actual{};
  EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);

  Counter counter;
  allocator->SetNotify(&counter);
  LONG free = -1;
  IMediaSample* first = nullptr;
  IMediaSample* second = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(allocator->GetBuffer(&second, nullptr, nullptr, 0), S_OK);
  allocator->GetFreeCount(&free);
  EXPECT_EQ(free, 0);
  // Without AM_GBF_NOWAIT this call would wait for a buffer that only this same thread can return.
  EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

  // A sample comes back clean: no flags, no type, full length.
  first->SetDiscontinuity(TRUE);
  first->SetActualDataLength(10);
  first->Release();
  // One returned sample gives one notification; handing samples out gives none.
  EXPECT_EQ(counter.released, 1);
  ASSERT_EQ(allocator->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(first->IsDiscontinuity(), S_FALSE);
  EXPECT_EQ(first->GetActualDataLength(), 64);
  // One byte more than the 64 of the buffer.
  EXPECT_EQ(first->SetActualDataLength(65), VFW_E_BUFFER_OVERFLOW);

  // Decommit with buffers out: they stay valid, and the memory goes when the last returns.
  EXPECT_EQ(allocator->Decommit(), S_OK);
  EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  BYTE* data = nullptr;
  first->GetPointer(&data);
  // Writes the last byte after Decommit, which only works if the memory is still there for the
  // samples in use.
  data[63] = 1;
  first->Release();
  second->Release();
  // Accepted now that the allocator is decommitted and both samples are back.
  EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  // The counter is declared after the allocator and so is destroyed before it. The allocator has
  // to drop its pointer while the counter still exists.
  allocator->SetNotify(nullptr);
  EXPECT_EQ(counter.refs, 0);
}

TEST_F(AllocatorTest, DecommitReleasesAWaitingCaller) {
  auto allocator = NewAllocator(1, 16);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* held = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
  HRESULT waited = S_OK;
  std::thread waiter([&] {
    IMediaSample* sample = nullptr;
    waited = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
    if (sample) sample->Release();
  });
  // Gives the waiter time to block inside GetBuffer. Should it start late, it meets a decommitted
  // allocator and gets the same answer, so timing cannot fail the test.
  Sleep(50);
  allocator->Decommit();
  // The join must come before `waited` is read, since the other thread writes it.
  waiter.join();
  EXPECT_EQ(waited, VFW_E_NOT_COMMITTED);
  held->Release();
}

TEST_F(AllocatorTest, AWaitingCallerGetsTheReturnedBuffer) {
  auto allocator = NewAllocator(1, 16);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* held = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
  IMediaSample* got = nullptr;
  std::thread waiter([&] { allocator->GetBuffer(&got, nullptr, nullptr, 0); });
  // If the waiter starts only after the release below, it finds the buffer free, and the checks
  // hold just the same.
  Sleep(50);
  held->Release();
  waiter.join();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got, held);  // the one buffer there is
  got->Release();
}

TEST_F(AllocatorTest, SamplePropertiesRoundTrip) {
  auto allocator = NewAllocator(1, 32);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* raw = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&raw, nullptr, nullptr, 0), S_OK);
  // Adopt takes over the reference GetBuffer gave, so this test has no Release by hand.
  ComPtr<IMediaSample> sample = ComPtr<IMediaSample>::Adopt(raw);
  auto sample2 = sample.As<IMediaSample2>(IID_IMediaSample2);
  ASSERT_TRUE(sample2);

  REFERENCE_TIME start = 100, stop = 200;
  REFERENCE_TIME got_start = 0, got_stop = 0;
  EXPECT_EQ(sample->GetTime(&got_start, &got_stop), VFW_E_SAMPLE_TIME_NOT_SET);
  sample->SetTime(&start, nullptr);
  // A start without a stop is still a success code, so a caller that needs the stop time has to
  // compare the exact result.
  EXPECT_EQ(sample->GetTime(&got_start, &got_stop), VFW_S_NO_STOP_TIME);
  sample->SetTime(&start, &stop);
  sample->SetActualDataLength(20);
  CMediaType type;
  type.majortype = MEDIATYPE_Audio;
  sample->SetMediaType(&type);

  AM_SAMPLE2_PROPERTIES props{};
  ASSERT_EQ(sample2->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)), S_OK);
  EXPECT_EQ(
      props.dwSampleFlags & (AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_TYPECHANGED),
      DWORD{AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_TYPECHANGED});
  EXPECT_EQ(props.tStart, 100);
  EXPECT_EQ(props.tStop, 200);
  EXPECT_EQ(props.lActual, 20);
  EXPECT_EQ(props.cbBuffer, 32);
  ASSERT_NE(props.pMediaType, nullptr);
  EXPECT_EQ(props.pMediaType->majortype, MEDIATYPE_Audio);

  // A short record is filled only as far as it goes.
  BYTE short_record[8];
  std::memset(short_record, 0xCC, sizeof short_record);
  // Only four bytes are offered, so the byte at index 4 must keep its 0xCC filler.
  ASSERT_EQ(sample2->GetProperties(4, short_record), S_OK);
  EXPECT_EQ(short_record[4], 0xCC);

  // The flags replace the old set instead of adding to it: time, stop and type change are all left
  // out here.
  props.dwSampleFlags = AM_SAMPLE_DATADISCONTINUITY;
  // One more than the 32 bytes of the buffer, so the whole call is refused. The second try differs
  // only in this length.
  props.lActual = 33;
  EXPECT_EQ(sample2->SetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)),
            VFW_E_BUFFER_OVERFLOW);
  props.lActual = 5;
  ASSERT_EQ(sample2->SetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)), S_OK);
  EXPECT_EQ(sample->IsDiscontinuity(), S_OK);
  EXPECT_EQ(sample->GetActualDataLength(), 5);
  // The type set earlier went away because the new flags lack AM_SAMPLE_TYPECHANGED, even though
  // props.pMediaType was still filled in.
  AM_MEDIA_TYPE* none = nullptr;
  EXPECT_EQ(sample->GetMediaType(&none), S_FALSE);
}

// A buffer of the guard-page allocator ends right where an inaccessible page begins.
TEST_F(AllocatorTest, GuardPageFollowsEachBuffer) {
  ComPtr<IMemAllocator> allocator = GuardPageAllocator::Create();
  // With alignment 1 the 1000 bytes can end exactly at a page boundary, wherever that puts their
  // start.
  ALLOCATOR_PROPERTIES request{2, 1000, 1, 0}, actual{};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  MEMORY_BASIC_INFORMATION inside{}, after{};
  // Offset 999 is the buffer's last byte and 1000 the first one behind it. VirtualQuery reads the
  // protection of a page without touching it, so the test needs no access violation.
  VirtualQuery(data + 999, &inside, sizeof inside);
  VirtualQuery(data + 1000, &after, sizeof after);
  EXPECT_EQ(inside.Protect, DWORD{PAGE_READWRITE});
  EXPECT_EQ(after.Protect, DWORD{PAGE_NOACCESS});
  sample->Release();
}

}  // namespace
}  // namespace kelto
