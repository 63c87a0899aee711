// How the decode command lays out what it received in WAV files: one file for each run of one
// format, in order, and a run too long for one file goes on in the next.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/wav_file.h"
#include "tools/wav_sink.h"

namespace kelto {

struct WavPiece {
  std::wstring path;
  FormatRun run;  // the type, and which of the bytes received the file holds
};

// The n-th file of an output: the first is `path` itself, a later one has "-n" before the
// extension of the file name ("film.wav", "film-2.wav", ...).
std::wstring NumberedPath(const std::wstring& path, size_t number);

// The files for `runs`, named after `path`; a run beyond `limit` bytes is cut at whole blocks.
std::vector<WavPiece> PlanWavFiles(const std::wstring& path, const std::vector<FormatRun>& runs,
                                   uint64_t limit = kWavDataLimit);

}  // namespace kelto
