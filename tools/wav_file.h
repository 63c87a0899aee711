// A RIFF WAVE file (the wave format block as the media type carries it, then the data).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/media_type.h"

namespace kelto {

// The most data one file takes: its RIFF size is a 32-bit count, which has to hold the format
// block and the chunk headers too.
constexpr uint64_t kWavDataLimit = 0xFFFF0000;

// False when the type has no wave format, the data is beyond kWavDataLimit or the file cannot be
// written; a half-written file is removed.
bool WriteWavFile(const std::wstring& path, const AM_MEDIA_TYPE& type,
                  std::span<const uint8_t> data);

// The file's bytes, for a caller that writes them itself; empty when WriteWavFile would fail.
std::vector<uint8_t> WavFileBytes(const AM_MEDIA_TYPE& type, std::span<const uint8_t> data);

}  // namespace kelto
