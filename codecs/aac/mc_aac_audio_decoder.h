// Decodes ADTS frames through the AAC decoder module, aacadec.dll, which ships beside the filter.
// Without the module the decoder stays inert: every frame gives nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/aac/aac_module.h"
#include "stream/audio_au_dec.h"

namespace kelto {

// The module's protocol: one entry, which opens a stream object; the object is a record with
// three functions at fixed byte offsets; and control requests by id.
namespace aac_module {

inline constexpr const char* kFileName = "aacadec.dll";
inline constexpr const char* kOpenEntry = "open_AACin_Audio_stream_ex";
inline constexpr size_t kPushOffset = 12;
inline constexpr size_t kControlOffset = 20;
inline constexpr size_t kCloseOffset = 32;

enum Request : uint32_t {
  kSetOutput = 0x10001,   // pointer to an OutputDescriptor
  kDecode = 0x10003,      // decode what was pushed; bit 0 of the answer: PCM was produced
  kStreamInfo = 0x10006,  // pointer to a pointer, which receives the stream information
  kStart = 0x10202,
  kOpen = 0x10FFF,
};

inline constexpr uint32_t kSucceeded = 1;  // bit 0 of an answer

// The stream information: the sample width, which must be 16, and the state, which must not be
// kStreamFailed.
inline constexpr size_t kInfoBitsOffset = 84;
inline constexpr size_t kInfoStateOffset = 88;
inline constexpr uint32_t kInfoBits = 16;
inline constexpr uint32_t kStreamFailed = 1;

// Where the module writes the PCM: `size` is the room before a decode and the bytes written after.
struct OutputDescriptor {
  uint8_t* buffer;
  uint32_t size;
};

using OpenFunction = void*(KELTO_CDECL*)(void*, void*, void*);
using PushFunction = int(KELTO_CDECL*)(void* stream, const uint8_t* data, uint32_t bytes);
using ControlFunction = uint32_t(KELTO_CDECL*)(void* stream, uint32_t zero, uint32_t id,
                                               void* pointer, uint32_t size);
using CloseFunction = void(KELTO_CDECL*)(void* stream);

}  // namespace aac_module

class MCAACAudioDecoder final : public AudioAUDec {
 public:
  // `module_name` is the file name of the module that holds this code, in whose folder aacadec.dll
  // is looked for.
  explicit MCAACAudioDecoder(const char* module_name);
  ~MCAACAudioDecoder() override;

  bool ModuleLoaded() const { return open_ != nullptr; }

  void Reset() override;
  bool Decode(const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t* out_length,
              AUBase* au) override;

 private:
  void NoteProgramConfig(const uint8_t* in, uint32_t in_length);
  bool OpenStream(const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t capacity);
  void CloseStream();
  uint32_t Control(uint32_t id, void* pointer, uint32_t size) const;

  std::unique_ptr<LoadedModule> module_;
  aac_module::OpenFunction open_ = nullptr;
  void* stream_ = nullptr;
  aac_module::PushFunction push_ = nullptr;
  aac_module::ControlFunction control_ = nullptr;
  aac_module::CloseFunction close_ = nullptr;
  aac_module::OutputDescriptor output_{};
  const uint8_t* stream_info_ = nullptr;
  // The last program configuration element of the stream, as a frame that holds it alone. It
  // belongs to the stream, not to one opening of it: it outlives a reset.
  std::vector<uint8_t> program_config_;
  bool frame_has_program_config_ = false;  // the frame being decoded carries its own
};

}  // namespace kelto
