#include "tests/stream/lpcm_writer.h"

#include <random>

namespace kelto::testing {
namespace {

// The sample at the stream's width.
int32_t AtWidth(int32_t sample24, uint32_t bits) { return sample24 >> (24 - bits); }

void PutBigEndian(std::vector<uint8_t>& out, int32_t value, uint32_t bytes) {
  for (uint32_t i = bytes; i-- > 0;) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutLittleEndian(std::vector<uint8_t>& out, int32_t value, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Two frames: the top 16 bits of their samples, then the low 4 bits (two a byte) or 8 bits.
void PutDvdGroup(std::vector<uint8_t>& out, const int32_t* samples, uint32_t count, uint32_t bits) {
  for (uint32_t i = 0; i < count; ++i) PutBigEndian(out, samples[i] >> 8, 2);
  if (bits == 24) {
    for (uint32_t i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(samples[i]));
    return;
  }
  for (uint32_t i = 0; i < count; i += 2) {
    const auto high = static_cast<uint8_t>((samples[i] >> 4) & 0xF);
    const auto low = static_cast<uint8_t>((samples[i + 1] >> 4) & 0xF);
    out.push_back(static_cast<uint8_t>(high << 4 | low));
  }
}

uint32_t ContainerBytes(uint32_t bits) { return (bits + 7) / 8; }

}  // namespace

LpcmSignal LpcmSignal::Make(uint32_t channels, uint32_t sample_rate, uint32_t bits,
                            uint32_t frames) {
  LpcmSignal signal{channels, sample_rate, bits, {}};
  std::mt19937 random(channels * 1000 + bits);
  std::uniform_int_distribution<int32_t> value(-(1 << 23), (1 << 23) - 1);
  signal.samples.resize(size_t{frames} * channels);
  for (int32_t& s : signal.samples) s = value(random) & ~((1 << (24 - bits)) - 1);
  return signal;
}

std::vector<uint8_t> WriteLpcm(const LpcmSignal& signal, LpcmStream kind) {
  std::vector<uint8_t> out;
  const bool grouped = kind == LpcmStream::kDvd && signal.bits > 16;
  if (grouped) {
    const uint32_t group = 2 * signal.channels;
    for (size_t at = 0; at + group <= signal.samples.size(); at += group) {
      PutDvdGroup(out, &signal.samples[at], group, signal.bits);
    }
    return out;
  }
  const uint32_t bytes = ContainerBytes(signal.bits);
  for (const int32_t s : signal.samples) {
    // Blu-ray keeps 20 bits in the top of a 3-byte container.
    const int32_t value =
        kind == LpcmStream::kBluRay ? AtWidth(s, bytes * 8) : AtWidth(s, signal.bits);
    if (kind == LpcmStream::kPlain) {
      PutLittleEndian(out, value, bytes);
    } else {
      PutBigEndian(out, value, bytes);
    }
  }
  return out;
}

std::vector<uint8_t> ExpectedPcm(const LpcmSignal& signal, LpcmStream kind) {
  std::vector<uint8_t> out;
  const bool sixteen = signal.bits <= 16 || (kind == LpcmStream::kDvd && signal.bits <= 20);
  const uint32_t bytes = sixteen ? 2 : ContainerBytes(signal.bits);
  const bool grouped = kind == LpcmStream::kDvd && signal.bits > 16;
  const size_t whole = grouped ? signal.samples.size() / (2 * signal.channels) * 2 * signal.channels
                               : signal.samples.size();
  for (size_t i = 0; i < whole; ++i)
    PutLittleEndian(out, AtWidth(signal.samples[i], bytes * 8), bytes);
  return out;
}

}  // namespace kelto::testing
