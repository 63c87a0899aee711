// The filter's input. It accepts the disc audio types, records how the stream is packaged and what
// it carries, and hands the elementary-stream bytes of each sample to the filter.
#pragma once

#include "DirectShow/BaseClasses/input_pin.h"
#include "DirectShow/KeltoHDAudioDecoder/input_media_types.h"

namespace kelto {

class AudioFilter;

class InputPin final : public CBaseInputPin {
 public:
  InputPin(AudioFilter* filter, CCritSec* lock, HRESULT* result);

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT BreakConnect() override;

  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                       double rate) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;

  const InputFormat& Format() const { return format_; }
  void SetCompressed(bool compressed) { format_.compressed = compressed; }
  bool DataReceived() const { return data_received_; }

 private:
  bool IsFilterActive() const;
  HRESULT ProcessSample(IMediaSample* sample);
  // Forgets the stream, as a disconnection does.
  void ForgetStream();

  AudioFilter* const owner_;
  InputFormat format_;
  bool data_received_ = true;
};

}  // namespace kelto
