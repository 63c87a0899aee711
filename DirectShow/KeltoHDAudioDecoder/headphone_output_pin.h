// The output pin the filter creates. Until the external headphone renderer is enabled it is the
// plain output pin. Once enabled, downstream sees only 16-bit stereo PCM while the filter decodes
// into buffers of this pin's own allocator in the renderer's input format (up to six channels of
// 16-bit PCM at up to 48 kHz); the pin cuts that PCM into blocks of 1024 frames and has the
// renderer turn each block into one downstream buffer of 1024 stereo frames.
#pragma once

#include <memory>

#include "DirectShow/KeltoHDAudioDecoder/headphone_renderer.h"
#include "DirectShow/KeltoHDAudioDecoder/output_pin.h"
#include "stream/pcm_au_assembler.h"

namespace kelto {

class DolbyHeadPhoneOutputPin final : public OutputPin {
 public:
  DolbyHeadPhoneOutputPin(AudioFilter* filter, CCritSec* lock, HRESULT* result);
  ~DolbyHeadPhoneOutputPin() override;

  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                            DWORD flags) override;
  HRESULT Deliver(IMediaSample* sample) override;
  HRESULT DeliverBeginFlush() override;

  bool EnableDolbyHeadphone() override;
  HRESULT CheckOutputFormat(const WAVEFORMATEX& wave) const override;
  HRESULT NotifyDownstreamAllocator(IMemAllocator* allocator, BOOL read_only) override;
  CurrentOutput Current() const override;

 protected:
  CMediaType BuildCandidate(const GUID& subtype, const AudioFormatRecord& format,
                            uint32_t block_frames) const override;

 private:
  // Sizes and commits the own allocator for the renderer input type, creating it when needed; a
  // failure to size it is returned, and the allocator is committed all the same.
  HRESULT PrepareOwnAllocator();
  void SetUpRenderer();
  // False when downstream has no buffer to give.
  bool RenderBlock(const AUBase& block);

  ComPtr<IMemAllocator> own_allocator_;
  // Held by Deliver and by a flush: the flush comes on another thread, and a discontinuity
  // replaces the re-blocker.
  CCritSec blocks_lock_;
  std::unique_ptr<PCMAUAssembler> reblocker_;
  bool active_ = false;
  CMediaType renderer_type_;
  // Recorded by BuildCandidate, which the base class calls as a const query.
  mutable AudioFormatRecord renderer_format_{};
  HeadphoneRenderer renderer_;
  // A media type that came with a sample from the filter goes on the next rendered block.
  bool pending_type_ = false;
  uint32_t block_channels_ = 0;  // of the re-blocker's blocks
};

}  // namespace kelto
