// The AC-3 and E-AC-3 decoder library: one frame in, up to six channels of double-precision
// samples out, in the layout asked for.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "support/bytes.h"

namespace kelto {

class Ac3DecoderLibrary {
 public:
  // The channels in the order the library delivers them.
  enum Channel : uint32_t { kLeft, kCentre, kRight, kLeftSurround, kRightSurround, kLfe };
  static constexpr uint32_t kChannels = 6;
  static constexpr uint32_t kMaxSamples = 1536;
  using ChannelBuffers = std::array<double*, kChannels>;  // kMaxSamples each
  using PlainChannels = std::array<const float*, kChannels>;

  // Null when the library cannot be opened.
  static std::unique_ptr<Ac3DecoderLibrary> Create();
  ~Ac3DecoderLibrary();

  // The layout to deliver, as an A/52 audio coding mode; with `lfe` the LFE channel as well.
  void SetOutputMode(uint32_t acmod, bool lfe);
  // A two-channel output is to be matrix-encoded (Lt/Rt, A/52 clause 7.8.2) rather than Lo/Ro.
  void SetStereoSurround(bool on) { stereo_surround_ = on; }

  // Decodes one frame in stream byte order. Speakers of the output layout that the stream does
  // not feed are silent; channels outside it stay untouched. A channel of the layout that is one
  // decoded channel as it stands is not copied: PlainChannel gives its samples, and
  // WritePlainChannels puts them into its buffer. False when the frame gives nothing.
  bool Decode(ConstBytes bytes, bool eac3, const ChannelBuffers& out, uint32_t* samples);
  // The single-precision samples of a channel of the last decoded frame that is one decoded
  // channel as it stands and is not in its buffer; null for another. Valid until the next Decode,
  // WritePlainChannels or ResetStream.
  const float* PlainChannel(uint32_t k) const { return plain_[k]; }
  // Writes the plain channels of the last decoded frame into their buffers as doubles; from then
  // on their buffers hold them.
  void WritePlainChannels();

  // Forgets what the frames decoded so far leave behind (the transform's overlap, A/52 clause
  // 7.9), so that the next frame decodes as it would on a library just made.
  void ResetStream();

 private:
  struct Codec;
  Ac3DecoderLibrary();

  std::unique_ptr<Codec> ac3_, eac3_;
  uint32_t output_mode_ = 7;
  bool lfe_ = true;
  bool stereo_surround_ = false;
  PlainChannels plain_{};
  ChannelBuffers out_{};
  uint32_t samples_ = 0;
};

}  // namespace kelto
