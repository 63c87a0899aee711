/*
 * Decodes an elementary stream from memory by pushing its chunks through an assembler and a
 * decoder. RunChain builds the chain, feeds the chunks in order and then ends the stream; each
 * step pulls the finished AUs and decodes them into one shared buffer. The first AU, and any that
 * marks a new format, first sets the output format, the buffer's size and the decoder's
 * properties. Build must succeed before anything is received.
 */
#include "tests/bench/chain_run.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "DirectShow/KeltoHDAudioDecoder/output_formats.h"
#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"
#include "DirectShow/KeltoHDAudioDecoder/output_stages.h"
#include "platform/media_subtypes.h"

namespace kelto {
namespace {

constexpr size_t kChunkBytes = 64 * 1024;  // as the decode command cuts an elementary stream

struct Extension {
  std::string_view name;
  const GUID* subtype;
};
constexpr Extension kExtensions[] = {
    {"thd", &MEDIASUBTYPE_MLP_AUDIO}, {"mlp", &MEDIASUBTYPE_MLP_AUDIO},
    {"ac3", &MEDIASUBTYPE_DOLBY_AC3}, {"ec3", &MEDIASUBTYPE_DOLBY_AC3},
    {"dts", &MEDIASUBTYPE_DTS},       {"mp2", &MEDIASUBTYPE_MPEG1Audio},
};

}  // namespace

std::optional<InputFormat> InputFormatOfFile(std::string_view path) {
  // Without a dot, npos + 1 wraps to 0 and the whole path is taken as the extension. The
  // comparison below is case-sensitive, so "AC3" is not found.
  const std::string_view extension = path.substr(path.find_last_of('.') + 1);
  for (const Extension& known : kExtensions) {
    if (known.name != extension) continue;
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Audio;
    type.subtype = *known.subtype;
    InputFormat input;
    RecordInputMediaType(type, input);
    return input;
  }
  return std::nullopt;
}

std::vector<std::vector<uint8_t>> ReadChunks(const char* path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  std::vector<std::vector<uint8_t>> chunks;
  // The last chunk takes what is left: 200000 bytes give three chunks of 65536 and one of 3392.
  for (size_t at = 0; at < bytes.size(); at += kChunkBytes) {
    chunks.emplace_back(bytes.begin() + at,
                        bytes.begin() + std::min(bytes.size(), at + kChunkBytes));
  }
  return chunks;
}

ChainRun::ChainRun(const FilterSettings& settings, const InputFormat& input,
                   std::vector<uint8_t>* keep)
    : settings_(settings), input_(input), keep_(keep) {}

bool ChainRun::Build() {
  chain_ = CreateDecoderChain({settings_, input_, IsSPDIFPassThrough(settings_, Stream())});
  if (!chain_.Complete()) return false;
  // The stricter of the two limits holds: 8 and 6 give 6.
  channel_cap_ = std::min(chain_.rowCap, SubtypeChannelLimit(input_.subtype));
  chain_.assembler->SetProperty(AsmProp_RedetectOnFlush, chain_.redetectAlways);
  return true;
}

void ChainRun::Receive(ConstBytes bytes, bool first) {
  StreamingProps props;
  props.timeValid = first;
  chain_.assembler->Deliver(
      MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(bytes), props));
  // The AUs are decoded while `bytes` is still there to be viewed; only then are the packets
  // released, before the caller's memory may go.
  Drain();
  chain_.assembler->ReleasePackets();
}

void ChainRun::End() {
  chain_.assembler->SetProperty(AsmProp_EndOfStream, 1);
  Drain();
  // Before the first Configure there is no buffer to fill, hence the check. The loop also ends
  // when a call gives nothing, so a failing decoder that still reports a remainder cannot keep it
  // running.
  while (configured_ && chain_.decoder->HoldsRemainder() &&
         Keep(stages_reach_ && chain_.decoder->DecodeRemainder(buffer_.data(), Room()))) {
  }
  chain_.assembler->Flush(0);
  chain_.decoder->Flush();
}

void ChainRun::Drain() {
  while (CountedPtr<AUBase> au = chain_.assembler->GetNextAU()) {
    // Stored before Configure, whose rules read it. An AU that states no channels leaves the last
    // known format in place.
    if (au->Format().channels) detected_ = au->Format();
    if (au->mediaTypeChanged || !configured_) Configure(au->Format());
    chain_.decoder->SetProperty(DecProp_VCDChannel, settings_.VCDChannel);
    if (!au->GetData().empty()) Decode(*au);
  }
}

// As the filter at a new format: the output's format by the filter's rules, the stages that reach
// it, then the decoder's properties.
void ChainRun::Configure(const AudioFormatRecord& source) {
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
  // Comes back as what the decoder itself is to produce, which may differ from target_: if it
  // declines 44100 Hz for a 48000 Hz stream, this says 48000 and a later stage converts. The
  // decoder's properties therefore come from here, and are set after Reset so that they stand.
  AudioFormatRecord produced = target_;
  stages_reach_ = ArrangeOutputStages(*chain_.decoder, {source, target_, false}, produced);
  chain_.decoder->Reset();
  SetDecoderProperties(*chain_.decoder, produced, settings_, frames_per_au);
}

void ChainRun::Decode(AUBase& au) {
  // When no stages reach the output format the decoder is not called at all, and Keep counts
  // nothing.
  Keep(stages_reach_ && chain_.decoder->DecodeThroughChain(au, buffer_.data(), Room()));
}

// The whole buffer for the decoder to fill, as an output sample gives it.
uint32_t* ChainRun::Room() {
  length_ = static_cast<uint32_t>(buffer_.size());
  return &length_;
}

// A decode that fails delivers nothing, as in the filter. Answers whether it gave anything.
bool ChainRun::Keep(bool decoded) {
  // Bounded by the buffer, so a length reported too large cannot make the copy read past its end.
  const uint32_t length = decoded ? std::min(length_, static_cast<uint32_t>(buffer_.size())) : 0;
  bytes_ += length;
  if (keep_) keep_->insert(keep_->end(), buffer_.begin(), buffer_.begin() + length);
  return length > 0;
}

ChainOutcome RunChain(const std::vector<std::vector<uint8_t>>& chunks, const InputFormat& input,
                      const FilterSettings& settings, std::vector<uint8_t>* keep) {
  ChainRun run(settings, input, keep);
  if (!run.Build()) return {};
  for (size_t i = 0; i < chunks.size(); ++i) run.Receive(chunks[i], i == 0);
  run.End();
  // The byte count covers the whole stream, but frame size and rate are those of the last format
  // configured.
  return {run.Bytes(), run.FrameBytes(), run.SampleRate()};
}

}  // namespace kelto
