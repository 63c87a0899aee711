// The decoder interface that every format implements, and what all audio decoders share: the output
// that the filter asks for, the settings that steer decoding, and a chain of PCM stages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "postproc/audio_post_processor.h"
#include "postproc/post_processor_factory.h"
#include "stream/streaming_buffer.h"
#include "support/audio_format.h"
#include "support/mutex_base.h"

namespace kelto {

// The ids of AUDecompressor::SetProperty. The same numbers mean other things to an assembler.
enum DecoderProperty : uint32_t {
  DecProp_Channels = 0x40000,
  DecProp_SampleRate = 0x40001,
  DecProp_BitsPerSample = 0x40002,
  DecProp_ChannelMask = 0x40003,
  DecProp_LFEType = 0x40004,          // 0: no LFE channel in the output
  DecProp_LFEMixType = 0x40005,       // 1: mix the LFE into the other channels
  DecProp_VCDChannel = 0x40006,       // channel selection of two-channel MPEG audio
  DecProp_CompressionMode = 0x40007,  // dynamic range compression
  DecProp_SamplesPerFrame = 0x40009,
  DecProp_DDEX = 0x4000a,
  DecProp_StereoSurround = 0x4000b,  // the output is to be matrix-encoded stereo
  DecProp_DPL2 = 0x4000c,
  DecProp_DVS = 0x4000d,
};

// The output a decoder is asked for.
struct OutputRequest {
  uint32_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t bitsPerSample = 0;
  uint32_t channelMask = 0;
  uint32_t samplesPerFrame = 0;
};

class AUDecompressor {
 public:
  AUDecompressor() = default;
  AUDecompressor(const AUDecompressor&) = delete;
  AUDecompressor& operator=(const AUDecompressor&) = delete;
  virtual ~AUDecompressor() = default;

  // A format record of the decoder's own kind; most decoders take none.
  virtual bool Init(const void* format, uint32_t size);
  virtual void Reset() {}

  // Decodes one AU. `out` has room for `*out_length` bytes, and is never written past; on success
  // `*out_length` is the count written. A false answer means the AU gave no PCM.
  virtual bool Decode(const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t* out_length,
                      AUBase* au) = 0;

  virtual void SetProperty(uint32_t id, uint32_t value);

 private:
  bool initialised_ = false;
};

class AudioAUDec : public AUDecompressor {
 public:
  ~AudioAUDec() override;

  void Reset() override;
  void SetProperty(uint32_t id, uint32_t value) override;

  // Forgets the history of every stage, and the pending times.
  virtual void Flush();

  // Says in `out` what the decoder will produce for a stream of format `in` when asked for
  // `requested`: the base produces the stream's own format. False when that is not `requested`
  // in channels, rate and bits, so that the filter adds a remix stage.
  virtual bool NegotiateOutputFormat(const AudioFormatRecord& in,
                                     const AudioFormatRecord& requested, AudioFormatRecord& out);

  // Decodes the AU's bytes through the chain into `out`, which has room for `*out_length` bytes.
  bool DecodeThroughChain(AUBase& au, uint8_t* out, uint32_t* out_length);

  // Once the stream has ended, writes output that the decoder still holds back into `out`, in
  // the manner of a decode (with pending times); false when it holds none. Called while
  // HoldsRemainder answers true, and until it gives false. The base holds nothing back.
  virtual bool HoldsRemainder() { return false; }
  virtual bool DecodeRemainder(uint8_t* out, uint32_t* out_length);

  // Appends a stage made by the factory; false when it makes none.
  bool AddPostProcessor(PostProcKind kind, const AudioFormatRecord& in,
                        const AudioFormatRecord& out);
  void ClearPostProcessors();
  size_t PostProcessorCount() const { return chain_.size(); }

  // The times that the last output is to carry in place of its AU's, once.
  bool TakePendingTimes(int64_t* start, int64_t* length);

  // Of the last stage's output when there is a chain, else as requested.
  uint32_t OutputChannels() const;
  uint32_t OutputSampleRate() const;
  uint32_t OutputBitsPerSample() const;
  uint32_t OutputChannelMask() const;

  const OutputRequest& Request() const { return request_; }

 protected:
  AudioAUDec() = default;

  void SetPendingTimes(int64_t start, int64_t length);
  void AddPendingLength(int64_t length) { pending_length_ += length; }
  bool HasPendingTimes() const { return pending_times_; }

  bool LfeOutput() const { return lfe_output_; }
  uint32_t CompressionMode() const { return compression_mode_; }

  MutexBase lock_;

 private:
  const AudioFormatRecord* LastStageOutput() const;

  std::deque<std::unique_ptr<AudioPostProcessor>> chain_;
  OutputRequest request_;
  bool lfe_output_ = true;
  bool lfe_mix_ = false;
  bool pending_times_ = false;
  int64_t pending_start_ = 0;
  int64_t pending_length_ = 0;
  uint32_t compression_mode_ = 2;
};

}  // namespace kelto
