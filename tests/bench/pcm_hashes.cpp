// One line for the PCM that the filter's decoder chain makes of a stream under the given settings:
// a hash of its bytes, their count and what was asked. Lines taken before and after a change to
// the decoders show in one comparison whether any output sample moved.
//
//   pcm_hashes FILE [Setting=value ...]
//
// FILE is as chain_bench takes it. The settings are the filter's own, by name; those not given
// keep the values before the registry is read.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/bench/chain_run.h"

namespace {

using namespace kelto;

struct NumberSetting {
  std::string_view name;
  uint32_t FilterSettings::*field;
};
constexpr NumberSetting kNumberSettings[] = {
    {"OutputSetting", &FilterSettings::OutputSetting},
    {"HeadphoneMode", &FilterSettings::HeadphoneMode},
    {"SPDIFMode", &FilterSettings::SPDIFMode},
    {"CompressionMode", &FilterSettings::CompressionMode},
    {"VCDChannel", &FilterSettings::VCDChannel},
    {"CurrentRoom", &FilterSettings::CurrentRoom},
    {"DVS", &FilterSettings::DVS},
    {"AC3OuputOptions", &FilterSettings::AC3OuputOptions},
    {"MPEGOuputOptions", &FilterSettings::MPEGOuputOptions},
    {"DTSOuputOptions", &FilterSettings::DTSOuputOptions},
    {"TrueHDOutputOptions", &FilterSettings::TrueHDOutputOptions},
};

struct FlagSetting {
  std::string_view name;
  bool FilterSettings::*field;
};
constexpr FlagSetting kFlagSettings[] = {
    {"Convt24to16", &FilterSettings::Convt24to16},
    {"UprateTo48K", &FilterSettings::UprateTo48K},
    {"LFEType", &FilterSettings::LFEType},
    {"LFEMixType", &FilterSettings::LFEMixType},
    {"UseSystemOutputSettings", &FilterSettings::UseSystemOutputSettings},
    {"DDEX", &FilterSettings::DDEX},
    {"DPL2", &FilterSettings::DPL2},
    {"DTSES", &FilterSettings::DTSES},
};

// Sets one Name=value; false for a name it does not know or a value that is no number.
bool ApplySetting(std::string_view argument, FilterSettings& settings) {
  const size_t equals = argument.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view name = argument.substr(0, equals);
  const std::string text(argument.substr(equals + 1));
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') return false;
  if (name == "DolbyAudioGain") {
    settings.DolbyAudioGain = value;
    return true;
  }
  for (const NumberSetting& known : kNumberSettings) {
    if (known.name != name) continue;
    settings.*known.field = static_cast<uint32_t>(value);
    return true;
  }
  for (const FlagSetting& known : kFlagSettings) {
    if (known.name != name) continue;
    settings.*known.field = value != 0;
    return true;
  }
  return false;
}

// FNV-1a, 64 bits.
uint64_t HashOf(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  return hash;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pcm_hashes FILE [Setting=value ...]\n");
    return 2;
  }
  const std::optional<InputFormat> input = InputFormatOfFile(argv[1]);
  if (!input) {
    std::fprintf(stderr, "unknown kind of file: %s\n", argv[1]);
    return 2;
  }
  FilterSettings settings;
  std::string asked;
  for (int k = 2; k < argc; ++k) {
    if (!ApplySetting(argv[k], settings)) {
      std::fprintf(stderr, "'%s' is no setting of the filter: write Name=number\n", argv[k]);
      return 2;
    }
    asked += std::string(" ") + argv[k];
  }
  std::vector<uint8_t> pcm;
  const ChainOutcome outcome = RunChain(ReadChunks(argv[1]), *input, settings, &pcm);
  std::printf("%016llx %10llu %s%s\n", static_cast<unsigned long long>(HashOf(pcm)),
              static_cast<unsigned long long>(outcome.bytes), argv[1], asked.c_str());
  return 0;
}
