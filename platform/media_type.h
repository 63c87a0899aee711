#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/win32.h"

namespace kelto {

// An AM_MEDIA_TYPE that owns its format block. Running out of memory throws std::bad_alloc.
class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType() : AM_MEDIA_TYPE{} { bFixedSizeSamples = TRUE; }
  explicit CMediaType(const AM_MEDIA_TYPE& other);
  CMediaType(const CMediaType& other) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(other)) {}
  CMediaType(CMediaType&& other) noexcept;
  CMediaType& operator=(CMediaType other) noexcept;
  ~CMediaType();

  void SetFormat(const void* block, size_t bytes);

  template <class Block>
  void SetWaveFormat(const Block& block) {
    formattype = FORMAT_WaveFormatEx;
    SetFormat(&block, sizeof block);
  }

  // Hands the format block over to a caller that frees it itself, and leaves this type empty.
  AM_MEDIA_TYPE Detach();
};

// Frees what the type owns, and leaves it without a format block.
void FreeMediaType(AM_MEDIA_TYPE& type);

// A copy in task memory, as COM interfaces pass media types around, and its disposal.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE& type);
void DeleteMediaType(AM_MEDIA_TYPE* type);

struct MediaTypeDeleter {
  void operator()(AM_MEDIA_TYPE* type) const { DeleteMediaType(type); }
};
using MediaTypePtr = std::unique_ptr<AM_MEDIA_TYPE, MediaTypeDeleter>;

// The type's wave format read as a `Block`, provided that at least `least_bytes` of it are there.
// Fields beyond the end of a shorter block read as 0.
template <class Block = WAVEFORMATEX>
std::optional<Block> ReadWaveFormat(const AM_MEDIA_TYPE& type, size_t least_bytes = sizeof(Block)) {
  if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < least_bytes) {
    return std::nullopt;
  }
  Block block{};
  std::memcpy(&block, type.pbFormat, type.cbFormat < sizeof block ? type.cbFormat : sizeof block);
  return block;
}

}  // namespace kelto
