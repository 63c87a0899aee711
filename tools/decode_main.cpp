// The decode command's Windows half: plays a file (or a generated tone) through the filter module
// in the system's filter graph, source → filter → WAV sink, and writes what arrives.
//
//   quorvantel-decode [INPUT | --demo] [OUTPUT.wav] [Setting=value ...]
//   quorvantel-decode --bench INPUT [Setting=value ...]
//
// What arrives goes to OUTPUT.wav, or, from a stream whose format changes part-way, to one WAV for
// each run of one format: OUTPUT.wav, OUTPUT-2.wav and so on, each named on a line of its own.
//
// --bench plays INPUT the same way and writes nothing: its sink only counts what arrives, so that
// the time it reports is the graph's, not that of keeping 100 MB of PCM in a growing buffer.
#include <io.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DirectShow/BaseClasses/com_ptr.h"
#include "DirectShow/KeltoHDAudioDecoder/filter_settings.h"
#include "DirectShow/KeltoHDAudioDecoder/module_classes.h"
#include "platform/media_subtypes.h"
#include "tools/codec_settings.h"
#include "tools/push_source.h"
#include "tools/source_streams.h"
#include "tools/wav_file.h"
#include "tools/wav_output.h"
#include "tools/wav_sink.h"

namespace kelto {
namespace {

constexpr DWORD kProgressMs = 200;
// An elementary stream arrives in pieces of this size, as a file source reads ahead.
constexpr size_t kFileChunkBytes = 64 * 1024;
constexpr int kStallLimitMs = 30000;  // after the source's last sample, for the rest to arrive
constexpr wchar_t kDemoOutput[] = L"demo.wav";
// A .vob goes as it lies, in its DVD packs: the filter takes packs of every format a DVD carries,
// but no PES packets of DTS.
constexpr Packaging kVobPackaging = Packaging::kDvdPack;
constexpr char kUsage[] =
    "usage: quorvantel-decode [INPUT | --demo] [OUTPUT.wav] [Setting=value ...]\n"
    "       quorvantel-decode --bench INPUT [Setting=value ...]";

int Fail(const std::string& message) {
  std::fprintf(stderr, "error: %s\n", message.c_str());
  return 1;
}

std::wstring Widen(const std::string& text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
  return wide;
}

bool IsSetting(const std::string& argument) { return argument.find('=') != std::string::npos; }

std::string Describe(const AM_MEDIA_TYPE& type) {
  struct Name {
    const GUID* subtype;
    const char* text;
  };
  static const Name names[] = {
      {&MEDIASUBTYPE_PCM, "PCM"},
      {&MEDIASUBTYPE_DOLBY_AC3, "AC-3"},
      {&MEDIASUBTYPE_DTS, "DTS"},
      {&MEDIASUBTYPE_MLP_AUDIO, "TrueHD/MLP"},
      {&MEDIASUBTYPE_MPEG1Audio, "MPEG"},
      {&MEDIASUBTYPE_MPEG2_AUDIO, "MPEG-2"},
      {&kSubtypeAac, "AAC"},
      {&MEDIASUBTYPE_DVD_LPCM_AUDIO, "DVD LPCM"},
      {&kSubtypeSpdif, "S/PDIF"},
  };
  std::string text = "audio";
  for (const Name& name : names) {
    if (*name.subtype == type.subtype) text = name.text;
  }
  if (type.majortype == MEDIATYPE_MPEG2_PES) text += " in PES";
  if (type.majortype == MEDIATYPE_DVD_ENCRYPTED_PACK) text += " in DVD packs";
  if (const auto wave = ReadWaveFormat(type, 16)) {
    char detail[64];
    std::snprintf(detail, sizeof detail, " %u ch %lu Hz %u bit", wave->nChannels,
                  static_cast<unsigned long>(wave->nSamplesPerSec), wave->wBitsPerSample);
    text += detail;
  }
  return text;
}

double SecondsOf(const AM_MEDIA_TYPE& type, uint64_t bytes) {
  const auto wave = ReadWaveFormat(type, 16);
  return wave && wave->nAvgBytesPerSec ? double(bytes) / wave->nAvgBytesPerSec : 0.0;
}

// Unless told otherwise the output keeps the source's channels: the widest layout, not the
// system's speakers, with each format's own cap.
std::vector<NamedSetting> WithSourceLayout(std::vector<NamedSetting> settings) {
  auto given = [&](const char* name) {
    return std::any_of(settings.begin(), settings.end(),
                       [&](const NamedSetting& setting) { return setting.name == name; });
  };
  if (!given("OutputSetting")) settings.insert(settings.begin(), {"OutputSetting", kOutput7_1});
  if (!given("UseSystemOutputSettings")) {
    settings.insert(settings.begin(), {"UseSystemOutputSettings", 0});
  }
  return settings;
}

struct Job {
  std::wstring input;  // empty: the demo tone
  std::wstring output;
  std::vector<NamedSetting> settings;
  bool bench = false;  // keeps and writes nothing
};

std::optional<Job> ParseArguments(int argc, char** argv, std::string* error) {
  Job job;
  std::vector<std::string> paths, settings;
  for (int i = 1; i < argc; ++i) (IsSetting(argv[i]) ? settings : paths).push_back(argv[i]);
  job.bench = !paths.empty() && paths[0] == "--bench";
  if (job.bench) {
    paths.erase(paths.begin());
    if (paths.size() != 1) {
      *error = kUsage;
      return std::nullopt;
    }
  }
  const bool demo = paths.empty() || paths[0] == "--demo";
  if (!paths.empty() && paths[0] == "--demo") paths[0].clear();
  if (paths.size() > 2) {
    *error = kUsage;
    return std::nullopt;
  }
  if (!ParseSettings(settings, &job.settings, error)) return std::nullopt;
  if (!demo) job.input = Widen(paths[0]);
  if (paths.size() == 2) {
    job.output = Widen(paths[1]);
  } else if (job.input.empty()) {
    job.output = kDemoOutput;
  } else {
    const size_t slash = job.input.find_last_of(L"\\/");
    std::wstring name = job.input.substr(slash == std::wstring::npos ? 0 : slash + 1);
    job.output = name.substr(0, name.find_last_of(L'.')) + L".wav";
  }
  return job;
}

ComPtr<IBaseFilter> CreateDecoder(HMODULE module, std::string* error) {
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  ComPtr<IClassFactory> factory;
  ComPtr<IBaseFilter> filter;
  if (!get || FAILED(get(CLSID_KeltoAudioDecoder, IID_IClassFactory, factory.ReceiveVoid())) ||
      FAILED(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.ReceiveVoid()))) {
    *error = "the filter module serves no decoder";
  }
  return filter;
}

HRESULT ConnectDirect(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to) {
  auto pin = [](IBaseFilter* filter, PIN_DIRECTION direction) {
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> found;
    if (FAILED(filter->EnumPins(pins.Receive()))) return found;
    IPin* raw = nullptr;
    while (!found && pins->Next(1, &raw, nullptr) == S_OK) {
      ComPtr<IPin> candidate = ComPtr<IPin>::Adopt(raw);
      PIN_DIRECTION is{};
      candidate->QueryDirection(&is);
      if (is == direction) found = candidate;
    }
    return found;
  };
  ComPtr<IPin> out = pin(from, PINDIR_OUTPUT);
  ComPtr<IPin> in = pin(to, PINDIR_INPUT);
  if (!out || !in) return VFW_E_NOT_FOUND;
  return graph->ConnectDirect(out.Get(), in.Get(), nullptr);
}

// Plays until the sink has the end of the stream; shows progress on a terminal.
bool Play(IGraphBuilder* graph, PushSource* source, WavSink* sink, std::string* error) {
  auto control = ComPtr<IGraphBuilder>(graph).As<IMediaControl>(IID_IMediaControl);
  if (!control) {
    *error = "the graph cannot be controlled";
    return false;
  }
  // Paused first: a graph whose Run fails straight from stopped does not come apart cleanly.
  HRESULT result = control->Pause();
  if (SUCCEEDED(result)) result = control->Run();
  if (FAILED(result)) {
    control->Stop();
    if (result == VFW_E_UNSUPPORTED_AUDIO) {
      *error = "the filter does not decode this stream";
      return false;
    }
    char text[64];
    std::snprintf(text, sizeof text, "the graph does not run (0x%08lX)",
                  static_cast<unsigned long>(result));
    *error = text;
    return false;
  }
  const bool terminal = _isatty(_fileno(stderr));
  const size_t total = source->Options().chunks.size();
  int stalled_ms = 0;
  bool ended = false;
  while (!(ended = sink->WaitForEnd(kProgressMs))) {
    if (terminal) {
      std::fprintf(stderr, "\r%3u%%", static_cast<unsigned>(100 * source->Delivered() / total));
    }
    if (source->Finished() || source->LastDeliveryResult() != S_OK) stalled_ms += kProgressMs;
    if (stalled_ms > kStallLimitMs) break;
  }
  if (terminal) std::fprintf(stderr, "\r    \r");
  control->Stop();
  if (!ended) {
    *error = "the stream did not come to its end";
    return false;
  }
  return true;
}

std::string Utf8(const std::wstring& text) {
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(length > 0 ? length - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::wstring FileName(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return path.substr(slash == std::wstring::npos ? 0 : slash + 1);
}

// One WAV for each run of one format: a stream that changes its layout part-way gives files
// that each hold what their header says. A failed write takes the files before it away too.
bool WriteOutput(const std::vector<WavPiece>& pieces, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < pieces.size(); ++i) {
    const FormatRun& run = pieces[i].run;
    const bool kept = run.offset <= bytes.size() && run.bytes <= bytes.size() - run.offset;
    if (!kept ||
        !WriteWavFile(pieces[i].path, run.type, std::span(bytes).subspan(run.offset, run.bytes))) {
      for (size_t j = 0; j <= i; ++j) DeleteFileW(pieces[j].path.c_str());
      return false;
    }
  }
  return true;
}

// Writes what arrived, unless benchmarking, and says what it was: a line for each file, then one
// for the whole.
int Report(const Job& job, const std::string& format_in, WavSink& sink, double seconds) {
  if (sink.ReceivedBytes() == 0) return Fail("the input gives no audio");
  const std::vector<FormatRun> runs = sink.FormatRuns();
  const std::vector<WavPiece> pieces = PlanWavFiles(job.output, runs);
  if (!job.bench && !WriteOutput(pieces, sink.TakeBytes())) {
    return Fail("cannot write the output file");
  }
  double length = 0;
  for (const WavPiece& piece : pieces) {
    const double piece_length = SecondsOf(piece.run.type, piece.run.bytes);
    length += piece_length;
    if (job.bench) continue;
    std::printf("%s: %s, %.2f s\n", Utf8(FileName(piece.path)).c_str(),
                Describe(piece.run.type).c_str(), piece_length);
  }
  const std::string format_out =
      runs.size() == 1 ? Describe(runs.front().type) : std::to_string(runs.size()) + " formats";
  std::printf("%s -> %s, %.2f s, %.1fx real time\n", format_in.c_str(), format_out.c_str(), length,
              seconds > 0 ? length / seconds : 0.0);
  return 0;
}

int Decode(const Job& job) {
  std::string error;
  SourceOptions options;
  if (job.input.empty()) {
    options = DemoLpcmStream(Packaging::kPes, 2000).source;
  } else if (GetFileAttributesW(job.input.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return Fail("no such file");
  } else if (auto read = SourceFromFile(job.input, kVobPackaging, &error, kFileChunkBytes)) {
    options = std::move(*read);
  } else {
    return Fail(error);
  }
  const std::string format_in = Describe(options.type);

  wchar_t folder[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, folder, MAX_PATH);
  std::wstring module_path(folder);
  module_path =
      module_path.substr(0, module_path.find_last_of(L"\\/") + 1) + L"QuorvantelAudio.dll";
  HMODULE module = LoadLibraryW(module_path.c_str());
  if (!module) return Fail("cannot load QuorvantelAudio.dll");

  int status = 0;
  {
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     graph.ReceiveVoid());
    ComPtr<IBaseFilter> decoder = CreateDecoder(module, &error);
    auto* source = new PushSource(std::move(options));
    ComPtr<IBaseFilter> source_ref(source);
    SinkOptions sink_options;
    sink_options.offerAllocator = false;  // the decoder's own allocator, as a renderer would
    sink_options.keepBytes = sink_options.keepRecords = !job.bench;
    auto* sink = new WavSink(sink_options);
    ComPtr<IBaseFilter> sink_ref(sink);
    const auto begun = std::chrono::steady_clock::now();
    // What kept the stream from playing through, if anything did.
    const std::optional<std::string> failure = [&]() -> std::optional<std::string> {
      if (!graph) return "no filter graph";
      if (!decoder || !ApplySettings(decoder.Get(), WithSourceLayout(job.settings), &error)) {
        return error;
      }
      if (FAILED(graph->AddFilter(source, L"source")) ||
          FAILED(graph->AddFilter(decoder.Get(), L"decoder")) ||
          FAILED(graph->AddFilter(sink, L"sink"))) {
        return "cannot build the graph";
      }
      if (FAILED(ConnectDirect(graph.Get(), source, decoder.Get()))) {
        return "the decoder does not take " + format_in;
      }
      if (FAILED(ConnectDirect(graph.Get(), decoder.Get(), sink))) {
        return "the decoder's output does not connect";
      }
      if (!Play(graph.Get(), source, sink, &error)) return error;
      return std::nullopt;
    }();
    if (failure) {
      status = Fail(*failure);
    } else {
      // The graph's time ends with its run; what is done with the PCM after it is not the graph's.
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
      status = Report(job, format_in, *sink, seconds);
    }
  }
  FreeLibrary(module);
  return status;
}

}  // namespace
}  // namespace kelto

int main(int argc, char** argv) {
  std::string error;
  auto job = kelto::ParseArguments(argc, argv, &error);
  if (!job) return kelto::Fail(error);
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return kelto::Fail("no COM");
  const int status = kelto::Decode(*job);
  CoUninitialize();
  return status;
}
