#include "support/channel_mask.h"

#include <array>
#include <cstddef>

namespace kelto {
namespace {

// The speaker that best stands in for each one, in the order of their bits.
constexpr std::array<uint32_t, kSpeakerCount> kFallbacks = {
    kSpeakerFrontLeftOfCentre,   // front left
    kSpeakerFrontRightOfCentre,  // front right
    kSpeakerFrontLeft,           // front centre
    kSpeakerLfe,                 // LFE
    kSpeakerSideLeft,            // back left
    kSpeakerSideRight,           // back right
    kSpeakerSideLeft,            // front left of centre
    kSpeakerSideRight,           // front right of centre
    kSpeakerSideLeft,            // back centre
    kSpeakerFrontLeftOfCentre,   // side left
    kSpeakerFrontRightOfCentre,  // side right
    kSpeakerBackCentre,          // top centre
    kSpeakerFrontLeftOfCentre,   // top front left
    kSpeakerFrontCentre,         // top front centre
    kSpeakerFrontRightOfCentre,  // top front right
    kSpeakerBackLeft,            // top back left
    kSpeakerBackCentre,          // top back centre
    kSpeakerBackRight,           // top back right
};

uint32_t Fallback(uint32_t speaker) {
  if (speaker == 0) return kFallbacks[0];
  const size_t bit = std::countr_zero(speaker);
  return bit < kFallbacks.size() ? kFallbacks[bit] : 0;
}

// The speaker of `free` that takes `speaker`'s channel, 0 when there is none.
uint32_t NearestFreeSpeaker(uint32_t speaker, uint32_t free) {
  if (const uint32_t twin = SurroundTwin(speaker); twin & free) return twin;
  const uint32_t first = Fallback(speaker);
  if (first & free) return first;
  const uint32_t second = Fallback(first);
  if (second & free) return second;
  return LowestSpeaker(free);  // 0 when nothing is free
}

}  // namespace

uint32_t DefaultChannelMask(uint32_t channels) {
  static constexpr std::array<uint32_t, 9> kMasks = {
      0,          kSpeakerFrontLeft,        kLayoutStereo, kLayout3_0, kLayoutQuad, kLayout5_0,
      kLayout5_1, kLayout5_0 | kCentrePair, kLayout7_1Wide};
  if (channels < kMasks.size()) return kMasks[channels];
  return channels < 32 ? (1u << channels) - 1 : ~0u;
}

uint32_t RemapChannelMask(uint32_t mask, uint32_t allowed) {
  uint32_t result = mask;
  for (uint32_t misplaced = mask & ~allowed; misplaced != 0; misplaced &= misplaced - 1) {
    const uint32_t speaker = LowestSpeaker(misplaced);
    const uint32_t free = allowed & ~result & (speaker == kSpeakerLfe ? ~0u : ~kSpeakerLfe);
    result = (result & ~speaker) | NearestFreeSpeaker(speaker, free);
  }
  return result;
}

}  // namespace kelto
