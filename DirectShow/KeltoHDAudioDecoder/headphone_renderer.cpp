#include "DirectShow/KeltoHDAudioDecoder/headphone_renderer.h"

namespace kelto {
namespace {

// WAVEFORMATEXTENSIBLE speaker bits, from front left (bit 0) to side right (bit 10), to the
// renderer's slots; every other speaker feeds the left.
constexpr std::array<HeadphoneSlot, 11> kSpeakerSlots = {
    kSlotLeft,         kSlotRight,         kSlotCentre,       kSlotLfe,
    kSlotLeftSurround, kSlotRightSurround, kSlotLeft,         kSlotRight,
    kSlotLeftSurround, kSlotLeftSurround,  kSlotRightSurround};

}  // namespace

LakeChannelMap BuildLakeChannelMap(uint32_t mask, uint32_t channels) {
  LakeChannelMap map;
  uint32_t walked = 0;
  for (uint32_t bit = 0; bit < 32 && walked < channels; ++bit) {
    if (!(mask & (1u << bit))) continue;
    const HeadphoneSlot slot = bit < kSpeakerSlots.size() ? kSpeakerSlots[bit] : kSlotLeft;
    map.slot[slot] = static_cast<uint8_t>(walked++);
  }
  map.channels = static_cast<uint8_t>(walked);
  return map;
}

#ifdef _WIN32
namespace {

// The renderer's own codes for a binaural filter of two outputs at 48 kHz, and stereo rendering.
constexpr int kBinauralOutputs = 2;
constexpr int kFilterIndex = 1;
constexpr int kFilterRate = 48000;
constexpr int kProcessStereo = 3;

template <class Fn>
Fn Entry(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

HeadphoneRenderer::~HeadphoneRenderer() {
  if (close_) close_();
  Unload();
}

void HeadphoneRenderer::Unload() {
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
  open_ = close_ = flush_ = nullptr;
  process_ = nullptr;
  set_mode_ = nullptr;
  find_filter_ = nullptr;
  load_filter_ = nullptr;
  get_filter_info_ = nullptr;
}

bool HeadphoneRenderer::Open(const std::string& beside) {
  if (IsOpen()) return true;
  const size_t folder_end = beside.find_last_of('\\');
  if (folder_end == std::string::npos) return false;
  const std::string path = beside.substr(0, folder_end + 1) + "DolbyHPH.DLL";
  if (path.size() >= MAX_PATH) return false;
  module_ = LoadLibraryA(path.c_str());
  if (!module_) return false;
  open_ = Entry<OpenFn>(module_, "_LakeOpen@0");
  close_ = Entry<CloseFn>(module_, "_LakeClose@0");
  process_ = Entry<ProcessFn>(module_, "_LakeProcess@20");
  set_mode_ = Entry<SetModeFn>(module_, "_LakeSetMode@4");
  find_filter_ = Entry<FindFilterFn>(module_, "_LakeFindFilter@12");
  load_filter_ = Entry<LoadFilterFn>(module_, "_LakeLoadFilter@16");
  get_filter_info_ = Entry<GetFilterInfoFn>(module_, "_LakeGetFilterInfo@4");  // optional
  flush_ = Entry<FlushFn>(module_, "_LakeFlush@0");
  if (!open_ || !close_ || !process_ || !set_mode_ || !find_filter_ || !load_filter_ || !flush_) {
    Unload();
    return false;
  }
  open_();
  return true;
}

void HeadphoneRenderer::SetUp(const LakeChannelMap& map) {
  if (!IsOpen()) return;
  map_ = map;
  mode_ = LakeModeRecord{};
  mode_.map = &map_;
  flush_();
  set_mode_(&mode_);
  if (const int filter = find_filter_(kBinauralOutputs, kFilterIndex, kFilterRate)) {
    load_filter_(0, 0, filter, 0);
    if (get_filter_info_) get_filter_info_(0);
  }
}

void HeadphoneRenderer::Render(const uint8_t* block, uint8_t* out, size_t out_bytes) {
  if (!IsOpen()) return;
  process_(block, out, out + out_bytes, out + out_bytes, kProcessStereo);
}

void HeadphoneRenderer::Flush() {
  if (IsOpen()) flush_();
}

#endif

}  // namespace kelto
