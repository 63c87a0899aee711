// The filter's life cycle and its COM faces: construction, interface lookup, pins, state changes
// and graph membership.
#include "DirectShow/KeltoHDAudioDecoder/audio_filter.h"

#include <dsound.h>

#include <new>

#include "DirectShow/KeltoHDAudioDecoder/headphone_output_pin.h"
#include "DirectShow/KeltoHDAudioDecoder/input_pin.h"
#include "DirectShow/KeltoHDAudioDecoder/output_pin.h"

namespace kelto {
namespace {

// {9F062738-CD84-4F54-A3C4-BD5EB44F416B}
constexpr CLSID kFilterClassId = {
    0x9F062738, 0xCD84, 0x4F54, {0xA3, 0xC4, 0xBD, 0x5E, 0xB4, 0x4F, 0x41, 0x6B}};
// {BDE3AF22-808C-418D-A339-735124688755}
constexpr CLSID kPropertyPageClassId = {
    0xBDE3AF22, 0x808C, 0x418D, {0xA3, 0x39, 0x73, 0x51, 0x24, 0x68, 0x87, 0x55}};
constexpr wchar_t kFilterName[] = L"Kelto Quorvantel\u00AE Audio Decoder 4.3";

constexpr char kSettingsKeyPath[] = "Software\\Kelto\\Velmorant\\4.2\\AudioDecoder";

// DSDEVID_DefaultPlayback, {DEF00000-9C6D-47ED-AAF1-4DDA8F2B5C03}.
constexpr GUID kDefaultPlayback = {
    0xDEF00000, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};

// NT-based systems, and the rest from major version 4 on; the kernel must offer GetVersionExA.
bool PlatformSupported() {
  const DWORD version = GetVersion();
  const bool nt_based = (version & 0x80000000) == 0;
  if (!nt_based && LOBYTE(LOWORD(version)) < 4) return false;
  HMODULE kernel = GetModuleHandleA("Kernel32");
  return kernel && GetProcAddress(kernel, "GetVersionExA");
}

}  // namespace

CUnknown* AudioFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  return new (std::nothrow) AudioFilter(kFilterName, outer, result);
}

AudioFilter::AudioFilter(const wchar_t* name, IUnknown* outer, HRESULT* result)
    : CBaseFilter(name, outer, &filter_lock_, kFilterClassId, result),
      CPersistStream(GetOwner(), result),
      output_subtype_(MEDIASUBTYPE_PCM) {
  stop_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HRESULT outcome = S_OK;
  settings_key_.reset(new (std::nothrow) CXReg(HKEY_LOCAL_MACHINE, kSettingsKeyPath));
  ReadSpeakerConfig();
  if (settings_key_) LoadRegistrySettings();

  output_pin_.reset(new (std::nothrow) DolbyHeadPhoneOutputPin(this, &streaming_lock_, &outcome));
  input_pin_.reset(new (std::nothrow) InputPin(this, &streaming_lock_, &outcome));
  if (!output_pin_ || !input_pin_ || !settings_key_) outcome = E_OUTOFMEMORY;
  if (!stop_event_) outcome = E_FAIL;
  if (!PlatformSupported()) outcome = E_FAIL;
  if (result && FAILED(outcome)) *result = outcome;
}

AudioFilter::~AudioFilter() {
  for (CBasePin* pin :
       {static_cast<CBasePin*>(input_pin_.get()), static_cast<CBasePin*>(output_pin_.get())}) {
    if (!pin) continue;
    pin->Inactive();
    pin->Disconnect();
  }
  DeleteDecoderChain();
  settings_key_.reset();
  if (stop_event_) CloseHandle(stop_event_);
  output_pin_.reset();
  input_pin_.reset();
}

// A failure leaves the configuration as the last filter read it.
void AudioFilter::ReadSpeakerConfig() {
  IDirectSound8* sound = nullptr;
  if (FAILED(DirectSoundCreate8(&kDefaultPlayback, &sound, nullptr)) || !sound) return;
  DWORD config = 0;
  if (SUCCEEDED(sound->GetSpeakerConfig(&config))) SystemSpeakerConfig = config;
  sound->Release();
}

HRESULT STDMETHODCALLTYPE AudioFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_ISpecifyPropertyPages) {
    return GetInterface(static_cast<ISpecifyPropertyPages*>(this), out);
  }
  if (iid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), out);
  return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE AudioFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = kFilterClassId;
  return S_OK;
}

CBasePin* AudioFilter::GetPin(int index) {
  if (index == 0) return input_pin_.get();
  if (index == 1) return output_pin_.get();
  return nullptr;
}

HRESULT STDMETHODCALLTYPE AudioFilter::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 1;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) return E_OUTOFMEMORY;
  pages->pElems[0] = kPropertyPageClassId;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE AudioFilter::Pause() {
  CAutoLock hold(&filter_lock_);
  if (state_ == State_Paused) return S_OK;
  if (state_ == State_Stopped) {
    ResetEvent(stop_event_);
    stopping_ = false;
  }
  HRESULT result = CBaseFilter::Pause();
  if (FAILED(result)) return result;
  if (input_pin_->IsConnected() && output_pin_->IsConnected() && !HasChain()) {
    CAutoLock chain(&receive_lock_);
    result = BuildDecoderChain(input_pin_->CurrentMediaType().subtype);
  }
  return result;
}

// The stop event is set before the filter lock is taken, so that a streaming thread waiting on the
// output gives up; the chain is flushed once the pins are inactive and that thread has left it.
// The decoder is flushed as well as the assembler, so that the next run starts as a new chain
// would, even after a stop straight from Running, which flushes nothing through the input pin.
HRESULT STDMETHODCALLTYPE AudioFilter::Stop() {
  if (state_ == State_Stopped) return S_OK;
  stopping_ = true;
  SetEvent(stop_event_);
  if (state_ == State_Paused) {
    input_pin_->BeginFlush();
    input_pin_->EndFlush();
  }
  {
    CAutoLock hold(&filter_lock_);
    CBaseFilter::Stop();
  }
  CAutoLock chain(&receive_lock_);
  FlushChain();
  pending_discontinuity_ = true;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE AudioFilter::GetState(DWORD timeout_ms, FILTER_STATE* state) {
  const HRESULT result = CBaseFilter::GetState(timeout_ms, state);
  if (!input_pin_->DataReceived() || !input_pin_->IsConnected() || !output_pin_->IsConnected()) {
    return VFW_S_CANT_CUE;
  }
  return result;
}

HRESULT STDMETHODCALLTYPE AudioFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  CAutoLock hold(&filter_lock_);
  if (!graph) {
    const HRESULT result = CBaseFilter::JoinFilterGraph(nullptr, name);
    if (FAILED(result)) return result;
    output_pin_->SetConfigInfo(nullptr, stop_event_);
    return S_OK;
  }
  ComPtr<IGraphConfig> config;
  HRESULT result = graph->QueryInterface(IID_IGraphConfig, config.ReceiveVoid());
  if (FAILED(result)) return result;
  result = CBaseFilter::JoinFilterGraph(graph, name);
  if (FAILED(result)) return result;
  // The graph owns the filter and outlives the pin's use of its configuration interface.
  output_pin_->SetConfigInfo(config.Get(), stop_event_);
  return S_OK;
}

bool AudioFilter::OutputWaitAbandoned() const { return stopping_ || flushing_ || IsStopped(); }

}  // namespace kelto
