// Any bytes as a settings stream and as a saved graph's record: nothing is read out of bounds, a
// decoded stream holds only what its version's layout names, and a record decodes to values the
// filter can use and encodes back to the same values.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"
#include "DirectShow/KeltoHDAudioDecoder/settings_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelto;
  const DecodedSettingsStream stream = DecodeSettingsStream(ConstBytes(data, size));
  if (size >= kSettingsVersionBytes) {
    uint16_t version;
    std::memcpy(&version, data, sizeof version);
    if (stream.values.size() > SettingsStreamLayout(version).size()) std::abort();
  }

  if (size >= kPersistedRecordBytes) {
    const PersistedSettings current;
    const PersistedSettings read =
        DecodePersistedRecord(std::span<const uint8_t, kPersistedRecordBytes>(data, 44), current);
    if (!std::isfinite(read.DolbyAudioGain) || read.OutputSetting >= kOutputSettingCount) {
      std::abort();
    }
    if (!(DecodePersistedRecord(EncodePersistedRecord(read), current) == read)) std::abort();
  }
  return 0;
}
