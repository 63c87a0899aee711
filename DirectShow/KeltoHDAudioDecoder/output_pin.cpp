/*
 * Offers output formats to the downstream pin, checks its proposals against the filter's current
 * choices and changes the format while connected. SetMediaType records the type in out_, from
 * which DecideBufferSize sizes the allocator, so the type must be set first. PrepareOutputFormat
 * is the path for a change in the stream: it waits for the buffers to return, asks downstream
 * about each candidate, and lets ApplyFormatChange switch the type and allocator together. Its
 * result tells whether the format is unchanged, changed, deferred or refused.
 */
#include "DirectShow/KeltoHDAudioDecoder/output_pin.h"

#include <algorithm>

#include "DirectShow/KeltoHDAudioDecoder/audio_filter.h"
#include "DirectShow/KeltoHDAudioDecoder/input_pin.h"
#include "platform/media_subtypes.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr DWORD kFreeBufferPollMs = 5;
constexpr uint32_t kMinWaveFormatBytes = 18;

// What is offered when nothing else fits: 16-bit stereo at 48 kHz.
constexpr AudioFormatRecord kFallbackFormat{2, 48000, 16, 0, 0};

}  // namespace

OutputPin::OutputPin(AudioFilter* filter, CCritSec* lock, HRESULT* result)
    : CDynamicOutputPin(L"Kelto audio output pin", filter, lock, result, L"Audio Out"),
      owner_(filter) {}

OutputPin::~OutputPin() = default;

HRESULT STDMETHODCALLTYPE OutputPin::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IMediaPosition || iid == IID_IMediaSeeking) {
    if (!seeking_) {
      // The graph's own pass-through object, aggregated by this pin, answers seeking for the
      // filter by asking upstream through the input pin.
      ComPtr<IUnknown> inner;
      HRESULT result = CoCreateInstance(CLSID_SeekingPassThru, GetOwner(), CLSCTX_INPROC_SERVER,
                                        IID_IUnknown, inner.ReceiveVoid());
      if (FAILED(result)) return result;
      ComPtr<ISeekingPassThru> init;
      result = inner->QueryInterface(IID_ISeekingPassThru, init.ReceiveVoid());
      if (SUCCEEDED(result)) result = init->Init(FALSE, owner_->Input());
      if (FAILED(result)) return result;
      // Kept after Init has succeeded, so a failed attempt leaves seeking_ empty and the next
      // query tries again.
      seeking_ = inner;
    }
    return seeking_->QueryInterface(iid, out);
  }
  return CDynamicOutputPin::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE OutputPin::Notify(IBaseFilter* /*sender*/, Quality quality) {
  auto* input = owner_->Input();
  // Quality messages from downstream leave through the input pin, towards the source.
  return input ? input->PassNotify(quality) : E_FAIL;
}

HRESULT OutputPin::CheckMediaType(const CMediaType* type) {
  if (type->majortype != MEDIATYPE_Audio) return E_INVALIDARG;
  if (type->subtype == kSubtypeSpdif) {
    // S/PDIF is judged by the subtype alone: it is accepted while the filter itself has chosen
    // S/PDIF output, and its wave format is not examined.
    return owner_->OutputSubtype() == kSubtypeSpdif ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (type->subtype != MEDIASUBTYPE_PCM) return E_INVALIDARG;
  const auto wave = ReadWaveFormat(*type, kMinWaveFormatBytes);
  if (!wave) return VFW_E_TYPE_NOT_ACCEPTED;
  return CheckOutputFormat(*wave);
}

HRESULT OutputPin::CheckOutputFormat(const WAVEFORMATEX& wave) const {
  // The limits are asked of the filter at each check, so the answer to the same type can change
  // with the filter's choices.
  return kelto::CheckOutputFormat(wave, owner_->ChooseOutputChannels(),
                                  owner_->ChooseOutputBitsPerSample(),
                                  owner_->ChooseOutputSampleRate())
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT OutputPin::SetMediaType(const CMediaType* type) {
  // Recorded with the channel cap before the base class takes the type, so out_ may hold fewer
  // channels than the type states.
  RecordOutputMediaType(*type, limits_.maxChannels, out_);
  return CDynamicOutputPin::SetMediaType(type);
}

uint32_t OutputPin::GetChannelLimit() const { return std::min(out_.channels, limits_.maxChannels); }

CMediaType OutputPin::BuildCandidate(const GUID& subtype, const AudioFormatRecord& format,
                                     uint32_t block_frames) const {
  return BuildOutputMediaType({.spdif = subtype == kSubtypeSpdif,
                               .channels = format.channels,
                               .bitsPerSample = format.bitsPerSample,
                               .sampleRate = format.sampleRate,
                               .channelMask = format.channelMask,
                               .blockFrames = block_frames},
                              nullptr);
}

HRESULT OutputPin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  try {
    if (position == 0) {
      const uint32_t channels = owner_->ChooseOutputChannels();
      const AudioFormatRecord requested{channels, owner_->ChooseOutputSampleRate(),
                                        owner_->ChooseOutputBitsPerSample(),
                                        owner_->SamplesPerFrame(), DefaultChannelMask(channels)};
      // Position 0 rebuilds the list and later positions read the stored one, so an enumeration
      // has to begin at 0 to see the current choices.
      formats_ = BuildFormatList(requested, limits_);
    }
    const size_t index = static_cast<size_t>(position);
    // One place past the list is still valid and gives the fallback. With three formats, positions
    // 0 to 2 come from the list, 3 is the fallback and 4 ends the enumeration.
    if (index > formats_.size()) return VFW_S_NO_MORE_ITEMS;
    AudioFormatRecord format = index < formats_.size() ? formats_[index] : kFallbackFormat;
    format.channelMask = 0;  // offered types take the default layout of their channel count
    *type = BuildCandidate(MEDIASUBTYPE_PCM, format, owner_->LongestBlockFrames(format.sampleRate));
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

uint32_t OutputPin::FrameBytes() const {
  return out_.channels * BytesPerSample(out_.bitsPerSample);
}

HRESULT OutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator) return E_POINTER;
  ALLOCATOR_PROPERTIES wanted{};
  if (request) {
    const uint32_t block_bytes = owner_->LongestBlockFrames(out_.sampleRate) * FrameBytes();
    // Besides the sizes, this updates out_.samplesPerBuffer, which PrepareOutputFormat compares
    // with the next block.
    const OutputBuffers buffers = DecideOutputBuffers(mt_, block_bytes, out_);
    request->cBuffers = static_cast<long>(buffers.count);
    request->cbBuffer = static_cast<long>(buffers.bytes);
    request->cbAlign = static_cast<long>(buffers.align);
    request->cbPrefix = 0;
    wanted = *request;
  }
  ALLOCATOR_PROPERTIES actual{};
  return allocator->SetProperties(request ? request : &wanted, &actual);
}

HRESULT OutputPin::NotifyDownstreamAllocator(IMemAllocator* allocator, BOOL read_only) {
  if (!input_pin_) return VFW_E_NOT_CONNECTED;
  return input_pin_->NotifyAllocator(allocator, read_only);
}

// S/PDIF is told from the subtype of the type in force, since out_ records no subtype.
CurrentOutput OutputPin::Current() const { return {out_.Format(), mt_.subtype == kSubtypeSpdif}; }

HRESULT OutputPin::PrepareOutputFormat(uint32_t rate, uint32_t channels, uint32_t bits,
                                       uint32_t block_frames, uint32_t channel_mask,
                                       const GUID& subtype) {
  // Capped before the comparison, because out_ holds capped channels too; otherwise a stream with
  // more channels than the limit would look like a change each time.
  channels = std::min(channels, limits_.maxChannels);
  // A shorter block needs no change: 1152 frames fit a buffer recorded for 1254. The other values
  // must match exactly.
  if (rate == out_.sampleRate && bits == out_.bitsPerSample && channels == out_.channels &&
      block_frames <= out_.samplesPerBuffer && channel_mask == out_.channelMask &&
      subtype == mt_.subtype) {
    return S_FALSE;
  }
  if (!WaitForFreeBuffers()) return kOutputChangeDeferred;

  try {
    const AudioFormatRecord requested{channels, rate, bits, block_frames, channel_mask};
    for (const AudioFormatRecord& candidate : BuildFormatList(requested, limits_)) {
      // block_frames counts frames at the requested rate, so it says nothing about a candidate at
      // another rate; there the filter's longest block for that rate decides.
      const uint32_t frames = candidate.sampleRate == rate
                                  ? std::max(block_frames, owner_->LongestBlockFrames(rate))
                                  : owner_->LongestBlockFrames(candidate.sampleRate);
      const CMediaType type = BuildCandidate(subtype, candidate, frames);
      // Held through both the query and the change for one candidate, and released before the next
      // is tried.
      OutputPinUseGuard use(this);
      if (!use.Held() || !connected_) continue;
      if (connected_->QueryAccept(&type) != S_OK) continue;
      const HRESULT applied = ApplyFormatChange(type);
      if (SUCCEEDED(applied)) return S_OK;
      // Another candidate would meet the same outstanding buffers, so the change is put off and
      // the rest of the list is left untried.
      if (applied == VFW_E_BUFFERS_OUTSTANDING) return kOutputChangeDeferred;
    }
  } catch (const std::bad_alloc&) {
  }
  return E_FAIL;
}

// An allocator that cannot count its free buffers is not waited for: the change finds out when it
// resizes them.
bool OutputPin::WaitForFreeBuffers() {
  // Without an allocator there are no buffers to wait for.
  if (!allocator_) return true;
  ComPtr<IMemAllocatorCallbackTemp> counted =
      allocator_.As<IMemAllocatorCallbackTemp>(IID_IMemAllocatorCallbackTemp);
  ALLOCATOR_PROPERTIES properties{};
  if (!counted || FAILED(allocator_->GetProperties(&properties))) return true;
  for (LONG free = 0; !owner_->OutputWaitAbandoned(); Sleep(kFreeBufferPollMs)) {
    // The wait ends when the whole set is back: with 8 buffers, a free count of 7 means that one
    // is still in use downstream. A failing count also ends it, as there is nothing left to poll.
    if (FAILED(counted->GetFreeCount(&free)) || free >= properties.cBuffers) return true;
  }
  // Reached when the filter abandons the wait; the caller then defers the change.
  return false;
}

HRESULT OutputPin::ApplyFormatChange(const CMediaType& type) {
  // Copies, because SetMediaType below overwrites both the type and the record.
  const CMediaType previous(mt_);
  const NegotiatedOutput recorded = out_;
  // Buffers still out keep their size: the old type stays, and so do its buffers, committed
  // again, or nothing would be delivered until the next stop and run.
  auto keep_previous = [&](HRESULT failure) {
    SetMediaType(&previous);
    // Restored after SetMediaType, which records the type afresh and so would lose the buffer
    // frames that DecideBufferSize had worked out.
    out_ = recorded;
    return failure;
  };
  // The type comes before the buffers, since DecideBufferSize reads mt_ and out_.
  HRESULT result = SetMediaType(&type);
  if (FAILED(result)) return keep_previous(result);
  // With no downstream input or allocator there are no buffers to resize, and setting the type
  // completes the change.
  if (!input_pin_ || !allocator_) return result;

  ALLOCATOR_PROPERTIES request{};
  input_pin_->GetAllocatorRequirements(&request);
  if (request.cbAlign == 0) request.cbAlign = 1;
  // The order matters: an allocator does not take new properties while committed, and it hands out
  // no buffers until it is committed again.
  if (FAILED(result = allocator_->Decommit()) ||
      FAILED(result = DecideBufferSize(allocator_.Get(), &request)) ||
      FAILED(result = allocator_->Commit())) {
    allocator_->Commit();
    return keep_previous(result);
  }
  // Downstream is told of the allocator again after the resize, and its answer becomes the result
  // of the change.
  return NotifyDownstreamAllocator(allocator_.Get(), read_only_allocator_);
}

}  // namespace kelto
