// A stand-in for the external headphone renderer module, for the tests only. It records each call
// with its arguments, and renders by the channel map it is given: left = left + (centre + left
// surround) / 2, right = right + (centre + right surround) / 2, the LFE left out, saturated.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "DirectShow/KeltoHDAudioDecoder/headphone_renderer.h"

namespace {

std::string call_log;
kelto::LakeChannelMap current_map;
bool open = false;

void Note(const char* format, ...) {
  char text[160];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  call_log += text;
}

int16_t Sample(const int16_t* frame, uint8_t channel) {
  return channel == kelto::kNoChannel ? 0 : frame[channel];
}

int16_t Saturate(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

}  // namespace

extern "C" {

int WINAPI LakeOpen() {
  Note("open;");
  open = true;
  return 0;
}

int WINAPI LakeClose() {
  Note("close;");
  open = false;
  return 0;
}

int WINAPI LakeFlush() {
  Note("flush;");
  return 0;
}

int WINAPI LakeSetMode(const kelto::LakeModeRecord* mode) {
  current_map = *mode->map;
  const auto& s = current_map.slot;
  Note("mode(%u,%u:%u,%u,%u,%u,%u,%u);", static_cast<unsigned>(mode->size), current_map.channels,
       s[0], s[1], s[2], s[3], s[4], s[5]);
  return 0;
}

int WINAPI LakeFindFilter(int outputs, int index, int rate) {
  Note("find(%d,%d,%d);", outputs, index, rate);
  return 7;
}

int WINAPI LakeLoadFilter(int, int, int filter, int) {
  Note("load(%d);", filter);
  return 0;
}

int WINAPI LakeGetFilterInfo(int) {
  Note("info;");
  return 0;
}

int WINAPI LakeProcess(const void* in, void* out, void* end, void*, int mode) {
  const size_t frames = (static_cast<uint8_t*>(end) - static_cast<uint8_t*>(out)) / 4;
  Note("process(%zu,%d);", frames, mode);
  if (!open) return -1;
  const auto* input = static_cast<const int16_t*>(in);
  auto* output = static_cast<int16_t*>(out);
  const auto& s = current_map.slot;
  for (size_t i = 0; i < frames; ++i) {
    const int16_t* frame = input + i * current_map.channels;
    const int32_t centre = Sample(frame, s[kelto::kSlotCentre]);
    output[2 * i] = Saturate(Sample(frame, s[kelto::kSlotLeft]) +
                             (centre + Sample(frame, s[kelto::kSlotLeftSurround])) / 2);
    output[2 * i + 1] = Saturate(Sample(frame, s[kelto::kSlotRight]) +
                                 (centre + Sample(frame, s[kelto::kSlotRightSurround])) / 2);
  }
  return 0;
}

// For the tests: the calls so far, and a fresh start.
int WINAPI StandInCalls(char* out, int size) {
  std::snprintf(out, size, "%s", call_log.c_str());
  return static_cast<int>(call_log.size());
}

void WINAPI StandInReset() { call_log.clear(); }
}
