// The settings that steer decoding and output, with their values before the registry is read. The
// settings interface, the registry and the persisted record change them between samples; the
// streaming thread reads each one at its next use.
#pragma once

#include <cstdint>

namespace kelto {

// Speaker layouts of the output; the per-format output options take the same codes.
enum OutputSettingCode : uint32_t {
  kOutputStereo = 0,
  kOutputSpdif = 1,  // pass-through where SPDIFMode allows it, otherwise any layout
  kOutputStereoSurround = 2,
  kOutputHeadphones = 3,
  kOutput2_1 = 4,
  kOutputQuad = 5,
  kOutputSurround = 6,  // three front, one back
  kOutput4_1 = 7,
  kOutputSurroundLfe = 8,
  kOutput5_1 = 9,
  kOutput6_1 = 10,
  kOutput7_1 = 11,      // with side surrounds
  kOutput7_1Wide = 12,  // with the front centre pair
};

enum HeadphoneModeCode : uint32_t {
  kHeadphoneExternal = 1,  // the external headphone renderer, up to six channels
  kHeadphoneEffect = 2,    // our own headphone effect
  kHeadphoneNone = 3,
};

// Bits of SPDIFMode: the formats that pass through as IEC 61937 bursts.
inline constexpr uint32_t kSpdifAc3 = 0x1;
inline constexpr uint32_t kSpdifDts = 0x8;

struct FilterSettings {
  uint32_t OutputSetting = kOutput5_1;
  uint32_t HeadphoneMode = kHeadphoneNone;
  uint32_t SPDIFMode = kSpdifAc3 | kSpdifDts;
  uint32_t CompressionMode = 2;
  uint32_t VCDChannel = 0;  // 0 both channels, 1 left, 2 right
  uint32_t CurrentRoom = 0;
  uint32_t DVS = 0;
  double DolbyAudioGain = 1.0;
  bool Convt24to16 = false;
  bool UprateTo48K = false;
  bool LFEType = true;
  bool LFEMixType = false;
  bool UseSystemOutputSettings = true;
  bool DDEX = false;
  bool DPL2 = false;
  bool DTSES = false;
  bool MuteOutput = false;
  uint32_t AC3OuputOptions = kOutput7_1;
  uint32_t MPEGOuputOptions = kOutputStereo;
  uint32_t LPCMOuputOptions = kOutput7_1;
  uint32_t DTSOuputOptions = kOutput7_1;
  uint32_t TrueHDOutputOptions = kOutput7_1;
  uint32_t AACOutputOptions = kOutput7_1;
};

}  // namespace kelto
