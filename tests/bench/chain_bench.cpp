// The filter's decoder chain alone over a file in memory, with no COM, pins or graph. Built for
// Windows it is the peer of the module in a graph: the same compiler, runtime and Wine, in the
// same run.
//
//   chain_bench FILE [ROUNDS [OUTPUT.pcm]]
//
// FILE is an elementary .thd .mlp .ac3 .ec3 .dts or .mp2 stream, cut into the chunks that the
// decode command's source makes of it. Prints the best time of ROUNDS (default 3) whole decodes,
// each with a new chain as a graph run has. OUTPUT.pcm takes the PCM of an untimed first decode, so
// that it can be held against the data of the graph's WAV file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "tests/bench/chain_run.h"

namespace {

using namespace kelto;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultRounds = 3;

// What the decode command asks of the filter: the source's own layout, not the system's speakers.
FilterSettings DecodeCommandSettings() {
  FilterSettings settings;
  settings.OutputSetting = kOutput7_1;
  settings.UseSystemOutputSettings = false;
  return settings;
}

struct Outcome {
  double seconds = 0;
  double audioSeconds = 0;
  bool decoded = false;
};

Outcome DecodeOnce(const std::vector<std::vector<uint8_t>>& chunks, const InputFormat& input,
                   std::vector<uint8_t>* keep) {
  const auto start = Clock::now();
  const ChainOutcome run = RunChain(chunks, input, DecodeCommandSettings(), keep);
  Outcome outcome;
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (run.frameBytes && run.sampleRate) {
    outcome.audioSeconds = double(run.bytes) / run.frameBytes / run.sampleRate;
  }
  outcome.decoded = run.bytes > 0;
  return outcome;
}

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: chain_bench FILE [ROUNDS [OUTPUT.pcm]]\n");
    return 2;
  }
  const std::optional<InputFormat> input = InputFormatOfFile(argv[1]);
  if (!input) {
    std::fprintf(stderr, "unknown kind of file: %s\n", argv[1]);
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultRounds;
  const std::vector<std::vector<uint8_t>> chunks = ReadChunks(argv[1]);

  // The first decode warms up, and gives the PCM when it is asked for.
  std::vector<uint8_t> pcm;
  const Outcome first = DecodeOnce(chunks, *input, argc > 3 ? &pcm : nullptr);
  if (!first.decoded) {
    std::fprintf(stderr, "no audio from %s\n", argv[1]);
    return 1;
  }
  if (argc > 3 && !WriteFile(argv[3], pcm)) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  double best = 1e9;
  for (int round = 0; round < rounds; ++round) {
    best = std::min(best, DecodeOnce(chunks, *input, nullptr).seconds);
  }
  std::printf("chain %.4f s for %.2f s of audio, %.1fx real time\n", best, first.audioSeconds,
              first.audioSeconds / best);
  return 0;
}
