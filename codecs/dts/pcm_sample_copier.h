// Writes the library's planes of channel pairs as one interleaved stream in the order of a channel
// mask: a chain of small copiers, one for each output channel or pair, each of which writes its
// sample (or silence) and hands on to the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace kelto {

// Where the next sample goes.
struct CopyContext {
  uint8_t* start;
  uint8_t* destination;
  int32_t remaining;  // bytes
};

class PCM_SampleCopier {
 public:
  virtual void CopySample(CopyContext& context) {
    if (next_) next_->CopySample(context);
  }
  // Destroys the rest of the chain; the memory belongs to the arena.
  virtual ~PCM_SampleCopier() {
    if (next_) next_->~PCM_SampleCopier();
  }
  // Writes what `frames` calls of CopySample would, to an output with room for them all: this
  // copier's channel of every frame, `frame_bytes` apart from `out` on, and then the next
  // copier's, after it in the frame. One call a channel, not one a channel and frame.
  virtual void CopyFrames(uint8_t* out, size_t frame_bytes, uint32_t frames) {
    if (next_) next_->CopyFrames(out, frame_bytes, frames);
  }

  void Link(PCM_SampleCopier* next) { next_ = next; }

 protected:
  explicit PCM_SampleCopier(const uint8_t* source) : source_(source) {}

  PCM_SampleCopier* next_ = nullptr;
  const uint8_t* source_;
};

enum class CopierKind { kNull, kMono, kEven, kOdd, kBoth };

// Width is the bytes of a sample: 2, or 3 for 20 and 24 bits.
template <int Width, CopierKind Kind>
class SampleCopier final : public PCM_SampleCopier {
 public:
  explicit SampleCopier(const uint8_t* plane)
      : PCM_SampleCopier(Kind == CopierKind::kOdd ? plane + Width : plane) {}

  // The sample is moved as one piece through a local pointer: a byte written through the
  // context's pointer could be the pointer itself as far as the compiler knows, which would make
  // it read the pointer again for every byte.
  void CopySample(CopyContext& context) override {
    constexpr int kBytes = Kind == CopierKind::kBoth ? 2 * Width : Width;
    if (context.remaining >= kBytes) {
      uint8_t* destination = context.destination;
      if constexpr (Kind == CopierKind::kNull) {
        std::memset(destination, 0, kBytes);
      } else {
        std::memcpy(destination, source_, kBytes);
        source_ += Kind == CopierKind::kMono ? Width : 2 * Width;
      }
      context.destination = destination + kBytes;
      context.remaining -= kBytes;
    }
    PCM_SampleCopier::CopySample(context);
  }

  void CopyFrames(uint8_t* out, size_t frame_bytes, uint32_t frames) override {
    constexpr int kBytes = Kind == CopierKind::kBoth ? 2 * Width : Width;
    constexpr size_t kStep = Kind == CopierKind::kMono ? Width : 2 * Width;
    if constexpr (Kind == CopierKind::kNull) {
      for (uint32_t i = 0; i < frames; ++i) std::memset(out + i * frame_bytes, 0, kBytes);
    } else {
      const uint8_t* source = source_;
      for (uint32_t i = 0; i < frames; ++i) {
        std::memcpy(out + i * frame_bytes, source + i * kStep, kBytes);
      }
      source_ = source + size_t{frames} * kStep;
    }
    PCM_SampleCopier::CopyFrames(out + kBytes, frame_bytes, frames);
  }
};

using PCM_SampleCopier_16BitNULL = SampleCopier<2, CopierKind::kNull>;
using PCM_SampleCopier_16BitMono = SampleCopier<2, CopierKind::kMono>;
using PCM_SampleCopier_16BitStereo_Even = SampleCopier<2, CopierKind::kEven>;
using PCM_SampleCopier_16BitStereo_Odd = SampleCopier<2, CopierKind::kOdd>;
using PCM_SampleCopier_16BitStereo_Both = SampleCopier<2, CopierKind::kBoth>;
using PCM_SampleCopier_24BitNULL = SampleCopier<3, CopierKind::kNull>;
using PCM_SampleCopier_24BitMono = SampleCopier<3, CopierKind::kMono>;
using PCM_SampleCopier_24BitStereo_Even = SampleCopier<3, CopierKind::kEven>;
using PCM_SampleCopier_24BitStereo_Odd = SampleCopier<3, CopierKind::kOdd>;
using PCM_SampleCopier_24BitStereo_Both = SampleCopier<3, CopierKind::kBoth>;

// Room for a chain of eight copiers, on the caller's stack.
class CopierArena {
 public:
  static constexpr size_t kCopiers = 8;

  template <class Copier>
  PCM_SampleCopier* Make(const uint8_t* plane) {
    static_assert(sizeof(Copier) <= kSlotBytes);
    if (used_ == kCopiers) return nullptr;
    return new (&slots_[used_++]) Copier(plane);
  }

 private:
  static constexpr size_t kSlotBytes = 3 * sizeof(void*);
  struct alignas(void*) Slot {
    std::byte bytes[kSlotBytes];
  };
  std::array<Slot, kCopiers> slots_;
  size_t used_ = 0;
};

// The planes: front left/right; centre/LFE; back left (or a single back centre)/back right; side
// left (or a seventh channel)/side right. Null for a plane the library does not deliver.
using PairPlanes = std::array<const uint8_t*, 4>;

// Writes `frames` sample frames of `mask` at `bits` (16, 20 or 24) into `out`, which has room for
// `capacity` bytes, and gives the bytes written: 0 for another width.
size_t CopyThroughChain(const PairPlanes& planes, uint32_t mask, uint32_t bits, uint32_t frames,
                        uint8_t* out, size_t capacity);

}  // namespace kelto
