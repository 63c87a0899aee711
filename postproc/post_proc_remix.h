// Brings a decoder's PCM to another layout, rate and width, in any combination, through a mixer of
// one source and one receiver.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "postproc/audio_post_processor.h"
#include "postproc/mixer/mixer_dest.h"
#include "postproc/mixer/mixer_engine.h"
#include "postproc/mixer/mixer_input_source.h"
#include "postproc/mixer/remix_pair_table.h"

namespace kelto {

class PostProc_Remix final : public AudioPostProcessor, private MixerDest {
 public:
  // The blocks are buffered in `buffer_bytes` of the stage's own; `pairs` empty takes the default
  // pair table.
  PostProc_Remix(const AudioFormatRecord& input, const AudioFormatRecord& output,
                 size_t buffer_bytes, std::span<const RemixPair> pairs = {});
  ~PostProc_Remix() override;

  // The mixer's output for the pending block; a block that brings no frame gives nothing now and
  // is mixed with the next.
  std::optional<size_t> Process() override;

  const MixerInputSource& Source() const { return *source_; }

 private:
  void Write(ConstBytes first, ConstBytes second, int64_t start, int64_t stop) override;
  void Append(ConstBytes bytes);

  std::unique_ptr<MixerEngine> engine_;
  std::unique_ptr<MixerInputSource> source_;
  // The stage stamps block n with [n, n + 1), so that its blocks are contiguous by construction.
  int64_t block_counter_ = 0;
  size_t produced_ = 0;
};

}  // namespace kelto
