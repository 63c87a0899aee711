// The filter's output. It offers the PCM formats that the stream and the settings allow, records
// the negotiated one, sizes the buffers for the longest block, and changes the format while the
// graph runs when the decoder's output changes. A headphone pin derives from it.
#pragma once

#include <vector>

#include "DirectShow/BaseClasses/dynamic_output_pin.h"
#include "DirectShow/KeltoHDAudioDecoder/output_formats.h"
#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"

namespace kelto {

class AudioFilter;

// PrepareOutputFormat's answer when downstream still held buffers that the change must resize, as
// when a flush or a stop ended the wait for them: nothing changed, and the change is still to be
// made.
inline constexpr HRESULT kOutputChangeDeferred = VFW_E_BUFFERS_OUTSTANDING;

class OutputPin : public CDynamicOutputPin {
 public:
  OutputPin(AudioFilter* filter, CCritSec* lock, HRESULT* result);
  ~OutputPin() override;

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;
  // IQualityControl: passed upstream.
  HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

  // Whether an external headphone renderer could be set up; this pin has none.
  virtual bool EnableDolbyHeadphone() { return false; }
  virtual uint32_t GetMaxChannels() const { return limits_.maxChannels; }
  virtual uint32_t GetMaxSampleRate() const { return limits_.maxSampleRate; }
  virtual uint32_t GetMaxBitsPerSample() const { return limits_.maxBitsPerSample; }
  virtual uint32_t GetChannelLimit() const;
  virtual void SetMaxChannels(uint32_t channels) { limits_.maxChannels = channels; }
  virtual void SetMaxSampleRate(uint32_t rate) { limits_.maxSampleRate = rate; }
  virtual void SetMaxBitsPerSample(uint32_t bits) { limits_.maxBitsPerSample = bits; }
  virtual HRESULT CheckOutputFormat(const WAVEFORMATEX& wave) const;
  virtual HRESULT NotifyDownstreamAllocator(IMemAllocator* allocator, BOOL read_only);

  // S_FALSE when the output already has this format, S_OK once it has been changed to it, E_FAIL
  // when downstream took none of the candidates, kOutputChangeDeferred when it could not be made
  // yet. `block_frames` is the longest block to come.
  HRESULT PrepareOutputFormat(uint32_t rate, uint32_t channels, uint32_t bits,
                              uint32_t block_frames, uint32_t channel_mask, const GUID& subtype);

  const NegotiatedOutput& Negotiated() const { return out_; }
  // The format the filter decodes into: the negotiated one, unless a derived pin renders it.
  virtual CurrentOutput Current() const;

 protected:
  // Switches the connection to `type` in place, with buffers sized for it. On failure the
  // connection keeps its type and its buffers, committed.
  HRESULT ApplyFormatChange(const CMediaType& type);
  // Waits until downstream has given back every buffer; false when the filter stopped or flushed
  // first.
  bool WaitForFreeBuffers();
  virtual CMediaType BuildCandidate(const GUID& subtype, const AudioFormatRecord& format,
                                    uint32_t block_frames) const;
  uint32_t FrameBytes() const;

  AudioFilter* const owner_;
  NegotiatedOutput out_;
  OutputLimits limits_;
  ComPtr<IUnknown> seeking_;
  std::vector<AudioFormatRecord> formats_;
};

}  // namespace kelto
