#include "DirectShow/KeltoHDAudioDecoder/headphone_output_pin.h"

#include <algorithm>

#include "DirectShow/BaseClasses/mem_allocator.h"
#include "DirectShow/BaseClasses/module_instance.h"
#include "DirectShow/KeltoHDAudioDecoder/dshow_packet.h"
#include "platform/media_type.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr uint32_t kRendererBits = 16;
constexpr uint32_t kRendererMaxRate = 48000;
constexpr uint32_t kStereo = 2;
constexpr uint32_t kStereoMask = 0x3;
constexpr uint32_t kStereoFrameBytes = kStereo * kRendererBits / 8;
// One rendered block fills one downstream buffer of 1024 stereo frames.
constexpr uint32_t kRenderedBlockBytes = kHeadphoneBlockFrames * kStereoFrameBytes;
constexpr long kMaxBuffers = 64;
constexpr uint32_t kExtensibleFormatBytes = sizeof(WAVEFORMATEXTENSIBLE);
constexpr WORD kPlainPcmTag = 1;

// A second of the output in buffers, at most 64, and never fewer than `least`: a large block at a
// low rate would otherwise ask for none.
long BufferCount(uint32_t bytes_per_second, long buffer_bytes, long least) {
  if (buffer_bytes <= 0) return least;
  return std::clamp<long>(static_cast<long>(bytes_per_second / buffer_bytes), least, kMaxBuffers);
}
// The re-blocker may still look into the last buffer the filter delivered while the filter fills
// the next one.
constexpr long kLeastOwnBuffers = 2;
constexpr long kLeastDownstreamBuffers = 1;

}  // namespace

DolbyHeadPhoneOutputPin::DolbyHeadPhoneOutputPin(AudioFilter* filter, CCritSec* lock,
                                                 HRESULT* result)
    : OutputPin(filter, lock, result) {}

DolbyHeadPhoneOutputPin::~DolbyHeadPhoneOutputPin() {
  if (own_allocator_) own_allocator_->Decommit();
}

bool DolbyHeadPhoneOutputPin::EnableDolbyHeadphone() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(ModuleInstance(), path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  if (!renderer_.Open(std::string(path, length))) return false;
  active_ = true;
  return true;
}

// Downstream is offered 16-bit stereo; what the filter was asked to produce, capped to what the
// renderer takes, becomes the renderer's input.
CMediaType DolbyHeadPhoneOutputPin::BuildCandidate(const GUID& subtype,
                                                   const AudioFormatRecord& format,
                                                   uint32_t block_frames) const {
  if (!active_) return OutputPin::BuildCandidate(subtype, format, block_frames);
  const uint32_t channels = std::min(format.channels, kHeadphoneRendererChannels);
  const uint32_t rate = std::min(format.sampleRate, kRendererMaxRate);
  renderer_format_ = {
      channels, rate, kRendererBits, 0,
      channels == format.channels ? format.channelMask : DefaultChannelMask(channels)};
  return OutputPin::BuildCandidate(MEDIASUBTYPE_PCM, {kStereo, rate, kRendererBits, 0, kStereoMask},
                                   block_frames);
}

HRESULT DolbyHeadPhoneOutputPin::CheckOutputFormat(const WAVEFORMATEX& wave) const {
  if (!active_) return OutputPin::CheckOutputFormat(wave);
  const bool stereo16 = wave.wFormatTag == kPlainPcmTag && wave.nChannels == kStereo &&
                        wave.wBitsPerSample == kRendererBits &&
                        wave.nSamplesPerSec <= kRendererMaxRate;
  return stereo16 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DolbyHeadPhoneOutputPin::SetMediaType(const CMediaType* type) {
  if (!type) return E_POINTER;
  const HRESULT result = OutputPin::SetMediaType(type);
  if (!active_ || FAILED(result)) return result;
  // The renderer's input type holds the longest block the filter decodes for the new output.
  const uint32_t frames = std::max(Negotiated().samplesPerBuffer, kHeadphoneBlockFrames);
  renderer_type_ = OutputPin::BuildCandidate(MEDIASUBTYPE_PCM, renderer_format_, frames);
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(renderer_type_.pbFormat);
  if (wave && renderer_type_.cbFormat == kExtensibleFormatBytes) {
    renderer_format_.channelMask =
        reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wave)->dwChannelMask;
  } else if (wave) {
    renderer_format_.channelMask = DefaultChannelMask(wave->nChannels);
  }
  if (!own_allocator_) return result;
  // The blocks in progress keep part of one of the buffers being resized: they are copied out of
  // it first, since no allocator changes size while a buffer of it is out.
  {
    CAutoLock hold(&blocks_lock_);
    if (reblocker_) reblocker_->ReleasePackets();
  }
  return PrepareOwnAllocator();
}

CurrentOutput DolbyHeadPhoneOutputPin::Current() const {
  if (!active_) return OutputPin::Current();
  // The filter decodes for the renderer, not for downstream.
  AudioFormatRecord format = renderer_format_;
  format.samplesPerBlock = Negotiated().samplesPerBuffer;
  return {format, false};
}

HRESULT DolbyHeadPhoneOutputPin::PrepareOwnAllocator() {
  if (!own_allocator_) {
    HRESULT result = S_OK;
    auto* allocator = static_cast<CMemAllocator*>(CMemAllocator::CreateInstance(nullptr, &result));
    if (!allocator) return E_OUTOFMEMORY;
    allocator->NonDelegatingQueryInterface(IID_IMemAllocator, own_allocator_.ReceiveVoid());
    if (!own_allocator_) {
      delete allocator;
      return E_OUTOFMEMORY;
    }
  }
  ALLOCATOR_PROPERTIES request{};
  request.cbBuffer = static_cast<long>(renderer_type_.lSampleSize);
  request.cBuffers = BufferCount(Negotiated().avgBytesPerSec, request.cbBuffer, kLeastOwnBuffers);
  request.cbAlign = 1;
  request.cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual{};
  own_allocator_->Decommit();
  const HRESULT sized = own_allocator_->SetProperties(&request, &actual);
  // Committed again whatever became of the sizes, so that the filter still gets buffers.
  const HRESULT committed = own_allocator_->Commit();
  return FAILED(sized) ? sized : committed;
}

HRESULT DolbyHeadPhoneOutputPin::CompleteConnect(IPin* receive_pin) {
  if (active_) {
    own_allocator_.Reset();
    PrepareOwnAllocator();
  }
  return OutputPin::CompleteConnect(receive_pin);
}

HRESULT DolbyHeadPhoneOutputPin::BreakConnect() {
  if (own_allocator_) {
    own_allocator_->Decommit();
    own_allocator_.Reset();
  }
  return OutputPin::BreakConnect();
}

HRESULT DolbyHeadPhoneOutputPin::DecideBufferSize(IMemAllocator* allocator,
                                                  ALLOCATOR_PROPERTIES* request) {
  if (!active_) return OutputPin::DecideBufferSize(allocator, request);
  if (!allocator || !request) return E_POINTER;
  request->cbBuffer = static_cast<long>(Negotiated().bitsPerSample) * 256;
  request->cBuffers =
      BufferCount(Negotiated().avgBytesPerSec, request->cbBuffer, kLeastDownstreamBuffers);
  ALLOCATOR_PROPERTIES actual{};
  return allocator->SetProperties(request, &actual);
}

HRESULT DolbyHeadPhoneOutputPin::NotifyDownstreamAllocator(IMemAllocator* allocator,
                                                           BOOL read_only) {
  // Downstream keeps the allocator it has; the filter's buffers are the pin's own.
  if (active_) return S_OK;
  return OutputPin::NotifyDownstreamAllocator(allocator, read_only);
}

HRESULT DolbyHeadPhoneOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                                   REFERENCE_TIME* stop, DWORD flags) {
  if (own_allocator_) {
    if (!sample) return E_POINTER;
    return own_allocator_->GetBuffer(sample, start, stop, flags);
  }
  return OutputPin::GetDeliveryBuffer(sample, start, stop, flags);
}

// Downstream lets go of its buffers first, so that a delivery waiting for one finishes and lets
// go of the re-blocker.
HRESULT DolbyHeadPhoneOutputPin::DeliverBeginFlush() {
  const HRESULT result = OutputPin::DeliverBeginFlush();
  CAutoLock hold(&blocks_lock_);
  if (reblocker_) reblocker_->Flush(0);
  return result;
}

void DolbyHeadPhoneOutputPin::SetUpRenderer() {
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(renderer_type_.pbFormat);
  const uint32_t channels = wave ? wave->nChannels : renderer_format_.channels;
  const uint32_t rate = wave ? wave->nSamplesPerSec : renderer_format_.sampleRate;
  renderer_.SetUp(BuildLakeChannelMap(renderer_format_.channelMask, channels));
  block_channels_ = channels;
  reblocker_ =
      std::make_unique<PCMAUAssembler>(kHeadphoneBlockFrames, rate, channels, kRendererBits);
}

bool DolbyHeadPhoneOutputPin::RenderBlock(const AUBase& block) {
  ComPtr<IMediaSample> out;
  if (!allocator_ || FAILED(allocator_->GetBuffer(out.Receive(), nullptr, nullptr, 0)) || !out) {
    return false;
  }
  BYTE* buffer = nullptr;
  const ConstBytes data = block.GetData();
  const size_t input_bytes = size_t{kHeadphoneBlockFrames} * block_channels_ * (kRendererBits / 8);
  if (FAILED(out->GetPointer(&buffer)) || !buffer || out->GetSize() < LONG{kRenderedBlockBytes} ||
      data.size() < input_bytes) {
    return true;  // this block is dropped; the next may fit
  }
  REFERENCE_TIME start = block.start;
  REFERENCE_TIME stop = block.start + block.Duration();
  out->SetTime(&start, &stop);
  out->SetDiscontinuity(block.discontinuity);
  out->SetSyncPoint(TRUE);
  if (pending_type_) {
    out->SetMediaType(&mt_);
    pending_type_ = false;
  }
  renderer_.Render(data.data(), buffer, kRenderedBlockBytes);
  out->SetActualDataLength(static_cast<LONG>(kRenderedBlockBytes));
  OutputPin::Deliver(out.Get());
  return true;
}

HRESULT DolbyHeadPhoneOutputPin::Deliver(IMediaSample* sample) {
  if (!active_) return OutputPin::Deliver(sample);
  if (!sample) return E_POINTER;
  CAutoLock hold(&blocks_lock_);
  if (sample->IsDiscontinuity() == S_OK) SetUpRenderer();
  AM_MEDIA_TYPE* type = nullptr;
  if (sample->GetMediaType(&type) == S_OK) {
    pending_type_ = true;
    DeleteMediaType(type);
  }
  const LONG length = sample->GetActualDataLength();
  if (!reblocker_ || length <= 0) return S_OK;

  AM_SAMPLE2_PROPERTIES properties{};
  if (ComPtr<IMediaSample2> sample2 =
          ComPtr<IMediaSample>(sample).As<IMediaSample2>(IID_IMediaSample2)) {
    sample2->GetProperties(sizeof(properties), reinterpret_cast<BYTE*>(&properties));
  }
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
  CountedPtr<StreamingBuffer> packet(
      NewDShowPacket(sample, &properties, data, static_cast<uint32_t>(length)));
  if (!packet || !reblocker_->Deliver(packet)) return S_OK;
  // Without a downstream buffer the blocks still to come stay in the re-blocker.
  while (CountedPtr<AUBase> block = reblocker_->GetNextAU()) {
    if (!RenderBlock(*block)) break;
  }
  return S_OK;
}

}  // namespace kelto
