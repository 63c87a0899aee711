// The module's one export and its stream objects. A stream object is a record that the caller
// reads three functions from, at byte offsets 12, 20 and 32; the rest of it is the module's own.
#include <cstdint>
#include <cstring>
#include <new>

#include "modules/aacadec/aac_stream.h"

#if defined(_WIN32)
#define AACADEC_EXPORT extern "C" __declspec(dllexport)
#else
#define AACADEC_EXPORT extern "C" __attribute__((visibility("default")))
#endif
#if defined(_WIN32) && defined(__i386__)
#define AACADEC_CALL __cdecl
#else
#define AACADEC_CALL
#endif

namespace aacadec {
namespace {

constexpr size_t kPushOffset = 12;
constexpr size_t kControlOffset = 20;
constexpr size_t kCloseOffset = 32;
constexpr size_t kRecordBytes = 48;

enum Request : uint32_t {
  kSetOutput = 0x10001,
  kDecode = 0x10003,
  kStreamInfo = 0x10006,
  kStart = 0x10202,
  kOpen = 0x10FFF,
};

constexpr uint32_t kSucceeded = 1;
constexpr uint32_t kFailed = 0;

// The record comes first, so that the caller's pointer is the object's.
struct StreamObject {
  alignas(8) uint8_t record[kRecordBytes];
  AacStream stream;
};

StreamObject* ObjectOf(void* stream) { return reinterpret_cast<StreamObject*>(stream); }

// Nothing thrown inside leaves the module: a request that fails so answers.
int AACADEC_CALL Push(void* stream, const uint8_t* data, uint32_t bytes) {
  if (!stream) return 0;
  try {
    ObjectOf(stream)->stream.Push(data, bytes);
    return 1;
  } catch (...) {
    return 0;
  }
}

uint32_t Handle(AacStream& s, uint32_t id, void* pointer, uint32_t size) {
  switch (id) {
    case kOpen:
      return s.Open() ? kSucceeded : kFailed;
    case kDecode:
      return s.Decode() ? kSucceeded : kFailed;
    case kStreamInfo:
      if (!pointer || size < sizeof(uint32_t)) return kFailed;
      *static_cast<const void**>(pointer) = s.Info().bytes.data();
      return kSucceeded;
    case kStart:
      return kSucceeded;
    case kSetOutput:
      if (!pointer) return kFailed;
      s.SetOutput(static_cast<OutputDescriptor*>(pointer));
      return kSucceeded;
    default:
      return kFailed;
  }
}

uint32_t AACADEC_CALL Control(void* stream, uint32_t, uint32_t id, void* pointer, uint32_t size) {
  if (!stream) return kFailed;
  try {
    return Handle(ObjectOf(stream)->stream, id, pointer, size);
  } catch (...) {
    return kFailed;
  }
}

void AACADEC_CALL Close(void* stream) { delete ObjectOf(stream); }

template <class Function>
void Place(uint8_t* record, size_t offset, Function function) {
  std::memcpy(record + offset, &function, sizeof function);
}

}  // namespace
}  // namespace aacadec

AACADEC_EXPORT void* AACADEC_CALL open_AACin_Audio_stream_ex(void*, void*, void*) {
  using namespace aacadec;
  auto* object = new (std::nothrow) StreamObject{};
  if (!object) return nullptr;
  Place(object->record, kPushOffset, &Push);
  Place(object->record, kControlOffset, &Control);
  Place(object->record, kCloseOffset, &Close);
  return object;
}
