// The audio subtypes that the platform's headers do not name.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace kelto {

// The subtype that stands for a wave format tag.
constexpr GUID WaveTagSubtype(uint16_t tag) {
  // Only Data1 varies, so tag 0x2000 gives 00002000-0000-0010-8000-00AA00389B71. MEDIASUBTYPE_PCM
  // has the same shape with tag 1.
  return {tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

inline constexpr uint16_t kWaveTagSpdif = 0x0092;
inline constexpr uint16_t kWaveTagAac = 0x00FF;
inline constexpr uint16_t kWaveTagAc3 = 0x2000;

inline constexpr GUID kSubtypeMpegTag = WaveTagSubtype(WAVE_FORMAT_MPEG);
inline constexpr GUID kSubtypeMp3 = WaveTagSubtype(WAVE_FORMAT_MPEGLAYER3);
inline constexpr GUID kSubtypeSpdif = WaveTagSubtype(kWaveTagSpdif);
inline constexpr GUID kSubtypeAac = WaveTagSubtype(kWaveTagAac);
// This is a different GUID from MEDIASUBTYPE_DOLBY_AC3, so a comparison with one never matches the
// other.
inline constexpr GUID kSubtypeAc3Tag = WaveTagSubtype(kWaveTagAc3);

// The three below do not follow the tag pattern: no wave format tag can be read from their Data1,
// and WaveTagSubtype cannot build them.
inline constexpr GUID MEDIASUBTYPE_MLP_AUDIO{
    0x4094A857, 0x7891, 0x44AC, {0x92, 0xB5, 0xC1, 0xCF, 0xF3, 0x7A, 0xF2, 0xE7}};
inline constexpr GUID MEDIASUBTYPE_LPCM_AUDIO{
    0xCC26E4FC, 0x0871, 0x4653, {0x85, 0xCE, 0x39, 0x64, 0x13, 0xD1, 0xF5, 0xF5}};
inline constexpr GUID MEDIASUBTYPE_BD_LPCM_AUDIO{
    0x525F0058, 0x522F, 0x4312, {0xB4, 0x0F, 0x11, 0xAC, 0x41, 0x58, 0xE0, 0x2B}};

}  // namespace kelto
