// Flow control of the dynamic output pin, aggregation, and the persistence prefix.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DirectShow/BaseClasses/dynamic_output_pin.h"
#include "DirectShow/BaseClasses/mem_allocator.h"
#include "DirectShow/BaseClasses/persist_stream.h"
#include "tests/graph/graph_harness.h"

namespace kelto {
namespace {

// Drives a dynamic output pin that has no peer, so that blocking, unblocking and the stop event
// can be watched without a running graph. The fixture holds a one-pin filter and two events: the
// pin is given the stop event, and a block can be given the other to signal when it takes hold.
// Extra threads play the streaming side and report through atomics, which lets a test tell a call
// that still waits from one that has returned. The last two tests use small local objects to check
// aggregation and persistence.
class DynamicPin final : public CDynamicOutputPin {
 public:
  DynamicPin(CBaseFilter* filter, CCritSec* lock)
      : CDynamicOutputPin(L"dynamic", filter, lock, nullptr, L"Out") {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return S_OK; }
};

class OnePinFilter final : public CBaseFilter {
 public:
  // The pin gets a lock apart from the filter's, so a test can hold the pin's lock alone.
  OnePinFilter() : CBaseFilter(L"one pin", nullptr, &lock_, GUID_NULL), pin_(this, &pin_lock) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  DynamicPin* Pin() { return &pin_; }

  // Declared before pin_, which takes its address, so it is built before the pin and destroyed
  // after it.
  CCritSec pin_lock;

 private:
  CCritSec lock_;
  DynamicPin pin_;
};

// A zero timeout only polls, and the fixture's events are manual-reset, so looking at one does not
// clear it.
bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

class FlowControlTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    filter_->Pin()->SetConfigInfo(nullptr, stop_);
  }
  void TearDown() override {
    // The pin was handed stop_, so the filter goes before that handle is closed.
    filter_.reset();
    CloseHandle(stop_);
    CloseHandle(done_);
    GraphTest::TearDown();
  }
  IPinFlowControl* Flow() { return filter_->Pin(); }

  Held<OnePinFilter> filter_;
  HANDLE stop_ = nullptr;
  HANDLE done_ = nullptr;
};

TEST_F(FlowControlTest, ABlockWaitsForTheCallInFlight) {
  DynamicPin* pin = filter_->Pin();
  // The test thread itself plays the call in flight, holding the pin in use until
  // StopUsingOutputPin below.
  ASSERT_EQ(pin->StartUsingOutputPin(), S_OK);
  // Given an event, Block returns at once even though the pin is in use; the event tells when the
  // block has taken hold.
  EXPECT_EQ(Flow()->Block(AM_PIN_FLOW_CONTROL_BLOCK, done_), S_OK);
  EXPECT_FALSE(Signalled(done_));
  // A block that is still pending already counts, so a second one is refused.
  EXPECT_EQ(Flow()->Block(AM_PIN_FLOW_CONTROL_BLOCK, nullptr), VFW_E_PIN_ALREADY_BLOCKED);
  pin->StopUsingOutputPin();
  EXPECT_TRUE(Signalled(done_));

  // While blocked, the next use waits for the unblock.
  std::atomic<HRESULT> started = E_PENDING;
  std::thread streaming([&] {
    started = pin->StartUsingOutputPin();
    if (SUCCEEDED(started.load())) pin->StopUsingOutputPin();
  });
  Sleep(50);
  // E_PENDING is the preset value, so finding it here means the call has not returned.
  EXPECT_EQ(started.load(), E_PENDING);
  EXPECT_EQ(Flow()->Block(0, nullptr), S_OK);
  streaming.join();
  EXPECT_EQ(started.load(), S_OK);
  EXPECT_EQ(Flow()->Block(2, nullptr), E_INVALIDARG);
}

// Without an event Block waits in its caller. It therefore runs on a thread of its own, since this
// thread holds the very use it waits for and would otherwise never reach StopUsingOutputPin.
TEST_F(FlowControlTest, ASynchronousBlockReturnsWhenThePinIsIdle) {
  DynamicPin* pin = filter_->Pin();
  ASSERT_EQ(pin->StartUsingOutputPin(), S_OK);
  std::atomic<bool> blocked = false;
  std::thread graph([&] {
    Flow()->Block(AM_PIN_FLOW_CONTROL_BLOCK, nullptr);
    blocked = true;
  });
  Sleep(50);
  EXPECT_FALSE(blocked);
  pin->StopUsingOutputPin();
  graph.join();
  EXPECT_TRUE(blocked);
  EXPECT_EQ(Flow()->Block(0, nullptr), S_OK);
}

TEST_F(FlowControlTest, TheStopEventEndsTheWaitForAnUnblock) {
  // The pin is idle, so this block without an event can return on the test thread.
  ASSERT_EQ(Flow()->Block(AM_PIN_FLOW_CONTROL_BLOCK, nullptr), S_OK);
  std::atomic<HRESULT> started = E_PENDING;
  std::thread streaming([&] {
    OutputPinUseGuard use(filter_->Pin());
    started = use.Result();
  });
  Sleep(50);
  SetEvent(stop_);
  streaming.join();
  EXPECT_EQ(started.load(), VFW_E_STATE_CHANGED);
  // A start that failed must leave no use behind once its guard is gone, or a later block would
  // wait for a use that never ends.
  EXPECT_FALSE(filter_->Pin()->StreamingThreadUsingOutputPin());
  Flow()->Block(0, nullptr);
}

// Other filters ask a pin for its peer and type from their own streaming threads, while this pin's
// lock may be held by a flush that waits for those threads: the answer must not wait for the lock.
TEST_F(FlowControlTest, PeerQueriesDoNotWaitForThePinsLock) {
  std::atomic<bool> locked = false;
  std::atomic<bool> release = false;
  std::thread holder([&] {
    filter_->pin_lock.Lock();
    locked = true;
    while (!release) Sleep(1);
    filter_->pin_lock.Unlock();
  });
  while (!locked) Sleep(1);
  std::atomic<HRESULT> connected_to = E_PENDING;
  std::atomic<HRESULT> type = E_PENDING;
  std::thread asker([&] {
    ComPtr<IPin> peer;
    connected_to = filter_->Pin()->ConnectedTo(peer.Receive());
    AM_MEDIA_TYPE media{};
    type = filter_->Pin()->ConnectionMediaType(&media);
  });
  // The type is stored last, so polling it covers both answers. The wait is bounded, so a query
  // stuck on the lock fails the checks below instead of hanging the test; setting release
  // afterwards lets both threads finish.
  for (int waited = 0; waited < 2000 && type == E_PENDING; ++waited) Sleep(1);
  EXPECT_EQ(connected_to.load(), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(type.load(), VFW_E_NOT_CONNECTED);
  release = true;
  holder.join();
  asker.join();
}

// An outer object that aggregates an allocator and counts its own references.
class Outer final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // Only IUnknown is answered here, which makes this object the identity of the pair; other
    // interfaces come from the inner object.
    if (iid == IID_IUnknown) return GetInterface(this, out);
    return inner->QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Reaching zero deletes nothing, because the object lives on the test's stack; the initial count
  // of 1 stands for that owner.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  std::atomic<LONG> refs = 1;
  IUnknown* inner = nullptr;
};

TEST_F(FlowControlTest, AnAggregatedObjectSharesItsOutersIdentity) {
  Outer outer;
  const long before = ModuleCounts::Objects();
  HRESULT result = S_OK;
  CUnknown* allocator = CMemAllocator::CreateInstance(&outer, &result);
  ASSERT_NE(allocator, nullptr);
  // This is the outer object's own hold on the allocator, given back by inner->Release() at the
  // end.
  allocator->NonDelegatingAddRef();
  // This has to be the non-delegating face: the delegating one would send QueryInterface back to
  // Outer, and the two would call each other without end.
  outer.inner = allocator->NonDelegatingUnknown();

  ComPtr<IMemAllocator> face;
  ASSERT_EQ(outer.QueryInterface(IID_IMemAllocator, face.ReceiveVoid()), S_OK);
  EXPECT_EQ(outer.refs, 2);  // the interface's reference is the outer object's
  ComPtr<IUnknown> identity;
  ASSERT_EQ(face->QueryInterface(IID_IUnknown, identity.ReceiveVoid()), S_OK);
  EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(&outer));
  identity.Reset();
  face.Reset();
  EXPECT_EQ(outer.refs, 1);
  // Dropping the interfaces touched only the outer count, so the allocator is still alive.
  EXPECT_EQ(ModuleCounts::Objects(), before + 1);
  outer.inner->Release();
  EXPECT_EQ(ModuleCounts::Objects(), before);
}

class Settings final : public CUnknown, public CPersistStream {
 public:
  Settings() : CUnknown(L"settings", nullptr), CPersistStream(nullptr, nullptr) {}
  KELTO_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    *clsid = GUID_NULL;
    return S_OK;
  }
  HRESULT WriteToStream(IStream* stream) override { return WriteExactly(stream, &value, 4); }
  HRESULT ReadFromStream(IStream* stream) override { return ReadExactly(stream, &value, 4); }
  int SizeMax() override { return 4; }
  uint32_t value = 0;
};

TEST_F(FlowControlTest, PersistenceWritesTheVersionPrefixFirst) {
  Settings saved;
  saved.value = 0x01020304;
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Receive()), S_OK);
  ASSERT_EQ(saved.Save(stream.Get(), TRUE), S_OK);
  ULARGE_INTEGER size{};
  saved.GetSizeMax(&size);
  // 24 bytes of prefix, which is 12 UTF-16 characters of 2 bytes, plus the 4 bytes that SizeMax
  // reports.
  EXPECT_EQ(size.QuadPart, 28u);

  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  ASSERT_EQ(stat.cbSize.QuadPart, 28u);
  LARGE_INTEGER origin{};
  stream->Seek(origin, STREAM_SEEK_SET, nullptr);
  wchar_t prefix[12];
  ASSERT_EQ(ReadExactly(stream.Get(), prefix, 24), S_OK);
  // The length is given because the 12 characters fill the array and leave no room for a
  // terminator.
  EXPECT_EQ(std::wstring(prefix, 12), L"00000000000 ");

  Settings loaded;
  stream->Seek(origin, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(loaded.Load(stream.Get()), S_OK);
  EXPECT_EQ(loaded.value, 0x01020304u);
  EXPECT_EQ(loaded.IsDirty(), S_FALSE);
  // A stream that ends inside the record is an error, not a partial load.
  stream->Seek(origin, STREAM_SEEK_SET, nullptr);
  ULARGE_INTEGER shorter{};
  // 26 bytes keep the whole 24-byte prefix but only 2 of the value's 4 bytes, so the failure comes
  // from reading the value.
  shorter.QuadPart = 26;
  stream->SetSize(shorter);
  EXPECT_TRUE(FAILED(loaded.Load(stream.Get())));
}

}  // namespace
}  // namespace kelto
