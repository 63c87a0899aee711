#include "tools/wav_file.h"

#include <cstdio>
#include <cwchar>

namespace kelto {
namespace {

void Append(std::vector<uint8_t>& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

void Append32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> WavFileBytes(const AM_MEDIA_TYPE& type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < 16) return out;
  // A plain PCM block is written without its cbSize, as readers expect.
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  const uint32_t format_bytes = format->wFormatTag == WAVE_FORMAT_PCM ? 16 : type.cbFormat;
  const uint32_t padded = static_cast<uint32_t>(data.size() + (data.size() & 1));
  Append(out, "RIFF");
  Append32(out, 4 + 8 + format_bytes + 8 + padded);
  Append(out, "WAVE");
  Append(out, "fmt ");
  Append32(out, format_bytes);
  out.insert(out.end(), type.pbFormat, type.pbFormat + format_bytes);
  Append(out, "data");
  Append32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() & 1) out.push_back(0);
  return out;
}

bool WriteWavFile(const std::wstring& path, const AM_MEDIA_TYPE& type,
                  const std::vector<uint8_t>& data) {
  const std::vector<uint8_t> bytes = WavFileBytes(type, data);
  if (bytes.empty()) return false;
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    _wremove(path.c_str());
    return false;
  }
  return true;
}

}  // namespace kelto
