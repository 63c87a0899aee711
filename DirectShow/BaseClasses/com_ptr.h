// An owning COM reference: AddRef when shared, Release when dropped, never by hand.
#pragma once

#include <utility>

#include "platform/win32.h"

namespace kelto {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Shares `raw`: the caller keeps its own reference.
  ComPtr(T* raw) : raw_(raw) {
    if (raw_) raw_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.raw_) {}
  ComPtr(ComPtr&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Takes over a reference that the caller owns (as an out-parameter hands it over).
  static ComPtr Adopt(T* raw) {
    ComPtr owner;
    owner.raw_ = raw;
    return owner;
  }

  void Reset() {
    if (T* raw = std::exchange(raw_, nullptr)) raw->Release();
  }

  // Gives the reference away, for an out-parameter.
  T* Detach() { return std::exchange(raw_, nullptr); }

  // For an out-parameter that hands a reference over: drops the present one first.
  T** Receive() {
    Reset();
    return &raw_;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

  // Hands a new reference to an out-parameter.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = raw_;
    if (raw_) raw_->AddRef();
    return S_OK;
  }

  // The same object through another interface; empty when it has none.
  template <class U>
  ComPtr<U> As(REFIID iid) const {
    ComPtr<U> face;
    if (raw_) raw_->QueryInterface(iid, face.ReceiveVoid());
    return face;
  }

  T* Get() const { return raw_; }
  T* operator->() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  bool operator==(const T* other) const { return raw_ == other; }

 private:
  T* raw_ = nullptr;
};

}  // namespace kelto
