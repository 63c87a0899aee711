#include "postproc/post_proc_remix.h"

#include <algorithm>
#include <cstring>

#include "support/channel_mask.h"

namespace kelto {
namespace {

// A record's mask of 0 stands for the default layout of its channel count.
uint32_t SpeakerMask(const AudioFormatRecord& format) {
  return format.channelMask ? format.channelMask : DefaultChannelMask(format.channels);
}

}  // namespace

PostProc_Remix::PostProc_Remix(const AudioFormatRecord& input, const AudioFormatRecord& output,
                               size_t buffer_bytes, std::span<const RemixPair> pairs)
    : AudioPostProcessor(input, output, buffer_bytes),
      engine_(std::make_unique<MixerEngine>()),
      source_(std::make_unique<MixerInputSource>(*engine_)) {
  // The output format is set before the source joins, so no source is passed through as master:
  // every block is mixed.
  engine_->SetOutputFormat(output.sampleRate, output.bitsPerSample, SpeakerMask(output));
  source_->SetFormat(input.sampleRate, input.bitsPerSample, SpeakerMask(input));
  source_->BuildRemix(pairs.empty() ? std::span<const RemixPair>(kDefaultRemixPairs) : pairs);
  engine_->AddInput(*source_);
  engine_->AddDest(*this);
}

// The source goes before the engine that it refers to.
PostProc_Remix::~PostProc_Remix() { source_.reset(); }

std::optional<size_t> PostProc_Remix::Process() {
  produced_ = 0;
  const Bytes block = TakePending();
  source_->Write(block, block_counter_, block_counter_ + 1);
  ++block_counter_;
  return produced_;
}

void PostProc_Remix::Write(ConstBytes first, ConstBytes second, int64_t, int64_t) {
  Append(first);
  Append(second);
}

// The output buffer takes whole frames up to its size; a block too long for it loses its end.
void PostProc_Remix::Append(ConstBytes bytes) {
  const Bytes out = GetOutputBuffer();
  const size_t frame = std::max<size_t>(OutputFormat().FrameBytes(), 1);
  const size_t room = (out.size() - std::min(produced_, out.size())) / frame * frame;
  const size_t taken = std::min(bytes.size(), room);
  if (taken) std::memcpy(out.data() + produced_, bytes.data(), taken);
  produced_ += taken;
}

}  // namespace kelto
