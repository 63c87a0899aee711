// Any bytes as a DVD pack and as a run of PES packets: every payload found lies inside the sample,
// and the packets' payloads come in order without overlapping.
#include <cstdint>
#include <cstdlib>

#include "DirectShow/KeltoHDAudioDecoder/input_unpacking.h"

namespace {

bool Inside(kelto::ConstBytes part, kelto::ConstBytes whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte says how much substream header follows the PES header.
  const uint32_t header = data[0] % 16;
  const kelto::ConstBytes sample(data + 1, size - 1);

  if (!Inside(kelto::UnpackDvdPack(sample, header), sample)) std::abort();
  const uint8_t* last_end = sample.data();
  for (const kelto::ConstBytes payload : kelto::SplitPesPackets(sample, header)) {
    if (payload.empty() || !Inside(payload, sample) || payload.data() < last_end) std::abort();
    last_end = payload.data() + payload.size();
  }
  return 0;
}
