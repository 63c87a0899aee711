// The external headphone renderer module, DolbyHPH.DLL, and the records the filter hands it. The
// module renders blocks of up to six channels of 16-bit PCM to stereo; it is not part of this
// system, and is only ever loaded from the folder of the filter's own module file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32.h"

namespace kelto {

inline constexpr uint32_t kHeadphoneRendererChannels = 6;
inline constexpr uint32_t kHeadphoneBlockFrames = 1024;

// Which input channel feeds each of the renderer's speakers, or kNoChannel.
enum HeadphoneSlot : size_t {
  kSlotLeft,
  kSlotCentre,
  kSlotRight,
  kSlotLeftSurround,
  kSlotRightSurround,
  kSlotLfe,
  kSlotCount,
};
inline constexpr uint8_t kNoChannel = 0xFF;

struct LakeChannelMap {
  uint8_t reserved = 0;
  uint8_t channels = 0;  // the input channels walked
  std::array<uint8_t, kSlotCount> slot = {kNoChannel, kNoChannel, kNoChannel,
                                          kNoChannel, kNoChannel, kNoChannel};
};
static_assert(sizeof(LakeChannelMap) == 8);

// The map of an interleaved input of `channels` channels laid out by `mask` (WAVEFORMATEXTENSIBLE
// speaker bits): the k-th set bit is input channel k. Speakers the renderer lacks feed the nearest
// slot; a later channel on a slot replaces an earlier one.
LakeChannelMap BuildLakeChannelMap(uint32_t mask, uint32_t channels);

// The renderer's mode, as its set-mode entry takes it.
struct LakeModeRecord {
  uint32_t size = sizeof(LakeModeRecord);
  uint32_t version = 0x00010000;
  uint32_t reserved = 0;
  uint32_t zero = 0;
  const LakeChannelMap* map = nullptr;
  float gain = 1.0f;
  uint32_t one = 1;
  float fullScale = 32768.0f;
  float sampleRate = 48000.0f;
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(LakeModeRecord) == 36);
#endif

#ifdef _WIN32
// The loaded and opened module. Opening again while open keeps the one opening, so that each
// opening is closed exactly once, at destruction.
class HeadphoneRenderer {
 public:
  HeadphoneRenderer() = default;
  HeadphoneRenderer(const HeadphoneRenderer&) = delete;
  HeadphoneRenderer& operator=(const HeadphoneRenderer&) = delete;
  ~HeadphoneRenderer();

  // Loads DolbyHPH.DLL from the folder of `beside` (a full path) and opens it. False when the
  // module is not there or lacks an entry it needs; a path without a folder loads nothing.
  bool Open(const std::string& beside);
  bool IsOpen() const { return module_ != nullptr; }

  // Sets the renderer up for an input laid out by `map`.
  void SetUp(const LakeChannelMap& map);
  // Renders one block of kHeadphoneBlockFrames input frames into `out`, `out_bytes` long.
  void Render(const uint8_t* block, uint8_t* out, size_t out_bytes);
  void Flush();

 private:
  void Unload();

  using OpenFn = int(WINAPI*)();
  using CloseFn = int(WINAPI*)();
  using ProcessFn = int(WINAPI*)(const void*, void*, void*, void*, int);
  using SetModeFn = int(WINAPI*)(const LakeModeRecord*);
  using FindFilterFn = int(WINAPI*)(int, int, int);
  using LoadFilterFn = int(WINAPI*)(int, int, int, int);
  using GetFilterInfoFn = int(WINAPI*)(int);
  using FlushFn = int(WINAPI*)();

  HMODULE module_ = nullptr;
  OpenFn open_ = nullptr;
  CloseFn close_ = nullptr;
  ProcessFn process_ = nullptr;
  SetModeFn set_mode_ = nullptr;
  FindFilterFn find_filter_ = nullptr;
  LoadFilterFn load_filter_ = nullptr;
  GetFilterInfoFn get_filter_info_ = nullptr;
  FlushFn flush_ = nullptr;
  LakeChannelMap map_;
  LakeModeRecord mode_;
};
#endif

}  // namespace kelto
