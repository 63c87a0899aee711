// The filter object: it owns both pins, the decoder chain and the settings, and carries every
// input sample from the input pin through the chain to the output pin.
//
// Its parts live in one file each: lifecycle and the filter's COM faces (audio_filter.cpp), chain
// building (audio_filter_chain.cpp), the streaming path (audio_filter_streaming.cpp), the output
// rules as the pins see them (audio_filter_output.cpp) and the persistence hooks
// (audio_filter_persistence.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "DirectShow/BaseClasses/base_filter.h"
#include "DirectShow/BaseClasses/crit_sec.h"
#include "DirectShow/BaseClasses/persist_stream.h"
#include "DirectShow/KeltoHDAudioDecoder/filter_settings.h"
#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"
#include "DirectShow/KeltoHDAudioDecoder/settings_records.h"
#include "platform/win32.h"
#include "stream/audio_au_assembler.h"
#include "stream/audio_au_dec.h"
#include "support/bytes.h"
#include "support/registry_key.h"

namespace kelto {

class InputPin;
class OutputPin;

// The DirectSound speaker configuration that the last filter read; stereo until then.
inline std::atomic<uint32_t> SystemSpeakerConfig = 4;

class AudioFilter : public CBaseFilter, public ISpecifyPropertyPages, public CPersistStream {
 public:
  AudioFilter(const wchar_t* name, IUnknown* outer, HRESULT* result);
  ~AudioFilter() override;

  // The class factory's creation function.
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  KELTO_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IPersist, for the filter and for its persistence face alike.
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;

  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeout_ms, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;

  // ISpecifyPropertyPages
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;

  // CPersistStream
  HRESULT WriteToStream(IStream* stream) override;
  HRESULT ReadFromStream(IStream* stream) override;
  int SizeMax() override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int index) override;

  // Writes the settings to the registry; the settings layer adds its own.
  virtual HRESULT SaveSettings();

  // The start time of the first time-stamped input, once there was one.
  std::optional<int64_t> FirstTimeStamp() const;

  // The streaming path, called by the pins.
  HRESULT ProcessInput(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& properties,
                       ConstBytes payload);
  // The sample's Receive ends: nothing may keep upstream's buffer past it.
  void FinishSample();
  HRESULT HandleBeginFlush();
  HRESULT HandleEndFlush();
  HRESULT HandleEndOfStream();
  HRESULT HandleNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
  HRESULT HandleInputConnected(IPin* receive_pin, const CMediaType* type);
  HRESULT HandleInputDisconnected();

  // The output rules over the filter's present state.
  bool IsSPDIFPassThrough() const;
  uint32_t CapChannels(uint32_t channels) const;
  uint32_t ChooseOutputSampleRate() const;
  uint32_t ChooseOutputBitsPerSample() const;
  uint32_t ChooseOutputChannels() const;
  uint32_t ChooseOutputChannelMask(uint32_t channels) const;
  uint32_t SamplesPerFrame() const;
  // The sample frames of the longest block the chain can hand the output at `output_rate`.
  uint32_t LongestBlockFrames(uint32_t output_rate) const;
  bool OutputFormatChanged() const;

  // A wait of the streaming thread for the output's buffers is to end: the filter stops or flushes.
  bool OutputWaitAbandoned() const;

  const GUID& OutputSubtype() const { return output_subtype_; }
  uint32_t ChannelCap() const { return channel_cap_; }
  InputPin* Input() const { return input_pin_.get(); }
  OutputPin* Output() const { return output_pin_.get(); }

  // Read by the streaming thread at each use; the settings layer writes them.
  FilterSettings settings;

 protected:
  // Reads the filter's registry values; the settings layer adds its own.
  virtual void LoadRegistrySettings();

  // The settings key, HKEY_LOCAL_MACHINE\Software\Kelto\Velmorant\4.2\AudioDecoder; null only
  // when it could not be allocated, and then the filter's construction has failed.
  CXReg* SettingsKey() const { return settings_key_.get(); }

 private:
  // Chain building.
  HRESULT BuildDecoderChain(const GUID& subtype);
  void DeleteDecoderChain();
  void PushDecoderProperties();
  bool HasChain() const { return assembler_ && decoder_; }
  OutputRuleInputs RuleInputs() const;

  // Streaming.
  void NoteFirstTimeStamp(const AM_SAMPLE2_PROPERTIES& properties);
  void DrainBeforeBreak();
  void HandleDiscontinuity();
  HRESULT HandleMediaTypeChange(const CountedPtr<StreamingBuffer>& packet);
  HRESULT DrainAccessUnits();
  bool ConfigureOutput(const AUBase& au);
  void RebuildPostProcessors(const AudioFormatRecord& source, const AudioFormatRecord& target);
  HRESULT DeliverOutput(AUBase& au, REFERENCE_TIME start, REFERENCE_TIME stop);
  HRESULT DeliverRemainder();
  // Lets `decode` (buffer, capacity in and length out) fill one output sample, and delivers it.
  template <class Decode>
  HRESULT DeliverDecoded(Decode&& decode, REFERENCE_TIME start, REFERENCE_TIME stop);
  void FlushChain();
  void ReadSpeakerConfig();

  PersistedSettings PersistedState() const;
  void ApplyPersistedState(const PersistedSettings& state);

  std::unique_ptr<CXReg> settings_key_;
  CCritSec filter_lock_;
  CCritSec streaming_lock_;  // the pins' lock
  // Held by the streaming thread while it works on the chain, and by the application thread
  // before it flushes, rebuilds or frees it, so the two never meet in the chain.
  CCritSec receive_lock_;
  // Serialises end of stream, which comes on the streaming thread, with the flushes that the
  // application thread passes downstream: a renderer may take its locks in the other order for
  // each, and must not see both at once.
  CCritSec downstream_lock_;
  std::unique_ptr<OutputPin> output_pin_;
  std::unique_ptr<InputPin> input_pin_;
  HANDLE stop_event_ = nullptr;
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> flushing_ = false;

  std::unique_ptr<AudioAUDec> decoder_;
  std::unique_ptr<AudioAUAssembler> assembler_;
  bool redetect_on_flush_ = false;
  // The stream's format as the assembler found it: that of the last AU.
  std::optional<AudioFormatRecord> detected_;

  GUID output_subtype_;
  AudioFormatRecord decoder_output_format_;
  uint32_t channel_cap_ = 2;
  bool pending_discontinuity_ = true;
  bool format_failure_mute_ = false;
  // No chain of stages carries what the decoder produces to the output's format: nothing is
  // delivered until the output is configured again.
  bool output_unreachable_ = false;
  bool pending_type_change_ = false;
  // The output's format is to change, and waits for downstream's buffers.
  bool output_change_due_ = false;
  int64_t first_time_stamp_ = 0;
  bool first_time_stamp_valid_ = false;
};

}  // namespace kelto
