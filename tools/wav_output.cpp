/*
 * Plans which WAV file holds which part of the received bytes, without writing anything.
 * PlanWavFiles cuts each format run to size and numbers the pieces across all runs through
 * NumberedPath.
 */
#include "tools/wav_output.h"

#include <algorithm>

namespace kelto {

std::wstring NumberedPath(const std::wstring& path, size_t number) {
  if (number <= 1) return path;
  const size_t name = path.find_last_of(L"\\/");
  const size_t dot = path.find_last_of(L'.');
  // A dot in a folder name does not count: "out.d/film" becomes "out.d/film-2".
  const bool has_extension =
      dot != std::wstring::npos && (name == std::wstring::npos || dot > name);
  const size_t at = has_extension ? dot : path.size();
  return path.substr(0, at) + L"-" + std::to_wstring(number) + path.substr(at);
}

std::vector<WavPiece> PlanWavFiles(const std::wstring& path, const std::vector<FormatRun>& runs,
                                   uint64_t limit) {
  std::vector<WavPiece> pieces;
  for (const FormatRun& run : runs) {
    const auto wave = ReadWaveFormat(run.type, 16);
    const uint64_t block = wave && wave->nBlockAlign ? wave->nBlockAlign : 1;
    // With blocks of 6 bytes a limit of 1000 becomes 996. At least one block is taken, or a tiny
    // limit would stall the loop.
    const uint64_t most = std::max(block, limit / block * block);
    for (uint64_t done = 0; done < run.bytes;) {
      const uint64_t bytes = std::min(most, run.bytes - done);
      pieces.push_back(
          {NumberedPath(path, pieces.size() + 1), {run.type, run.offset + done, bytes}});
      done += bytes;
    }
  }
  return pieces;
}

}  // namespace kelto
