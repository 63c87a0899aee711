// An MPEG audio file through Wine's own file source and MPEG-1 splitter, our filter, and Wine's
// null renderer: it plays to the end, and again after a seek.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DirectShow/KeltoHDAudioDecoder/module_classes.h"
#include "codecs/mpeg/mpa_au_assembler.h"
#include "codecs/mpeg/mpeg_audio_decoder.h"
#include "tests/graph/graph_harness.h"
#include "tools/wav_sink.h"

namespace kelto {
namespace {

// Two tests build the same chain in a filter graph, from file reader through splitter and decoder
// to an end filter, and run it on streams found under a folder named by an environment variable.
// The first plays each stream to completion, seeks to the middle and plays to completion again.
// The second replaces the null renderer with a recording sink and compares its bytes with those of
// DecodeDirectly, which runs the framing and decoding without a graph. Both play a temporary copy
// made by WriteRepeated and delete it after the graph's scope has closed.
constexpr long kTimeoutMs = 30000;
constexpr CLSID kNullRenderer{
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

class MpegGraphTest : public GraphTest {};

// The result code is dropped, because a failed creation leaves the pointer null and the caller can
// test that instead.
ComPtr<IBaseFilter> WineFilter(REFCLSID clsid) {
  ComPtr<IBaseFilter> filter;
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.ReceiveVoid());
  return filter;
}

// A file that cannot be opened gives an empty vector, since the iterator over a failed stream
// equals the end iterator at once. WriteRepeated relies on this to notice a missing source.
std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What the engine's own framing and decoder make of the stream, taken whole.
std::vector<uint8_t> DecodeDirectly(const std::vector<char>& stream) {
  MPAAUAssembler assembler;
  MPEGAudioDecoder decoder;
  const ConstBytes bytes(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
  assembler.Deliver(
      MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(bytes), StreamingProps{}));
  // The end is marked after the single delivery and before the first unit is taken, so the
  // assembler knows that no more bytes will follow.
  assembler.SetProperty(AsmProp_EndOfStream, 1);
  // Four bytes for each sample of a frame leave room for two channels of 16 bits.
  std::vector<uint8_t> pcm, block(MPEGAudioDecoder::kSamplesPerFrame * 4);
  while (CountedPtr<AUBase> au = assembler.GetNextAU()) {
    // The length goes in as the room in the block and comes back as the bytes written, so it has
    // to be set again for each unit. Only that many bytes are appended below.
    uint32_t length = static_cast<uint32_t>(block.size());
    if (decoder.DecodeThroughChain(*au, block.data(), &length)) {
      pcm.insert(pcm.end(), block.begin(), block.begin() + length);
    }
  }
  return pcm;
}

// The stream repeated into a file of the temporary folder, long enough to seek in.
std::wstring WriteRepeated(const std::string& source, int times) {
  const std::vector<char> bytes = ReadBytes(source);
  // An empty path stands for failure, here and at the end, and both tests assert on it before they
  // build a graph.
  if (bytes.empty()) return {};
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  // GetTempPathW ends the folder with a backslash, so the name is appended directly. The name is
  // fixed, and a later call overwrites the file of an earlier one.
  const std::wstring path = std::wstring(folder) + L"quorvantel_mpeg_graph_test.mp2";
  std::ofstream out(path.c_str(), std::ios::binary);
  for (int i = 0; i < times; ++i)
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out ? path : std::wstring();
}

TEST_F(MpegGraphTest, PlaysToTheEndAndAgainAfterASeek) {
  const char* streams = std::getenv("QUORVANTEL_STREAMS");
  if (!streams || !*streams) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  for (const char* name : {"iso_l2_fl11.mp2", "iso_l2_fl13.mp2"}) {
    SCOPED_TRACE(name);
    const std::wstring path = WriteRepeated(std::string(streams) + "/mpa/" + name, 1);
    ASSERT_FALSE(path.empty());
    {
      // The graph and its filters live in this inner scope so that they are released before
      // DeleteFileW, which fails while the reader still has the file open.
      ComPtr<IGraphBuilder> graph = NewFilterGraph();
      ASSERT_TRUE(graph);
      ComPtr<IBaseFilter> reader;
      ASSERT_EQ(graph->AddSourceFilter(path.c_str(), L"file", reader.Receive()), S_OK);
      ComPtr<IBaseFilter> splitter = WineFilter(CLSID_MPEG1Splitter);
      ASSERT_TRUE(splitter);
      ComPtr<IBaseFilter> decoder;
      ASSERT_EQ(Module().Create(CLSID_KeltoAudioDecoder, IID_IBaseFilter, &decoder), S_OK);
      ComPtr<IBaseFilter> renderer = WineFilter(kNullRenderer);
      ASSERT_TRUE(renderer);
      ASSERT_EQ(graph->AddFilter(splitter.Get(), L"splitter"), S_OK);
      ASSERT_EQ(graph->AddFilter(decoder.Get(), L"decoder"), S_OK);
      ASSERT_EQ(graph->AddFilter(renderer.Get(), L"null"), S_OK);
      // The chain is joined from the reader down, because the splitter learns which streams it can
      // offer only once its input is connected.
      ASSERT_EQ(ConnectFilters(graph.Get(), reader.Get(), splitter.Get()), S_OK);
      ASSERT_EQ(ConnectFilters(graph.Get(), splitter.Get(), decoder.Get()), S_OK);
      ASSERT_EQ(ConnectFilters(graph.Get(), decoder.Get(), renderer.Get()), S_OK);

      ComPtr<IMediaControl> control = graph.As<IMediaControl>(IID_IMediaControl);
      ComPtr<IMediaSeeking> seeking = graph.As<IMediaSeeking>(IID_IMediaSeeking);
      ASSERT_TRUE(control && seeking);
      // Run may return S_FALSE while the filters are still changing state, so any success code is
      // accepted here.
      ASSERT_TRUE(SUCCEEDED(control->Run()));
      EXPECT_TRUE(WaitForCompletion(graph.Get(), kTimeoutMs));
      EXPECT_EQ(control->Stop(), S_OK);

      // Halfway into the file, and to the end again.
      LONGLONG duration = 0;
      ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
      EXPECT_GT(duration, 0);
      // Times are in units of 100 ns by default: a file of 10 s has a duration of 100000000 and is
      // entered at 50000000. The graph is stopped during the seek, and the stop position is left
      // as it was.
      LONGLONG position = duration / 2;
      ASSERT_TRUE(SUCCEEDED(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning,
                                                  nullptr, AM_SEEKING_NoPositioning)));
      ASSERT_TRUE(SUCCEEDED(control->Run()));
      EXPECT_TRUE(WaitForCompletion(graph.Get(), kTimeoutMs));
      EXPECT_EQ(control->Stop(), S_OK);
    }
    DeleteFileW(path.c_str());
  }
}

// Wine's splitter cuts the file as it likes; the PCM that reaches the end of the graph is what the
// engine makes of the file whole.
TEST_F(MpegGraphTest, DeliversWhatTheEngineDecodes) {
  const char* streams = std::getenv("QUORVANTEL_STREAMS");
  if (!streams || !*streams) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::string source = std::string(streams) + "/mpa/iso_l2_fl11.mp2";
  const std::wstring path = WriteRepeated(source, 1);
  ASSERT_FALSE(path.empty());
  // The expected PCM comes from the source file itself. The graph plays a copy written once, so
  // both paths see the same bytes.
  const std::vector<uint8_t> expected = DecodeDirectly(ReadBytes(source));
  {
    ComPtr<IGraphBuilder> graph = NewFilterGraph();
    ComPtr<IBaseFilter> reader;
    ASSERT_EQ(graph->AddSourceFilter(path.c_str(), L"file", reader.Receive()), S_OK);
    ComPtr<IBaseFilter> splitter = WineFilter(CLSID_MPEG1Splitter);
    ComPtr<IBaseFilter> decoder;
    ASSERT_EQ(Module().Create(CLSID_KeltoAudioDecoder, IID_IBaseFilter, &decoder), S_OK);
    Held<WavSink> sink;
    ASSERT_EQ(graph->AddFilter(splitter.Get(), L"splitter"), S_OK);
    ASSERT_EQ(graph->AddFilter(decoder.Get(), L"decoder"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink.filter(), L"sink"), S_OK);
    ASSERT_EQ(ConnectFilters(graph.Get(), reader.Get(), splitter.Get()), S_OK);
    ASSERT_EQ(ConnectFilters(graph.Get(), splitter.Get(), decoder.Get()), S_OK);
    ASSERT_EQ(ConnectFilters(graph.Get(), decoder.Get(), sink.filter()), S_OK);
    ComPtr<IMediaControl> control = graph.As<IMediaControl>(IID_IMediaControl);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_TRUE(sink->WaitForEnd(kTimeoutMs));
    EXPECT_EQ(control->Stop(), S_OK);
    // The sizes are compared first, so a lost or extra block shows up as two numbers. The
    // comparison of contents is a plain condition and prints no bytes when it fails.
    EXPECT_EQ(sink->Bytes().size(), expected.size());
    EXPECT_TRUE(sink->Bytes() == expected);
  }
  DeleteFileW(path.c_str());
}

}  // namespace
}  // namespace kelto
