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

// Everything before the data; empty when the type has no wave format or the data does not fit.
std::vector<uint8_t> WavHeader(const AM_MEDIA_TYPE& type, uint64_t data_bytes) {
  std::vector<uint8_t> out;
  if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < 16) return out;
  if (data_bytes > kWavDataLimit) return out;
  // A plain PCM block is written without its cbSize, as readers expect.
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  const uint64_t format_bytes = format->wFormatTag == WAVE_FORMAT_PCM ? 16 : type.cbFormat;
  const uint64_t riff_bytes = 4 + 8 + format_bytes + 8 + data_bytes + (data_bytes & 1);
  if (riff_bytes > UINT32_MAX) return out;
  Append(out, "RIFF");
  Append32(out, static_cast<uint32_t>(riff_bytes));
  Append(out, "WAVE");
  Append(out, "fmt ");
  Append32(out, static_cast<uint32_t>(format_bytes));
  out.insert(out.end(), type.pbFormat, type.pbFormat + format_bytes);
  Append(out, "data");
  Append32(out, static_cast<uint32_t>(data_bytes));
  return out;
}

}  // namespace

std::vector<uint8_t> WavFileBytes(const AM_MEDIA_TYPE& type, std::span<const uint8_t> data) {
  std::vector<uint8_t> out = WavHeader(type, data.size());
  if (out.empty()) return out;
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() & 1) out.push_back(0);
  return out;
}

// The data goes from where it lies: a film's PCM is too large to copy once more.
bool WriteWavFile(const std::wstring& path, const AM_MEDIA_TYPE& type,
                  std::span<const uint8_t> data) {
  const std::vector<uint8_t> header = WavHeader(type, data.size());
  if (header.empty()) return false;
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  const uint8_t pad = 0;
  bool written = std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
                 std::fwrite(data.data(), 1, data.size(), file) == data.size();
  if (written && (data.size() & 1)) written = std::fwrite(&pad, 1, 1, file) == 1;
  if (std::fclose(file) != 0 || !written) {
    _wremove(path.c_str());
    return false;
  }
  return true;
}

}  // namespace kelto
