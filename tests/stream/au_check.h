// Checks that every assembler's tests share: framing does not depend on how a stream is cut into
// packets, and input that is never recognised does not pile up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "stream/au_base_assembler.h"
#include "support/audio_format.h"
#include "support/bytes.h"

namespace kelto::testing {

// What an access unit carried, copied out of it.
struct CollectedAU {
  std::vector<uint8_t> bytes;
  int64_t start;
  int64_t duration;
  bool timeValid;
  bool discontinuity;
  bool mediaTypeChanged;
  AudioFormatRecord format;

  bool operator==(const CollectedAU&) const = default;
};

std::string Describe(const CollectedAU& au);

using AssemblerFactory = std::function<std::unique_ptr<AUBaseAssembler>()>;

// The time stamp of the packet that begins at an offset into the stream, or none.
using PacketStamps = std::function<std::optional<int64_t>(size_t offset)>;

// Delivers `stream` in packets whose sizes cycle through `packet_sizes` (one packet when it is
// empty), each stamped as `stamps` has it (without them, the first with time 0), and takes every
// AU after each packet; then ends the stream and takes the rest. With `release_packets` the
// assembler lets go of each packet's memory before the next one comes, as the filter has it do.
std::vector<CollectedAU> CollectAUs(AUBaseAssembler& assembler, ConstBytes stream,
                                    std::span<const size_t> packet_sizes,
                                    bool release_packets = false, const PacketStamps& stamps = {});

// Byte by byte, in small and odd sizes, in 2048-byte packets, in seeded random sizes and whole:
// every cut gives the AUs that the whole stream gives. A failure names the cut and the first AU
// that differs. With `stamps`, every packet of every cut is stamped by them, and they are to be
// the times that the AUs have anyway.
void ExpectSameAUsHoweverCut(const AssemblerFactory& make, ConstBytes stream,
                             const PacketStamps& stamps = {});

struct GarbageLimits {
  size_t totalBytes = size_t{24} << 20;  // fed of each kind of garbage
  size_t packetBytes = 2048;
  size_t maxHeldBytes = size_t{2} << 20;
};

// Feeds noise, then frames laid so that no header agrees with the one after it, then the first
// bytes of those frames strewn through noise. `frames` are whole frames, each of a format unlike
// the next one's (in a cycle); with none only noise is fed. Whatever the assembler makes of it,
// it holds less than `maxHeldBytes` at every point, and its work (bytes gathered and verdicts
// asked) grows in proportion to the input.
void ExpectBoundedOnGarbage(const AssemblerFactory& make,
                            std::span<const std::vector<uint8_t>> frames = {},
                            const GarbageLimits& limits = {});

// A header that can never be complete (`impossible`: a length of 0, or shorter than the header)
// stands between the frames `before` and `after`, each of one format and `after` opening where the
// format's search may find it. The scan passes it by at once: while the stream goes on the
// assembler holds no more than `max_held` bytes, and every frame after it comes out as it went in.
void ExpectImpossibleHeaderPassed(const AssemblerFactory& make,
                                  std::span<const std::vector<uint8_t>> before,
                                  ConstBytes impossible,
                                  std::span<const std::vector<uint8_t>> after, size_t max_held);

}  // namespace kelto::testing
