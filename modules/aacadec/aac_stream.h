// One AAC stream: the frames pushed to it, libavcodec's decoder, and the PCM made of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/aacadec/pcm_shaping.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace aacadec {

// Where the PCM goes: `size` is the room before a decode and the bytes written after.
struct OutputDescriptor {
  uint8_t* buffer;
  uint32_t size;
};

// What the module tells of the stream; the caller reads the words at kBitsOffset and kStateOffset.
struct StreamInfo {
  static constexpr size_t kRateOffset = 0;
  static constexpr size_t kChannelsOffset = 4;
  static constexpr size_t kMaskOffset = 8;
  static constexpr size_t kFramesOffset = 12;
  static constexpr size_t kBitsOffset = 84;
  static constexpr size_t kStateOffset = 88;
  static constexpr uint32_t kStateFailed = 1;

  std::array<uint8_t, 96> bytes{};
  void Set(size_t offset, uint32_t value);
};

class AacStream {
 public:
  AacStream() = default;
  ~AacStream();
  AacStream(const AacStream&) = delete;
  AacStream& operator=(const AacStream&) = delete;

  bool Open();
  void Push(const uint8_t* data, uint32_t bytes);
  // Decodes what was pushed. Without an output yet, the stream only learns its format from the
  // frame's header, so that the same frame, pushed again, is heard once.
  bool Decode();
  void SetOutput(OutputDescriptor* output) { output_ = output; }
  const StreamInfo& Info() const { return info_; }

 private:
  bool DecodeFrame();
  bool ReadAnnouncement(const std::vector<uint8_t>& frame, struct Announced* announced);
  void LearnLayout(const std::vector<uint8_t>& frame, uint32_t rate);

  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  std::vector<uint8_t> pending_;
  OutputDescriptor* output_ = nullptr;
  StreamInfo info_;
  PcmShaper shaper_;
  uint32_t program_mask_ = 0;  // of the last program configuration element
};

}  // namespace aacadec
