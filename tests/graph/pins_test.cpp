// Our source and sink against each other, pin to pin: connection, allocator agreement, streaming
// to the end, refusals, enumeration, flushing.
#include <gtest/gtest.h>

#include "tests/graph/graph_harness.h"
#include "tools/push_source.h"
#include "tools/source_streams.h"
#include "tools/wav_sink.h"

namespace kelto {
namespace {

// A push source and a recording sink are connected directly, with no filter graph between them, so
// the tests make the state changes that a graph would make. PlayToEnd drives a whole run, and what
// the sink recorded is then compared with the chunks the source was built from. Other tests call
// single pin methods and check the exact result codes. Pins change their connection only while
// their filter is stopped, so tests that connect stop what they started and then disconnect both
// ends.
constexpr DWORD kTimeoutMs = 10000;

// The chunks joined in order are the bytes that the sink should hold after a complete run.
std::vector<uint8_t> Concatenated(const SourceOptions& options) {
  std::vector<uint8_t> all;
  for (const SourceChunk& chunk : options.chunks) {
    all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
  }
  return all;
}

// Plays both filters as a graph would: renderer first on the way up, source first on the way down.
void PlayToEnd(IBaseFilter* source, IBaseFilter* sink, WavSink* sink_object) {
  // A stopped sink refuses samples, so it has to be paused before the source starts to deliver. On
  // the way down the source stops first, while the sink can still take what is in flight. A failed
  // ASSERT leaves only this helper, and the calling test goes on.
  ASSERT_EQ(sink->Pause(), S_OK);
  ASSERT_EQ(source->Pause(), S_OK);
  ASSERT_EQ(sink->Run(0), S_OK);
  ASSERT_EQ(source->Run(0), S_OK);
  EXPECT_TRUE(sink_object->WaitForEnd(kTimeoutMs));
  EXPECT_EQ(source->Stop(), S_OK);
  EXPECT_EQ(sink->Stop(), S_OK);
}

class PinsTest : public GraphTest {};

TEST_F(PinsTest, PlaysThroughTheSinksGuardedBuffers) {
  const DemoStream demo = DemoLpcmStream(Packaging::kPes, 200);
  Held<PushSource> source(demo.source);
  Held<WavSink> sink;
  ASSERT_EQ(ConnectFilters(nullptr, source.filter(), sink.filter()), S_OK);

  // Both ends agree on the type and on the sink's allocator, sized by the source.
  ComPtr<IPin> peer;
  ASSERT_EQ(sink->InputPin()->ConnectedTo(peer.Receive()), S_OK);
  // The output pin has several interfaces, so it is cast to IPin to compare the same base pointer
  // that ConnectedTo returns.
  EXPECT_EQ(peer.Get(), static_cast<IPin*>(source->OutputPin()));
  EXPECT_EQ(sink->InputPin()->CurrentMediaType().subtype, MEDIASUBTYPE_DVD_LPCM_AUDIO);
  EXPECT_EQ(source->OutputPin()->Allocator(), sink->InputPin()->Allocator());
  // This source keeps its default number of buffers, unlike the tests that set the count
  // themselves.
  EXPECT_EQ(source->OutputPin()->Agreed().cBuffers, 4);

  PlayToEnd(source.filter(), sink.filter(), sink.get());
  EXPECT_EQ(sink->Bytes(), Concatenated(demo.source));
  const auto samples = sink->Samples();
  // Each chunk must arrive as one sample. The count is asserted because the loop uses the sample
  // index to look up the chunk.
  ASSERT_EQ(samples.size(), demo.source.chunks.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_TRUE(samples[i].timeValid);
    EXPECT_EQ(samples[i].start, demo.source.chunks[i].start) << i;
  }
  EXPECT_EQ(source->OutputPin()->Disconnect(), S_OK);
  EXPECT_EQ(sink->InputPin()->Disconnect(), S_OK);
  // Disconnecting an unconnected pin is no error but returns S_FALSE, which the exact comparison
  // tells apart from S_OK.
  EXPECT_EQ(sink->InputPin()->Disconnect(), S_FALSE);
}

// Without an allocator from downstream the output pin brings its own, and one buffer is enough.
TEST_F(PinsTest, FallsBackToItsOwnAllocator) {
  DemoStream demo = DemoLpcmStream(Packaging::kPlain, 100);
  demo.source.buffers = 1;
  Held<PushSource> source(demo.source);
  Held<WavSink> sink(SinkOptions{.accept = nullptr, .offerAllocator = false});
  ASSERT_EQ(ConnectFilters(nullptr, source.filter(), sink.filter()), S_OK);
  ASSERT_NE(source->OutputPin()->Allocator(), nullptr);
  ComPtr<IMemAllocator> sinks;
  // Both pins must name the same allocator, whichever side it came from.
  EXPECT_EQ(sink->InputPin()->Allocator(), source->OutputPin()->Allocator());
  auto callbacks = ComPtr<IMemAllocator>(source->OutputPin()->Allocator())
                       .As<IMemAllocatorCallbackTemp>(IID_IMemAllocatorCallbackTemp);
  EXPECT_TRUE(callbacks);
  PlayToEnd(source.filter(), sink.filter(), sink.get());
  EXPECT_EQ(sink->Bytes(), Concatenated(demo.source));
  source->OutputPin()->Disconnect();
  sink->InputPin()->Disconnect();
}

TEST_F(PinsTest, RefusedTypesLeaveBothEndsUnconnected) {
  const DemoStream demo = DemoLpcmStream(Packaging::kPes, 20);
  Held<PushSource> source(demo.source);
  // This sink turns down whatever type is proposed, so the source runs out of types to offer.
  Held<WavSink> sink(SinkOptions{.accept = [](const AM_MEDIA_TYPE&) { return false; }});
  EXPECT_TRUE(FAILED(ConnectFilters(nullptr, source.filter(), sink.filter())));
  EXPECT_FALSE(source->OutputPin()->IsConnected());
  EXPECT_FALSE(sink->InputPin()->IsConnected());
  // Pins of one direction never connect, and a connected pin takes no second peer.
  Held<WavSink> other;
  // Both pins are inputs and neither is connected yet, so the direction is the only ground for
  // this error.
  EXPECT_EQ(static_cast<IPin*>(sink->InputPin())->Connect(other->InputPin(), nullptr),
            VFW_E_INVALID_DIRECTION);
  Held<WavSink> accepting;
  // The source that was refused above now connects to another sink, which shows that the failed
  // attempt left nothing behind on its pin.
  ASSERT_EQ(ConnectFilters(nullptr, source.filter(), accepting.filter()), S_OK);
  EXPECT_EQ(static_cast<IPin*>(source->OutputPin())->Connect(other->InputPin(), nullptr),
            VFW_E_ALREADY_CONNECTED);
  // A type that the source does not offer fails before anything is connected.
  CMediaType foreign;
  foreign.majortype = MEDIATYPE_Video;
  foreign.subtype = MEDIASUBTYPE_RGB24;
  foreign.formattype = FORMAT_None;
  // S_FALSE is the usual way to refuse a type and counts as a success code, so FAILED alone would
  // miss it.
  EXPECT_TRUE(FAILED(static_cast<IPin*>(source->OutputPin())->QueryAccept(&foreign)) ||
              source->OutputPin()->QueryAccept(&foreign) == S_FALSE);
  source->OutputPin()->Disconnect();
  accepting->InputPin()->Disconnect();
}

TEST_F(PinsTest, ConnectionChangesOnlyWhileStopped) {
  const DemoStream demo = DemoLpcmStream(Packaging::kPes, 20);
  Held<PushSource> source(demo.source);
  Held<WavSink> sink;
  ASSERT_EQ(ConnectFilters(nullptr, source.filter(), sink.filter()), S_OK);
  ASSERT_EQ(sink.filter()->Pause(), S_OK);
  EXPECT_EQ(sink->InputPin()->Disconnect(), VFW_E_NOT_STOPPED);
  FILTER_STATE state{};
  // With a timeout of 0 the call does not wait. S_OK means that the pause is already complete,
  // although no sample has arrived.
  EXPECT_EQ(sink.filter()->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  ASSERT_EQ(sink.filter()->Stop(), S_OK);
  EXPECT_EQ(sink->InputPin()->Disconnect(), S_OK);
  source->OutputPin()->Disconnect();
}

TEST_F(PinsTest, SamplesAreRefusedWhileStoppedOrFlushing) {
  const DemoStream demo = DemoLpcmStream(Packaging::kPes, 20);
  Held<PushSource> source(demo.source);
  // The sink takes any type but video, so the connection succeeds and a later change to video on a
  // sample can still be refused.
  Held<WavSink> sink(SinkOptions{
      .accept = [](const AM_MEDIA_TYPE& type) { return type.majortype != MEDIATYPE_Video; }});
  ASSERT_EQ(ConnectFilters(nullptr, source.filter(), sink.filter()), S_OK);
  IMemAllocator* allocator = source->OutputPin()->Allocator();
  // No filter has been started, so the allocator is committed by hand. GetBuffer fails on an
  // allocator that is not committed.
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* raw = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&raw, nullptr, nullptr, 0), S_OK);
  // GetBuffer hands over a reference that the caller must release, so the pointer is adopted
  // rather than counted again.
  ComPtr<IMediaSample> sample = ComPtr<IMediaSample>::Adopt(raw);
  IMemInputPin* input = sink->InputPin();
  EXPECT_EQ(input->Receive(sample.Get()), VFW_E_WRONG_STATE);
  ASSERT_EQ(sink.filter()->Pause(), S_OK);
  EXPECT_EQ(sink->InputPin()->BeginFlush(), S_OK);
  // The same sample gets three answers: an error while the sink is stopped, S_FALSE during a
  // flush, which tells the sender to stop without reporting a fault, and S_OK once the flush has
  // ended.
  EXPECT_EQ(input->Receive(sample.Get()), S_FALSE);
  EXPECT_EQ(sink->InputPin()->EndFlush(), S_OK);
  EXPECT_EQ(input->Receive(sample.Get()), S_OK);
  EXPECT_EQ(input->Receive(nullptr), E_POINTER);
  // A sample that brings a type the pin refuses is refused.
  CMediaType video;
  video.majortype = MEDIATYPE_Video;
  sample->SetMediaType(&video);
  EXPECT_EQ(input->Receive(sample.Get()), VFW_E_INVALIDMEDIATYPE);
  // The buffer goes back to its allocator before the sink stops and the connection is taken apart.
  sample.Reset();
  sink.filter()->Stop();
  source->OutputPin()->Disconnect();
  sink->InputPin()->Disconnect();
}

TEST_F(PinsTest, EnumeratorsFollowTheirSource) {
  const DemoStream demo = DemoLpcmStream(Packaging::kPes, 20);
  Held<PushSource> source(demo.source);
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(source.filter()->EnumPins(pins.Receive()), S_OK);
  IPin* got[2] = {};
  ULONG fetched = 0;
  // Two pins are asked for and one exists, so the call returns S_FALSE with a count of 1. The pin
  // that was returned carries a reference and is released below.
  EXPECT_EQ(pins->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(got[0], static_cast<IPin*>(source->OutputPin()));
  got[0]->Release();
  // The count may be null only when a single item is asked for, since the caller could not
  // otherwise tell how many arrived.
  EXPECT_EQ(pins->Next(2, got, nullptr), E_INVALIDARG);
  EXPECT_EQ(pins->Reset(), S_OK);
  EXPECT_EQ(pins->Skip(1), S_OK);
  EXPECT_EQ(pins->Skip(1), S_FALSE);
  // A new pin version puts the existing enumerator out of step: Next fails and returns no pin, so
  // there is nothing to release, until Reset takes up the new version.
  source->IncrementPinVersion();
  EXPECT_EQ(pins->Next(1, got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(pins->Reset(), S_OK);
  ComPtr<IEnumPins> twin;
  // The clone is made right after the reset, so it too stands before the first pin.
  ASSERT_EQ(pins->Clone(twin.Receive()), S_OK);
  EXPECT_EQ(twin->Next(1, got, &fetched), S_OK);
  got[0]->Release();

  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(source->OutputPin()->EnumMediaTypes(types.Receive()), S_OK);
  AM_MEDIA_TYPE* type = nullptr;
  ASSERT_EQ(types->Next(1, &type, &fetched), S_OK);
  EXPECT_EQ(type->subtype, MEDIASUBTYPE_DVD_LPCM_AUDIO);
  EXPECT_EQ(type->cbFormat, sizeof(WAVEFORMATEX));
  // The caller owns the type and its format block, and DeleteMediaType frees both.
  DeleteMediaType(type);
  EXPECT_EQ(types->Next(1, &type, &fetched), S_FALSE);

  ComPtr<IPin> found;
  EXPECT_EQ(source.filter()->FindPin(L"Out", found.Receive()), S_OK);
  EXPECT_EQ(source.filter()->FindPin(L"In", found.Receive()), VFW_E_NOT_FOUND);
  PIN_INFO info{};
  ASSERT_EQ(source->OutputPin()->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(info.pFilter, source.filter());
  EXPECT_EQ(info.dir, PINDIR_OUTPUT);
  // QueryPinInfo adds a reference to the filter it names, and the caller has to give it back.
  info.pFilter->Release();
}

// A seek: the source flushes, the sink drops what it held, and playing goes on from the new
// place.
TEST_F(PinsTest, RestartFlushesAndPlaysOn) {
  DemoStream demo = DemoLpcmStream(Packaging::kPes, 500);
  demo.source.buffers = 2;
  Held<PushSource> source(demo.source);
  // The sink is set to hold a buffer back, so the flush has something to drop.
  Held<WavSink> sink(SinkOptions{.accept = nullptr, .offerAllocator = true, .holdBuffers = 1});
  ASSERT_EQ(ConnectFilters(nullptr, source.filter(), sink.filter()), S_OK);
  ASSERT_EQ(sink.filter()->Pause(), S_OK);
  ASSERT_EQ(source.filter()->Pause(), S_OK);
  // This gives the source's thread time to start. How far it gets varies from run to run, and the
  // checks below do not depend on it.
  Sleep(20);
  // The source's thread may play the rest before Restart returns, so what came before is cleared
  // first.
  sink->ClearReceived();
  source->Restart(40);
  ASSERT_EQ(sink.filter()->Run(0), S_OK);
  ASSERT_EQ(source.filter()->Run(0), S_OK);
  EXPECT_TRUE(sink->WaitForEnd(kTimeoutMs));
  EXPECT_GE(sink->Flushes(), 1);
  source.filter()->Stop();
  sink.filter()->Stop();
  const auto samples = sink->Samples();
  ASSERT_FALSE(samples.empty());
  // Only the last start time is compared, because the number of samples received after the restart
  // depends on timing.
  EXPECT_EQ(samples.back().start, demo.source.chunks.back().start);
  source->OutputPin()->Disconnect();
  sink->InputPin()->Disconnect();
}

}  // namespace
}  // namespace kelto
