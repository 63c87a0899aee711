/*
 * Turns sample widths known only at run time into the matching template instances: a kernel for a
 * pair of widths, or the loops that move a block between output bytes and accumulators. A caller
 * clears or loads the accumulators, lets kernels add into them and then stores them. The same
 * output width must be used throughout, since it decides the accumulator type behind the untyped
 * pointers.
 */
#include "postproc/mixer/mix_kernel.h"

#include <array>

#include "postproc/mixer/mix_kernel_family.h"

namespace kelto {
namespace {

using KernelCreator = std::unique_ptr<MixSingleChannelSample> (*)(uint32_t, uint32_t);

// Each creator makes the one pair of widths that it names.
template <int InBits, int OutBits>
std::unique_ptr<MixSingleChannelSample> CreateKernel(uint32_t in, uint32_t out) {
  if (in != InBits || out != OutBits) return nullptr;
  return std::make_unique<MixKernel<InBits, OutBits>>();
}

template <int InBits>
constexpr std::array<KernelCreator, 5> kCreatorsFrom = {
    CreateKernel<InBits, 8>, CreateKernel<InBits, 16>, CreateKernel<InBits, 20>,
    CreateKernel<InBits, 24>, CreateKernel<InBits, 32>};

constexpr std::array<std::array<KernelCreator, 5>, 5> kCreators = {
    kCreatorsFrom<8>, kCreatorsFrom<16>, kCreatorsFrom<20>, kCreatorsFrom<24>, kCreatorsFrom<32>};

// A trailing part of a sample is skipped; `to` needs room for one accumulator per whole sample.
template <int Bits>
void LoadAll(ConstBytes samples, void* to) {
  using C = SampleContainer<Bits>;
  auto* acc = static_cast<typename C::Acc*>(to);
  const size_t count = samples.size() / C::kBytes;
  for (size_t i = 0; i < count; ++i) acc[i] = C::Load(samples.data() + i * C::kBytes);
}

template <int Bits>
void StoreAll(const void* from, Bytes samples) {
  using C = SampleContainer<Bits>;
  const auto* acc = static_cast<const typename C::Acc*>(from);
  const size_t count = samples.size() / C::kBytes;
  for (size_t i = 0; i < count; ++i) C::Store(samples.data() + i * C::kBytes, acc[i]);
}

}  // namespace

std::unique_ptr<MixSingleChannelSample> CreateMixKernel(uint32_t input_bits, uint32_t output_bits) {
  // At most one creator accepts a pair, so the table's order changes only the number of tries: for
  // 16 bits in and 24 out, eight creators decline and the ninth matches.
  for (const auto& row : kCreators) {
    for (KernelCreator create : row) {
      if (auto kernel = create(input_bits, output_bits)) return kernel;
    }
  }
  return nullptr;
}

size_t MixAccumulatorBytes(uint32_t bits) {
  return bits == 32 ? sizeof(SampleContainer<32>::Acc) : sizeof(SampleContainer<16>::Acc);
}

void LoadMixedSamples(uint32_t bits, ConstBytes samples, void* acc) {
  switch (bits) {
    case 8:
      return LoadAll<8>(samples, acc);
    case 16:
      return LoadAll<16>(samples, acc);
    case 20:
    case 24:
      return LoadAll<24>(samples, acc);
    case 32:
      return LoadAll<32>(samples, acc);
    default:
      return;
  }
}

void StoreMixedSamples(uint32_t bits, const void* acc, Bytes samples) {
  switch (bits) {
    case 8:
      return StoreAll<8>(acc, samples);
    case 16:
      return StoreAll<16>(acc, samples);
    case 20:
    case 24:
      return StoreAll<24>(acc, samples);
    case 32:
      return StoreAll<32>(acc, samples);
    // An unknown width leaves `samples` as it was, so a caller that reuses a buffer has to fill it
    // itself.
    default:
      return;
  }
}

}  // namespace kelto
