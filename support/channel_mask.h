// Channel masks: the speaker bits of the extensible wave format. Channels are interleaved in the
// order of their bits.
#pragma once

#include <bit>
#include <cstdint>

namespace kelto {

inline constexpr uint32_t kSpeakerFrontLeft = 0x1;
inline constexpr uint32_t kSpeakerFrontRight = 0x2;
inline constexpr uint32_t kSpeakerFrontCentre = 0x4;
inline constexpr uint32_t kSpeakerLfe = 0x8;
inline constexpr uint32_t kSpeakerBackLeft = 0x10;
inline constexpr uint32_t kSpeakerBackRight = 0x20;
inline constexpr uint32_t kSpeakerFrontLeftOfCentre = 0x40;
inline constexpr uint32_t kSpeakerFrontRightOfCentre = 0x80;
inline constexpr uint32_t kSpeakerBackCentre = 0x100;
inline constexpr uint32_t kSpeakerSideLeft = 0x200;
inline constexpr uint32_t kSpeakerSideRight = 0x400;
inline constexpr uint32_t kSpeakerTopCentre = 0x800;
inline constexpr uint32_t kSpeakerTopFrontLeft = 0x1000;
inline constexpr uint32_t kSpeakerTopFrontCentre = 0x2000;
inline constexpr uint32_t kSpeakerTopFrontRight = 0x4000;
inline constexpr uint32_t kSpeakerTopBackLeft = 0x8000;
inline constexpr uint32_t kSpeakerTopBackCentre = 0x10000;
inline constexpr uint32_t kSpeakerTopBackRight = 0x20000;
inline constexpr uint32_t kSpeakerCount = 18;

inline constexpr uint32_t kFrontPair = kSpeakerFrontLeft | kSpeakerFrontRight;
inline constexpr uint32_t kBackPair = kSpeakerBackLeft | kSpeakerBackRight;
inline constexpr uint32_t kSidePair = kSpeakerSideLeft | kSpeakerSideRight;
inline constexpr uint32_t kCentrePair = kSpeakerFrontLeftOfCentre | kSpeakerFrontRightOfCentre;

inline constexpr uint32_t kLayoutMono = kSpeakerFrontCentre;
inline constexpr uint32_t kLayoutStereo = kFrontPair;
inline constexpr uint32_t kLayout3_0 = kFrontPair | kSpeakerFrontCentre;
inline constexpr uint32_t kLayout3_1 = kLayout3_0 | kSpeakerBackCentre;  // three front, one back
inline constexpr uint32_t kLayoutQuad = kFrontPair | kBackPair;
inline constexpr uint32_t kLayout5_0 = kLayout3_0 | kBackPair;
inline constexpr uint32_t kLayout5_1 = kLayout5_0 | kSpeakerLfe;
inline constexpr uint32_t kLayout6_1 = kLayout5_1 | kSpeakerBackCentre;
inline constexpr uint32_t kLayout7_1 = kLayout5_1 | kSidePair;
inline constexpr uint32_t kLayout7_1Wide = kLayout5_1 | kCentrePair;

constexpr uint32_t ChannelMaskBitCount(uint32_t mask) { return std::popcount(mask); }

// The mask's lowest speaker, 0 for an empty mask.
constexpr uint32_t LowestSpeaker(uint32_t mask) { return mask & (0 - mask); }

// Where `speaker` stands in an interleaved frame of `mask`.
constexpr uint32_t ChannelIndex(uint32_t mask, uint32_t speaker) {
  return ChannelMaskBitCount(mask & (speaker - 1));
}

// The speaker of the other surround pair on the same side: back left for side left and side left
// for back left, and so on the right; 0 for every other speaker. A stream that codes surrounds
// without telling back from side may play them from either pair.
constexpr uint32_t SurroundTwin(uint32_t speaker) {
  switch (speaker) {
    case kSpeakerBackLeft:
      return kSpeakerSideLeft;
    case kSpeakerBackRight:
      return kSpeakerSideRight;
    case kSpeakerSideLeft:
      return kSpeakerBackLeft;
    case kSpeakerSideRight:
      return kSpeakerBackRight;
    default:
      return 0;
  }
}

// The layout assumed for a channel count; above 8 channels, the lowest speakers.
uint32_t DefaultChannelMask(uint32_t channels);

// Moves every speaker outside `allowed` to a free allowed one, as near as may be: for a surround
// its twin of the other pair, then its fallback, that one's fallback, or else the lowest free
// speaker. A speaker that finds no free place is
// dropped, so the result lies within `allowed`. Only the LFE channel may take the LFE speaker: a
// full-range channel there would be cut to low frequencies by every receiver.
uint32_t RemapChannelMask(uint32_t mask, uint32_t allowed);

}  // namespace kelto
