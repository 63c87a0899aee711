// Any bytes through the filter's decoder chain for one stream type, driven as the streaming thread
// drives it: the input also chooses the settings, the stream's announced format, the output asked
// for, where the packets are cut, their flags, the flushes and breaks, and the room each decode
// is given. Nothing is read or written out of bounds, and no decode writes past its room.
//
// KELTO_FUZZ_STREAM names the StreamType; each type is its own program with its own corpus. With
// 0 the input chooses the whole media type instead, from the pairs the input pin takes: its wave
// format's every field and its length. The chain is then the one for what the pin makes of a type
// it accepts, and the formats that the output pin would offer for it are built too.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "DirectShow/KeltoHDAudioDecoder/decoder_chains.h"
#include "DirectShow/KeltoHDAudioDecoder/output_formats.h"
#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"
#include "DirectShow/KeltoHDAudioDecoder/output_stages.h"
#include "codecs/aac/mc_aac_audio_decoder.h"
#include "stream/lpcm_audio_decoder.h"
#include "support/channel_mask.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace kelto;

constexpr auto kStream = static_cast<StreamType>(KELTO_FUZZ_STREAM);
// The programs that can build an AAC chain.
constexpr const char* kProgram =
    kStream == StreamType::kUnknown ? "media_type_chain_fuzz" : "aac_chain_fuzz";
constexpr uint32_t kRates[] = {48000, 44100, 96000, 192000, 32000, 0, 88200, 22050};
constexpr uint32_t kBits[] = {16, 24, 20, 32, 8, 0, 16, 24};
constexpr uint32_t kOutputBits[] = {16, 24, 32, 16};
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 32;
constexpr uint32_t kMaxFrames = 8192;  // past the longest frame of any format

FilterSettings ChooseSettings(fuzzing::FuzzInput& in) {
  FilterSettings settings;
  const uint8_t a = in.Byte(), b = in.Byte();
  settings.OutputSetting = a % 13;
  settings.HeadphoneMode = 1 + (a >> 4) % 3;
  settings.CompressionMode = b % 3;
  settings.VCDChannel = (b >> 2) % 3;
  settings.LFEType = b & 0x10;
  settings.LFEMixType = b & 0x20;
  settings.DDEX = b & 0x40;
  settings.DPL2 = b & 0x80;
  settings.DTSES = a & 0x80;
  settings.DVS = a & 0x40 ? 1 : 0;
  const uint32_t option = in.Byte() % 13;
  settings.AC3OuputOptions = settings.DTSOuputOptions = settings.TrueHDOutputOptions = option;
  settings.AACOutputOptions = settings.LPCMOuputOptions = settings.MPEGOuputOptions = option;
  return settings;
}

InputFormat ChooseInput(fuzzing::FuzzInput& in) {
  InputFormat input;
  input.streamType = kStream;
  input.packaging = InputPackaging::kPlain;
  const uint8_t a = in.Byte();
  input.channels = 1 + a % 8;
  input.sampleRate = kRates[(a >> 3) % std::size(kRates)];
  input.bitsPerSample = kBits[in.Byte() % std::size(kBits)];
  input.channelMask = DefaultChannelMask(input.channels);
  return input;
}

// Format blocks too short for a wave format, of one, of an MPEG wave format and of the extensible
// one, up to its channel mask, and whole.
constexpr uint32_t kFormatBytes[] = {0, 16, 18, 20, 22, 24, 30, 40};

std::optional<InputFormat> ChooseMediaType(fuzzing::FuzzInput& in) {
  const auto& pairs = InputMediaTypes();
  const uint8_t a = in.Byte();
  CMediaType type;
  type.majortype = *pairs[a % pairs.size()].majortype;
  type.subtype = *pairs[a % pairs.size()].subtype;
  const uint32_t bytes = kFormatBytes[in.Byte() % std::size(kFormatBytes)];
  const auto wave = in.Take<WAVEFORMATEXTENSIBLE>();
  if (bytes != 0) {
    type.formattype = FORMAT_WaveFormatEx;
    type.SetFormat(&wave, bytes);
  }
  if (CheckInputMediaType(type).verdict != TypeVerdict::kAccept) return std::nullopt;
  InputFormat input;
  RecordInputMediaType(type, input);
  return input;
}

// The types that the output pin offers at connection, before the stream is known.
void BuildOfferedTypes(const FilterSettings& settings, const InputFormat& input, uint32_t cap) {
  const OutputRuleInputs rules{settings, input, std::nullopt, cap};
  const uint32_t channels = ChooseOutputChannels(rules);
  const uint32_t frames = DefaultSamplesPerFrame(input.streamType, input.sampleRate);
  const AudioFormatRecord requested{channels, ChooseOutputSampleRate(rules),
                                    ChooseOutputBitsPerSample(rules), frames,
                                    DefaultChannelMask(channels)};
  const OutputLimits limits{.maxChannels = SubtypeChannelLimit(input.subtype)};
  for (const AudioFormatRecord& format : BuildFormatList(requested, limits)) {
    BuildOutputMediaType(
        {.channels = format.channels,
         .bitsPerSample = format.bitsPerSample,
         .sampleRate = format.sampleRate,
         .blockFrames = OutputBlockFrames(frames, input.sampleRate, format.sampleRate)},
        nullptr);
  }
}

// What the output pin would have negotiated.
AudioFormatRecord ChooseOutput(fuzzing::FuzzInput& in, uint32_t cap) {
  const uint8_t a = in.Byte();
  AudioFormatRecord out;
  out.channels = std::min<uint32_t>(1 + a % 8, std::max<uint32_t>(cap, 1));
  out.sampleRate = kRates[(a >> 3) % 5];
  out.bitsPerSample = kOutputBits[(a >> 6) % std::size(kOutputBits)];
  out.channelMask = DefaultChannelMask(out.channels);
  return out;
}

class Driver {
 public:
  Driver(DecoderChain chain, const FilterSettings& settings, const InputFormat& input,
         const AudioFormatRecord& output, bool pass_through)
      : chain_(std::move(chain)),
        settings_(settings),
        input_(input),
        output_(output),
        pass_through_(pass_through) {}

  void Deliver(ConstBytes bytes, uint8_t control, uint8_t room) {
    StreamingProps props;
    props.timeValid = control & 0x01;
    props.discontinuity = control & 0x02;
    props.start = int64_t{control} * 100000 - 2000000;
    if (props.discontinuity) Break();
    auto packet = MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(bytes), props);
    if (!bytes.empty()) chain_.assembler->Deliver(packet);
    Drain(room);
    if (control & 0x04) chain_.assembler->ReleasePackets();
    if ((control & 0x18) == 0x18) Flush();
  }

  // The end of the stream: everything held back comes out.
  void End(uint8_t room) {
    chain_.assembler->SetProperty(AsmProp_EndOfStream, 1);
    Drain(room);
    // What the decoder holds back goes out after the last AU, as the filter sends it.
    while (reachable_ && chain_.decoder->HoldsRemainder() &&
           Decode(room, [&](uint8_t* out, uint32_t* length) {
             return chain_.decoder->DecodeRemainder(out, length);
           })) {
      room = static_cast<uint8_t>(room * 37 + 11);
    }
    chain_.assembler->Flush(0);
    chain_.decoder->Flush();
  }

 private:
  void Break() {
    chain_.assembler->SetProperty(AsmProp_EndOfStream, 1);
    Drain(1);
    chain_.assembler->SetProperty(AsmProp_EndOfStream, 0);
    chain_.assembler->Flush(0);
    chain_.decoder->Reset();
  }

  void Flush() {
    chain_.assembler->Flush(0);
    chain_.decoder->Flush();
    chain_.decoder->Reset();
    configured_ = false;
  }

  void Drain(uint8_t room) {
    while (CountedPtr<AUBase> au = chain_.assembler->GetNextAU()) {
      if (!configured_ || au->mediaTypeChanged) Configure(au->Format());
      if (reachable_ && !au->GetData().empty()) {
        Decode(room, [&](uint8_t* out, uint32_t* length) {
          return chain_.decoder->DecodeThroughChain(*au, out, length);
        });
      }
      room = static_cast<uint8_t>(room * 37 + 11);
    }
  }

  // As the filter does at a new format: the stages against what the output has, then the
  // decoder's properties.
  void Configure(const AudioFormatRecord& source) {
    configured_ = true;
    AudioFormatRecord target = output_;
    target.samplesPerBlock = source.samplesPerBlock;
    AudioFormatRecord produced = target;
    reachable_ = true;
    if (pass_through_) {
      chain_.decoder->ClearPostProcessors();
    } else {
      const bool headphone_effect = settings_.OutputSetting == kOutputHeadphones &&
                                    settings_.HeadphoneMode == kHeadphoneEffect;
      // Where no stages reach the output, the filter decodes nothing.
      reachable_ =
          ArrangeOutputStages(*chain_.decoder, {source, target, headphone_effect}, produced);
    }
    chain_.decoder->Reset();
    SetDecoderProperties(*chain_.decoder, produced, settings_,
                         DefaultSamplesPerFrame(input_.streamType, input_.sampleRate));
    if (input_.streamType == StreamType::kDvdLpcm || input_.streamType == StreamType::kBdLpcm) {
      const LPCMFormat lpcm{input_.bitsPerSample,   input_.channels,   input_.sampleRate,
                            produced.bitsPerSample, produced.channels, produced.sampleRate};
      chain_.decoder->Init(&lpcm, 0);
    }
    frame_bytes_ = std::max<size_t>(target.FrameBytes(), 1);
  }

  // Room for a whole frame most of the time, and sometimes much less; the decode's answer.
  template <class DecodeInto>
  bool Decode(uint8_t room, DecodeInto&& decode) {
    size_t capacity = frame_bytes_ * kMaxFrames;
    if (room % 4 == 0) capacity = frame_bytes_ * (room % 97);
    if (room % 8 == 1) capacity = room / 8;
    buffer_.assign(capacity + kGuardBytes, kGuard);
    auto length = static_cast<uint32_t>(capacity);
    const bool decoded = decode(buffer_.data(), &length);
    if (decoded && length > capacity) std::abort();
    for (size_t i = capacity; i < buffer_.size(); ++i) {
      if (buffer_[i] != kGuard) std::abort();
    }
    return decoded;
  }

  DecoderChain chain_;
  FilterSettings settings_;
  InputFormat input_;
  AudioFormatRecord output_;
  bool pass_through_;
  bool configured_ = false;
  bool reachable_ = true;
  size_t frame_bytes_ = 1;
  std::vector<uint8_t> buffer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput in(data, size);
  const FilterSettings settings = ChooseSettings(in);
  const std::optional<InputFormat> chosen =
      kStream == StreamType::kUnknown ? ChooseMediaType(in) : ChooseInput(in);
  if (!chosen) return 0;
  const InputFormat& input = *chosen;
  const bool pass_through = in.Byte() & 1;
  DecoderChain chain = CreateDecoderChain({settings, input, pass_through});
  if (!chain.Complete()) return 0;
  // The AAC decoder finds its module beside the module that holds it, which here is the program.
  if (input.streamType == StreamType::kAac) {
    chain.decoder = std::make_unique<MCAACAudioDecoder>(kProgram);
  }
  const uint32_t cap = std::min(chain.rowCap, SubtypeChannelLimit(input.subtype));
  if (kStream == StreamType::kUnknown) BuildOfferedTypes(settings, input, cap);
  const AudioFormatRecord output =
      pass_through ? AudioFormatRecord{2, 48000, 16, 0, kLayoutStereo} : ChooseOutput(in, cap);
  chain.assembler->SetProperty(AsmProp_RedetectOnFlush, chain.redetectAlways);
  Driver driver(std::move(chain), settings, input, output, pass_through);

  while (!in.Empty()) {
    const uint8_t control = in.Byte();
    const uint8_t room = in.Byte();
    const size_t length = size_t{in.Byte()} * (control >> 5 | 1);
    driver.Deliver(in.TakeBytes(length), control, room);
  }
  driver.End(in.Byte());
  return 0;
}
