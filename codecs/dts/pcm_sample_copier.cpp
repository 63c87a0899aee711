#include "codecs/dts/pcm_sample_copier.h"

#include "support/channel_mask.h"

namespace kelto {
namespace {

template <int Width>
PCM_SampleCopier* Make(CopierArena& arena, CopierKind kind, const uint8_t* plane) {
  if (!plane) kind = CopierKind::kNull;
  switch (kind) {
    case CopierKind::kNull:
      return arena.Make<SampleCopier<Width, CopierKind::kNull>>(plane);
    case CopierKind::kMono:
      return arena.Make<SampleCopier<Width, CopierKind::kMono>>(plane);
    case CopierKind::kEven:
      return arena.Make<SampleCopier<Width, CopierKind::kEven>>(plane);
    case CopierKind::kOdd:
      return arena.Make<SampleCopier<Width, CopierKind::kOdd>>(plane);
    case CopierKind::kBoth:
      return arena.Make<SampleCopier<Width, CopierKind::kBoth>>(plane);
  }
  return nullptr;
}

// One copier for a speaker of the mask, or for it and its partner when both are wanted (the
// partner then leaves `rest`).
struct Choice {
  int plane;  // -1: silence
  CopierKind kind;
};

// The library always fills its planes with whole pairs, so a speaker whose partner is not wanted
// still takes its own place in the pair. A back centre beside a back pair is the seventh channel,
// first of the fourth plane; alone it stands where the back left would.
Choice ChooseCopier(uint32_t speaker, uint32_t mask, uint32_t& rest) {
  auto first = [&](int plane, uint32_t partner) {
    if (rest & partner) {
      rest &= ~partner;
      return Choice{plane, CopierKind::kBoth};
    }
    return Choice{plane, CopierKind::kEven};
  };
  switch (speaker) {
    case kSpeakerFrontLeft:
      return first(0, kSpeakerFrontRight);
    case kSpeakerFrontRight:
      return {0, CopierKind::kOdd};
    case kSpeakerFrontCentre:
      return first(1, kSpeakerLfe);
    case kSpeakerLfe:
      return {1, CopierKind::kOdd};
    case kSpeakerBackLeft:
      return first(2, kSpeakerBackRight);
    case kSpeakerBackRight:
      return {2, CopierKind::kOdd};
    case kSpeakerBackCentre:
      return {(mask & kSpeakerBackLeft) ? 3 : 2, CopierKind::kEven};
    case kSpeakerSideLeft:
      return first(3, kSpeakerSideRight);
    case kSpeakerSideRight:
      return {3, CopierKind::kOdd};
    default:
      return {-1, CopierKind::kNull};
  }
}

constexpr uint32_t kLastTopSpeaker = kSpeakerTopBackRight;

template <int Width>
size_t Copy(const PairPlanes& planes, uint32_t mask, uint32_t frames, uint8_t* out,
            size_t capacity) {
  CopierArena arena;
  PCM_SampleCopier* first = nullptr;
  PCM_SampleCopier* last = nullptr;
  uint32_t channels = 0;
  for (uint32_t rest = mask; rest != 0;) {
    const uint32_t speaker = LowestSpeaker(rest);
    rest &= ~speaker;
    if (speaker > kLastTopSpeaker) break;
    const Choice choice = ChooseCopier(speaker, mask, rest);
    PCM_SampleCopier* copier =
        Make<Width>(arena, choice.kind, choice.plane < 0 ? nullptr : planes[choice.plane]);
    if (!copier) break;
    channels += choice.kind == CopierKind::kBoth ? 2 : 1;
    if (last) last->Link(copier);
    (first ? last : first) = copier;
    last = copier;
  }
  if (!first) return 0;
  const size_t bytes = size_t{frames} * channels * Width;
  // The whole block, a channel at a time, where it fits; else frame by frame until it is full.
  if (bytes <= capacity) {
    first->CopyFrames(out, size_t{channels} * Width, frames);
    first->~PCM_SampleCopier();
    return bytes;
  }
  CopyContext context{out, out, static_cast<int32_t>(capacity)};
  for (uint32_t i = 0; i < frames && context.remaining > 0; ++i) first->CopySample(context);
  first->~PCM_SampleCopier();
  return static_cast<size_t>(context.destination - context.start);
}

}  // namespace

size_t CopyThroughChain(const PairPlanes& planes, uint32_t mask, uint32_t bits, uint32_t frames,
                        uint8_t* out, size_t capacity) {
  switch (bits) {
    case 16:
      return Copy<2>(planes, mask, frames, out, capacity);
    case 20:
    case 24:
      return Copy<3>(planes, mask, frames, out, capacity);
    default:
      return 0;
  }
}

}  // namespace kelto
