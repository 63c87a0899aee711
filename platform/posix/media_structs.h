// Stand-ins for the media type and the wave formats, laid out as Windows documents them.
#pragma once

#include "platform/posix/system.h"

// Copying this struct plainly copies both pointers without taking ownership of either; CMediaType
// adds that.
struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  // May be null. When set, it counts as one reference: a CMediaType copy adds its own and
  // FreeMediaType releases it.
  IUnknown* pUnk;
  // The length of pbFormat in bytes. ReadWaveFormat checks it before reading, since the block may
  // be shorter or longer than the structure wanted.
  ULONG cbFormat;
  BYTE* pbFormat;
};

#pragma pack(push, 1)

// Packing makes this 18 bytes; natural alignment would pad it to 20 and shift whatever follows it
// in the larger formats below.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  // For PCM, the bytes of one frame over all channels: 2 channels of 16 bits give 4, and at 48000
  // Hz nAvgBytesPerSec is then 192000.
  WORD nBlockAlign;
  WORD wBitsPerSample;
  // Counts the bytes after this structure, not the whole: 22 for WAVEFORMATEXTENSIBLE, which takes
  // 40.
  WORD cbSize;
};

struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  struct {
    WORD wValidBitsPerSample;
  } Samples;
  // One bit for each speaker, with channels interleaved from the lowest bit up; front left and
  // right make 0x3.
  DWORD dwChannelMask;
  GUID SubFormat;
};

// 18 bytes of WAVEFORMATEX and 22 of its own, 40 in all.
struct MPEG1WAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD fwHeadLayer;
  DWORD dwHeadBitrate;
  WORD fwHeadMode;
  WORD fwHeadModeExt;
  WORD wHeadEmphasis;
  WORD fwHeadFlags;
  DWORD dwPTSLow;
  DWORD dwPTSHigh;
};

// 18 bytes of WAVEFORMATEX and 12 of its own, 30 in all.
struct MPEGLAYER3WAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD wID;
  DWORD fdwFlags;
  WORD nBlockSize;
  WORD nFramesPerBlock;
  WORD nCodecDelay;
};

#pragma pack(pop)

inline constexpr WORD WAVE_FORMAT_MPEG = 0x0050;
inline constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;
// With this tag the actual coding is told by SubFormat, not by wFormatTag.
inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// The layers are bit flags, so layer 3 is 4, not 3.
inline constexpr WORD ACM_MPEG_LAYER1 = 1;
inline constexpr WORD ACM_MPEG_LAYER2 = 2;
inline constexpr WORD ACM_MPEG_LAYER3 = 4;
inline constexpr WORD ACM_MPEG_STEREO = 1;
inline constexpr WORD ACM_MPEG_ID_MPEG1 = 0x10;
inline constexpr WORD MPEGLAYER3_ID_MPEG = 1;

// clang-format off
inline constexpr GUID MEDIATYPE_Audio             {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_PCM            {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_MPEG1Payload   {0xE436EB81, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_DOLBY_AC3      {0xE06D802C, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID MEDIASUBTYPE_DVD_LPCM_AUDIO {0xE06D8032, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID MEDIASUBTYPE_DTS            {0xE06D8033, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID GUID_NULL                   {0x00000000, 0x0000, 0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr GUID MEDIATYPE_MPEG2_PES         {0xE06D8020, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID MEDIATYPE_DVD_ENCRYPTED_PACK{0xED0B916A, 0x044D, 0x11D1, {0xAA, 0x78, 0x00, 0xC0, 0x4F, 0xC3, 0x1D, 0x60}};
inline constexpr GUID MEDIASUBTYPE_MPEG2_AUDIO    {0xE06D802B, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID MEDIASUBTYPE_MPEG1Audio     {0xE436EB87, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID FORMAT_WaveFormatEx         {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// clang-format on
