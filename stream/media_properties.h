#pragma once

#include "platform/media_type.h"

namespace kelto {

// Carries a media type on a packet or an access unit.
class MediaProperties {
 public:
  virtual ~MediaProperties() = default;
  virtual const AM_MEDIA_TYPE& GetMediaType() const = 0;
};

// Holds a copy of its own.
class DShowMediaProps final : public MediaProperties {
 public:
  explicit DShowMediaProps(const AM_MEDIA_TYPE& type) : type_(type) {}
  const AM_MEDIA_TYPE& GetMediaType() const override { return type_; }

 private:
  CMediaType type_;
};

}  // namespace kelto
