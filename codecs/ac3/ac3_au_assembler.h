// Cuts an AC-3 or E-AC-3 elementary stream, in either byte order, into access units of one frame.
#pragma once

#include <cstdint>

#include "codecs/ac3/ac3_frame_info.h"
#include "stream/audio_au_assembler.h"

namespace kelto {

// One frame, with its parsed header. An independent E-AC-3 frame brings along the last dependent
// frame that extends it; no decoder here reads that one.
class AC3AU final : public ParsedAU<AC3FrameInfo> {
 public:
  using ParsedAU::ParsedAU;
  CountedPtr<AUBase> dependent;
};

// Hands out the frames of the stream's first programme: AC-3, or independent E-AC-3 substream 0.
// Once a stream shows substreams, each frame waits until the next one of substream 0 has been
// assembled (or the stream ends), so that its dependent frames can travel with it; frames of the
// other substreams are dropped.
class AC3AUAssembler final : public AudioAUAssembler {
 public:
  // `seven_channels`: the decoder will extract a back pair from the surrounds of a 3/2 AC-3
  // stream, so such a stream is announced with side speakers as well.
  explicit AC3AUAssembler(bool seven_channels);

  CountedPtr<AUBase> GetNextAU() override;
  void Flush(int64_t time) override;
  void Restart(int64_t time) override;

 protected:
  FrameHeader ParseHeader(ConstBytes bytes, bool data_ends) override;
  size_t FindSync(ConstBytes bytes) override { return FindAc3Sync(bytes); }
  CountedPtr<AUBase> CreateAU(AUBase au) override;
  void Reset() override;

 private:
  static constexpr size_t kAUSize = 4096;

  const bool seven_channels_;
  bool has_substreams_ = false;
  AC3FrameInfo parsed_{};  // the frame parsed last, as its AU is to carry it
  CountedPtr<AC3AU> pending_;
};

}  // namespace kelto
