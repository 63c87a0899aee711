// The COM classes that QuorvantelAudio.dll serves, and the filter's registration data, which the
// module holds for an installer but does not register itself.
#pragma once

#include "DirectShow/BaseClasses/class_factory.h"

namespace kelto {

inline constexpr CLSID CLSID_KeltoAudioDecoder{
    0x9F062738, 0xCD84, 0x4F54, {0xA3, 0xC4, 0xBD, 0x5E, 0xB4, 0x4F, 0x41, 0x6B}};
inline constexpr CLSID CLSID_KeltoAudioPropertyPage{
    0xBDE3AF22, 0x808C, 0x418D, {0xA3, 0x39, 0x73, 0x51, 0x24, 0x68, 0x87, 0x55}};

inline constexpr wchar_t kAudioFilterName[] = L"Kelto Quorvantel\u00AE Audio Decoder 4.3";
inline constexpr wchar_t kPropertyPageName[] = L"Audio Decoder Property Page";
inline constexpr DWORD kAudioFilterMerit = 0x5FFFFE;

// Two pins, "Input" with every type the input pin accepts and "Output" with PCM and S/PDIF.
const AMOVIESETUP_FILTER& AudioFilterSetup();

}  // namespace kelto
