// The filter's decoder chain alone over a file in memory: what its streaming thread does with each
// input sample (a packet for the assembler, the output stages set up at a new format, one decode
// an access unit into an output buffer, what is left of the packet copied before it goes back),
// with no COM, pins or graph. Built for Windows it is the peer of the module in a graph: the same
// compiler, runtime and Wine, in the same run.
//
//   chain_bench FILE [ROUNDS [OUTPUT.pcm]]
//
// FILE is an elementary .thd .mlp .ac3 .ec3 .dts or .mp2 stream, cut into the chunks that the
// decode command's source makes of it. Prints the best time of ROUNDS (default 3) whole decodes,
// each with a new chain as a graph run has. OUTPUT.pcm takes the PCM of an untimed first decode, so
// that it can be held against the data of the graph's WAV file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DirectShow/KeltoHDAudioDecoder/decoder_chains.h"
#include "DirectShow/KeltoHDAudioDecoder/output_formats.h"
#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"
#include "DirectShow/KeltoHDAudioDecoder/output_stages.h"
#include "platform/media_subtypes.h"

namespace {

using namespace kelto;
using Clock = std::chrono::steady_clock;

constexpr size_t kChunkBytes = 4096;  // as the decode command cuts an elementary stream
constexpr int kDefaultRounds = 3;

struct Extension {
  std::string_view name;
  const GUID* subtype;
};
constexpr Extension kExtensions[] = {
    {"thd", &MEDIASUBTYPE_MLP_AUDIO}, {"mlp", &MEDIASUBTYPE_MLP_AUDIO},
    {"ac3", &MEDIASUBTYPE_DOLBY_AC3}, {"ec3", &MEDIASUBTYPE_DOLBY_AC3},
    {"dts", &MEDIASUBTYPE_DTS},       {"mp2", &MEDIASUBTYPE_MPEG1Audio},
};

const GUID* SubtypeOf(std::string_view path) {
  const std::string_view extension = path.substr(path.find_last_of('.') + 1);
  for (const Extension& known : kExtensions) {
    if (known.name == extension) return known.subtype;
  }
  return nullptr;
}

// What the decode command asks of the filter: the source's own layout, not the system's speakers.
FilterSettings DecodeCommandSettings() {
  FilterSettings settings;
  settings.OutputSetting = kOutput7_1;
  settings.UseSystemOutputSettings = false;
  return settings;
}

// The streaming thread's work on one stream, step by step as the filter takes it.
class ChainRun {
 public:
  ChainRun(const FilterSettings& settings, const InputFormat& input, std::vector<uint8_t>* keep)
      : settings_(settings), input_(input), keep_(keep) {}

  bool Build() {
    chain_ = CreateDecoderChain({settings_, input_, IsSPDIFPassThrough(settings_, Stream())});
    if (!chain_.Complete()) return false;
    channel_cap_ = std::min(chain_.rowCap, SubtypeChannelLimit(input_.subtype));
    chain_.assembler->SetProperty(AsmProp_RedetectOnFlush, chain_.redetectAlways);
    return true;
  }

  // One input sample: the filter's packet views the sample's memory until the sample is done.
  void Receive(ConstBytes bytes, bool first) {
    StreamingProps props;
    props.timeValid = first;
    chain_.assembler->Deliver(
        MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(bytes), props));
    Drain();
    chain_.assembler->ReleasePackets();
  }

  // What the assembler holds back comes out, then what the decoder holds back.
  void End() {
    chain_.assembler->SetProperty(AsmProp_EndOfStream, 1);
    Drain();
    while (configured_ && chain_.decoder->HoldsRemainder() &&
           Keep(stages_reach_ && chain_.decoder->DecodeRemainder(buffer_.data(), Room()))) {
    }
    chain_.assembler->Flush(0);
    chain_.decoder->Flush();
  }

  uint64_t Bytes() const { return bytes_; }
  uint32_t FrameBytes() const { return target_.FrameBytes(); }
  uint32_t SampleRate() const { return target_.sampleRate; }

 private:
  StreamType Stream() const { return input_.streamType; }

  void Drain() {
    while (CountedPtr<AUBase> au = chain_.assembler->GetNextAU()) {
      if (au->Format().channels) detected_ = au->Format();
      if (au->mediaTypeChanged || !configured_) Configure(au->Format());
      chain_.decoder->SetProperty(DecProp_VCDChannel, settings_.VCDChannel);
      if (!au->GetData().empty()) Decode(*au);
    }
  }

  // As the filter at a new format: the output's format by the filter's rules, the stages that
  // reach it, then the decoder's properties.
  void Configure(const AudioFormatRecord& source) {
    configured_ = true;
    const OutputRuleInputs rules{settings_, input_, detected_, channel_cap_};
    const uint32_t channels = ChooseOutputChannels(rules);
    target_ = {channels, ChooseOutputSampleRate(rules), ChooseOutputBitsPerSample(rules),
               source.samplesPerBlock, ChooseOutputChannelMask(rules, channels)};
    const uint32_t frames_per_au = source.samplesPerBlock
                                       ? source.samplesPerBlock
                                       : DefaultSamplesPerFrame(Stream(), input_.sampleRate);
    buffer_.resize(size_t{OutputBlockFrames(frames_per_au, source.sampleRate, target_.sampleRate)} *
                   target_.FrameBytes());
    AudioFormatRecord produced = target_;
    stages_reach_ = ArrangeOutputStages(*chain_.decoder, {source, target_, false}, produced);
    chain_.decoder->Reset();
    SetDecoderProperties(*chain_.decoder, produced, settings_, frames_per_au);
  }

  void Decode(AUBase& au) {
    Keep(stages_reach_ && chain_.decoder->DecodeThroughChain(au, buffer_.data(), Room()));
  }

  // The whole buffer for the decoder to fill, as an output sample gives it.
  uint32_t* Room() {
    length_ = static_cast<uint32_t>(buffer_.size());
    return &length_;
  }

  // A decode that fails delivers nothing, as in the filter. Answers whether it gave anything.
  bool Keep(bool decoded) {
    const uint32_t length = decoded ? std::min(length_, static_cast<uint32_t>(buffer_.size())) : 0;
    bytes_ += length;
    if (keep_) keep_->insert(keep_->end(), buffer_.begin(), buffer_.begin() + length);
    return length > 0;
  }

  FilterSettings settings_;
  InputFormat input_;
  std::vector<uint8_t>* keep_;
  DecoderChain chain_;
  uint32_t channel_cap_ = 8;
  std::optional<AudioFormatRecord> detected_;
  AudioFormatRecord target_{};
  bool configured_ = false;
  bool stages_reach_ = false;
  std::vector<uint8_t> buffer_;
  uint32_t length_ = 0;
  uint64_t bytes_ = 0;
};

struct Outcome {
  double seconds = 0;
  double audioSeconds = 0;
  bool decoded = false;
};

Outcome DecodeOnce(const std::vector<std::vector<uint8_t>>& chunks, const InputFormat& input,
                   std::vector<uint8_t>* keep) {
  const auto start = Clock::now();
  ChainRun run(DecodeCommandSettings(), input, keep);
  if (!run.Build()) return {};
  for (size_t i = 0; i < chunks.size(); ++i) run.Receive(chunks[i], i == 0);
  run.End();
  Outcome outcome;
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (run.FrameBytes() && run.SampleRate()) {
    outcome.audioSeconds = double(run.Bytes()) / run.FrameBytes() / run.SampleRate();
  }
  outcome.decoded = run.Bytes() > 0;
  return outcome;
}

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: chain_bench FILE [ROUNDS [OUTPUT.pcm]]\n");
    return 2;
  }
  const GUID* subtype = SubtypeOf(argv[1]);
  if (!subtype) {
    std::fprintf(stderr, "unknown kind of file: %s\n", argv[1]);
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultRounds;
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  std::vector<std::vector<uint8_t>> chunks;
  for (size_t at = 0; at < bytes.size(); at += kChunkBytes) {
    chunks.emplace_back(bytes.begin() + at,
                        bytes.begin() + std::min(bytes.size(), at + kChunkBytes));
  }

  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Audio;
  type.subtype = *subtype;
  InputFormat input;
  RecordInputMediaType(type, input);

  // The first decode warms up, and gives the PCM when it is asked for.
  std::vector<uint8_t> pcm;
  const Outcome first = DecodeOnce(chunks, input, argc > 3 ? &pcm : nullptr);
  if (!first.decoded) {
    std::fprintf(stderr, "no audio from %s\n", argv[1]);
    return 1;
  }
  if (argc > 3 && !WriteFile(argv[3], pcm)) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  double best = 1e9;
  for (int round = 0; round < rounds; ++round) {
    best = std::min(best, DecodeOnce(chunks, input, nullptr).seconds);
  }
  std::printf("chain %.4f s for %.2f s of audio, %.1fx real time\n", best, first.audioSeconds,
              first.audioSeconds / best);
  return 0;
}
