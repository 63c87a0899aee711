/*
 * Gives each media type sole ownership of its format block, held in task memory, and a counted
 * reference to pUnk. Copies duplicate the block, while moves and CreateMediaType pass it on
 * through Detach; every path ends in FreeMediaType.
 */
#include "platform/media_type.h"

#include <new>
#include <utility>

namespace kelto {
namespace {

void* AllocateTaskMemory(size_t bytes) {
  void* block = CoTaskMemAlloc(bytes);
  if (!block) throw std::bad_alloc();
  return block;
}

}  // namespace

CMediaType::CMediaType(const AM_MEDIA_TYPE& other) : AM_MEDIA_TYPE(other) {
  // The base copy has just duplicated the other's pointer; without clearing it, SetFormat would
  // free a block that is not ours.
  cbFormat = 0;
  pbFormat = nullptr;
  if (other.pbFormat && other.cbFormat) SetFormat(other.pbFormat, other.cbFormat);
  if (pUnk) pUnk->AddRef();
}

CMediaType::CMediaType(CMediaType&& other) noexcept : AM_MEDIA_TYPE(other.Detach()) {}

CMediaType& CMediaType::operator=(CMediaType other) noexcept {
  // Swapping only the base part avoids calling this operator again; the parameter then frees the
  // old contents.
  std::swap<AM_MEDIA_TYPE>(*this, other);
  return *this;
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

void CMediaType::SetFormat(const void* block, size_t bytes) {
  // Copying before freeing keeps the old block if allocation throws, and lets the source lie
  // inside it.
  void* copy = std::memcpy(AllocateTaskMemory(bytes), block, bytes);
  CoTaskMemFree(pbFormat);
  pbFormat = static_cast<BYTE*>(copy);
  cbFormat = static_cast<ULONG>(bytes);
}

AM_MEDIA_TYPE CMediaType::Detach() { return std::exchange<AM_MEDIA_TYPE>(*this, {}); }

void FreeMediaType(AM_MEDIA_TYPE& type) {
  CoTaskMemFree(std::exchange(type.pbFormat, nullptr));
  type.cbFormat = 0;
  if (IUnknown* object = std::exchange(type.pUnk, nullptr)) object->Release();
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE& type) {
  // Until Detach, this local frees the copied block if the next allocation throws.
  CMediaType copy(type);
  void* memory = AllocateTaskMemory(sizeof(AM_MEDIA_TYPE));
  return new (memory) AM_MEDIA_TYPE(copy.Detach());
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  FreeMediaType(*type);
  CoTaskMemFree(type);
}

}  // namespace kelto
