// The DTS decoder library: one whole frame (core and extension substreams) in, PCM out as four
// planes of interleaved channel pairs in the layout asked for.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct AVFrame;

#include "support/bytes.h"

namespace kelto {

class DtsDecoderLibrary {
 public:
  enum LfeMode : uint32_t { kNoLfe = 0, kDeliverLfe = 2 };

  struct Config {
    uint32_t bitsPerSample = 24;  // 16, or 3 bytes a sample for 20 and 24
    int32_t amode = 9;            // the output layout, as a core channel arrangement
    LfeMode lfe = kNoLfe;
    bool keepCoreRate = true;        // option A
    bool atMostSixChannels = false;  // option B: a larger presentation gives its 5.1 down-mix
  };

  struct OutputFormat {
    uint32_t channels = 0, sampleRate = 0, bitsPerSample = 0, channelMask = 0;
  };

  // The planes: front left/right; centre/LFE; back left (or a single back centre)/back right;
  // side left (or the seventh channel)/side right.
  static constexpr uint32_t kPlanes = 4;

  static std::unique_ptr<DtsDecoderLibrary> Create();
  ~DtsDecoderLibrary();

  Config& Configuration() { return config_; }
  // Takes the configuration for the frames that follow; false when it cannot be had.
  bool Configure();

  bool Decode(ConstBytes bytes);
  // Of the last decoded frame.
  OutputFormat Format() const { return format_; }
  uint32_t Samples() const { return samples_; }
  const uint8_t* Plane(uint32_t k) const { return planes_[k].data(); }

  // Forgets the history of the stream.
  void ResetStream();

 private:
  struct Codec;
  DtsDecoderLibrary();

  void FillPlanes();

  std::unique_ptr<Codec> codec_;
  std::unique_ptr<Codec> core_;  // the core alone, once a presentation proved too large
  const AVFrame* decoded_ = nullptr;
  Config config_;
  OutputFormat format_;
  uint32_t samples_ = 0;
  std::array<std::vector<uint8_t>, kPlanes> planes_;
};

}  // namespace kelto
