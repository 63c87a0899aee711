// A RIFF WAVE file (the wave format block as the media type carries it, then the data).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media_type.h"

namespace kelto {

// False when the type has no wave format or the file cannot be written; a half-written file is
// removed.
bool WriteWavFile(const std::wstring& path, const AM_MEDIA_TYPE& type,
                  const std::vector<uint8_t>& data);

// The file's bytes, for a caller that writes them itself.
std::vector<uint8_t> WavFileBytes(const AM_MEDIA_TYPE& type, const std::vector<uint8_t>& data);

}  // namespace kelto
