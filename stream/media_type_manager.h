// Turns a stream description into a media type.
#pragma once

#include "platform/media_type.h"
#include "stream/counted_ptr.h"
#include "stream/stream_desc.h"

namespace kelto {

class MediaTypeManager {
 public:
  virtual ~MediaTypeManager() = default;

  // False for a description that this manager has no media type for.
  virtual bool BuildMediaType(const STREAM_DESC&) { return false; }

 protected:
  CountedPtr<STREAM_DESC> description_;
};

class DShowMediaTypeManager : public MediaTypeManager {
 public:
  bool BuildMediaType(const STREAM_DESC& description) override;
  const CMediaType& MediaType() const { return media_type_; }

 protected:
  // Keeps a private copy of an audio or a video description.
  void StoreStreamDesc(const STREAM_DESC& description);

  CMediaType media_type_;
};

class DShowAudioMediaTypeManager final : public DShowMediaTypeManager {
 public:
  bool BuildMediaType(const STREAM_DESC& description) override;

 private:
  void BuildGenericFormat(const AUDIO_STREAM_DESC& audio, const GUID& subtype);
  void BuildAc3Format(const AUDIO_STREAM_DESC& audio);
  void BuildMpegFormat(const AUDIO_STREAM_DESC& audio);
  void BuildLayer3Format(const AUDIO_STREAM_DESC& audio);
};

}  // namespace kelto
