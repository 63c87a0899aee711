/*
 * Runs assemblers over whole streams and judges what comes out. MakePacket wraps a slice, the
 * assembler takes it, and Drain copies each AU into a CollectedAU, so lists can be compared after
 * packets and assemblers are gone. One check sets a whole-stream run against runs over the lists
 * from Cuts, another feeds garbage while watching held bytes, copies and scans, and a third puts
 * an impossible header between good frames.
 */
#include "tests/stream/au_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "stream/buffer_container.h"
#include "stream/counted_ptr.h"
#include "stream/streaming_buffer.h"

namespace kelto::testing {

std::string Describe(const CollectedAU& au) {
  std::ostringstream out;
  out << au.bytes.size() << " bytes, start " << au.start << (au.timeValid ? "" : " (not valid)")
      << ", duration " << au.duration << (au.discontinuity ? ", discontinuity" : "")
      << (au.mediaTypeChanged ? ", new media type" : "") << ", format " << au.format.channels
      << "ch " << au.format.sampleRate << " Hz " << au.format.bitsPerSample << " bits, "
      << au.format.samplesPerBlock << " a block, mask 0x" << std::hex << au.format.channelMask;
  return out.str();
}

namespace {

CollectedAU Collect(const AUBase& au) {
  const ConstBytes data = au.GetData();
  return {.bytes = {data.begin(), data.end()},
          .start = au.start,
          .duration = au.Duration(),
          .timeValid = au.timeValid,
          .discontinuity = au.discontinuity,
          .mediaTypeChanged = au.mediaTypeChanged,
          .format = au.Format()};
}

void Drain(AUBaseAssembler& assembler, std::vector<CollectedAU>& out) {
  while (CountedPtr<AUBase> au = assembler.GetNextAU()) out.push_back(Collect(*au));
}

CountedPtr<StreamingBuffer> MakePacket(ConstBytes bytes, std::optional<int64_t> stamp) {
  StreamingProps props;
  if (stamp) props = {.start = *stamp, .timeValid = true};
  return MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(bytes), props);
}

// Keeps a bool from turning into a time: without this overload true would convert to a stamp of 1
// and false to a stamp of 0, both marked valid.
CountedPtr<StreamingBuffer> MakePacket(ConstBytes bytes, bool stamped) {
  return MakePacket(bytes, stamped ? std::optional<int64_t>(0) : std::nullopt);
}

struct Cut {
  std::string name;
  std::vector<size_t> sizes;
  bool release = false;
};

// The 2048-byte cut appears with and without release, so a fault that comes from letting go of
// packets shows apart from one that comes from the cut itself.
std::vector<Cut> Cuts(size_t stream_bytes) {
  std::vector<Cut> cuts = {
      {"1-byte packets", {1}},
      {"2-byte packets", {2}},
      {"3-, 5- and 7-byte packets", {3, 5, 7}},
      {"13- and 1-byte packets", {13, 1}},
      {"100-byte packets", {100}},
      {"2048-byte packets", {2048}},
      {"2048-byte packets, released", {2048}, true},
  };
  for (const uint32_t seed : {1u, 2u}) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> size(1, 4000);
    Cut cut{"random sizes, seed " + std::to_string(seed), {}, seed == 2};
    // emplace_back returns the size just added, so the sizes grow until they cover the stream and
    // the cycle never starts again: for 5000 bytes, draws of 3000 and 2500 are enough.
    for (size_t total = 0; total < stream_bytes;) total += cut.sizes.emplace_back(size(random));
    if (cut.release) cut.name += ", released";
    cuts.push_back(std::move(cut));
  }
  return cuts;
}

std::vector<uint8_t> Noise(size_t bytes, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> noise(bytes);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random() >> 24);
  return noise;
}

// Frames in a cycle, so that each header has a disagreeing one after it.
std::vector<uint8_t> DisagreeingFrames(std::span<const std::vector<uint8_t>> frames, size_t bytes) {
  std::vector<uint8_t> out;
  out.reserve(bytes);
  // The list of frames must not be empty, as the index is taken modulo its size;
  // ExpectBoundedOnGarbage returns early when it is.
  for (size_t i = 0; out.size() < bytes; ++i) {
    const std::vector<uint8_t>& frame = frames[i % frames.size()];
    out.insert(out.end(), frame.begin(),
               frame.begin() + std::min(frame.size(), bytes - out.size()));
  }
  return out;
}

// The start of a frame every few dozen bytes, in noise.
std::vector<uint8_t> StrewnHeaders(std::span<const std::vector<uint8_t>> frames, size_t bytes) {
  constexpr size_t kHeaderBytes = 16;
  std::vector<uint8_t> out = Noise(bytes, 7);
  std::mt19937 random(8);
  std::uniform_int_distribution<size_t> gap(1, 64);
  // The position moves twice a round: past the copied start, then over 1 to 64 bytes of noise.
  // With 16 bytes copied at 0 and a gap of 30, the next start lies at 46.
  for (size_t at = 0, i = 0; at < bytes; at += gap(random), ++i) {
    const std::vector<uint8_t>& frame = frames[i % frames.size()];
    const size_t length = std::min({kHeaderBytes, frame.size(), bytes - at});
    std::copy_n(frame.begin(), length, out.begin() + at);
    at += length;
  }
  return out;
}

void FeedGarbage(const AssemblerFactory& make, const std::string& kind, ConstBytes garbage,
                 const GarbageLimits& limits) {
  SCOPED_TRACE(kind);
  std::unique_ptr<AUBaseAssembler> assembler = make();
  size_t most_held = 0, packets = 0, aus = 0;
  for (size_t at = 0; at < garbage.size(); at += limits.packetBytes, ++packets) {
    const ConstBytes packet =
        garbage.subspan(at, std::min(limits.packetBytes, garbage.size() - at));
    ASSERT_TRUE(assembler->Deliver(MakePacket(packet, at == 0)));
    while (assembler->GetNextAU()) ++aus;
    assembler->ReleasePackets();
    // Measured once the AUs are taken and the packets released, so it shows what the assembler
    // still keeps between packets.
    most_held = std::max(most_held, assembler->GetFootprint().heldBytes);
    // An assembler that piles up input stops here and fails, instead of growing through the rest
    // of the garbage.
    if (most_held >= limits.maxHeldBytes) break;
  }
  assembler->SetProperty(AsmProp_EndOfStream, 1);
  while (assembler->GetNextAU()) ++aus;

  const AUBaseAssembler::Footprint footprint = assembler->GetFootprint();
  EXPECT_LT(most_held, limits.maxHeldBytes) << "after " << packets << " packets";
  // Each byte is gathered a bounded number of times, and each verdict moves on or waits for more.
  EXPECT_LE(footprint.copiedBytes, 4 * uint64_t{garbage.size()} + limits.maxHeldBytes);
  EXPECT_LE(footprint.scans, 2 * uint64_t{garbage.size()} + 4 * packets);
  ::testing::Test::RecordProperty(kind + " AUs", std::to_string(aus));
}

// Empty when the two lists are equal.
std::string FirstDifference(const std::vector<CollectedAU>& whole,
                            const std::vector<CollectedAU>& cut) {
  const size_t common = std::min(whole.size(), cut.size());
  for (size_t i = 0; i < common; ++i) {
    if (whole[i] == cut[i]) continue;
    std::ostringstream out;
    out << "AU " << i << " differs:\n  whole: " << Describe(whole[i])
        << "\n  cut:   " << Describe(cut[i]);
    const auto bytes = std::mismatch(whole[i].bytes.begin(), whole[i].bytes.end(),
                                     cut[i].bytes.begin(), cut[i].bytes.end());
    // Lengths may differ: if 100 and 90 bytes agree as far as they go, only one side is at its end
    // and the offset is 90. If both are at their ends, another field differs, and Describe has
    // already printed it.
    if (bytes.first != whole[i].bytes.end() || bytes.second != cut[i].bytes.end()) {
      out << "\n  bytes differ from offset " << bytes.first - whole[i].bytes.begin();
    }
    return out.str();
  }
  if (whole.size() == cut.size()) return {};
  return std::to_string(cut.size()) + " AUs, where the whole stream gives " +
         std::to_string(whole.size());
}

}  // namespace

std::vector<CollectedAU> CollectAUs(AUBaseAssembler& assembler, ConstBytes stream,
                                    std::span<const size_t> packet_sizes, bool release_packets,
                                    const PacketStamps& stamps) {
  std::vector<CollectedAU> out;
  for (size_t at = 0, i = 0; at < stream.size(); ++i) {
    const size_t wanted =
        packet_sizes.empty() ? stream.size() : packet_sizes[i % packet_sizes.size()];
    // A size of 0 is raised to 1 so that the loop moves on, and the last packet takes what is
    // left: 10 bytes cut by {3, 5, 7} give 3, 5 and 2.
    const size_t size = std::min(std::max<size_t>(wanted, 1), stream.size() - at);
    const std::optional<int64_t> stamp =
        stamps ? stamps(at) : (at == 0 ? std::optional<int64_t>(0) : std::nullopt);
    if (!assembler.Deliver(MakePacket(stream.subspan(at, size), stamp))) {
      ADD_FAILURE() << "the assembler refused the packet at byte " << at;
      return out;
    }
    at += size;
    // AUs may lie in the packet's own memory, so their bytes are copied out before the release.
    Drain(assembler, out);
    if (release_packets) assembler.ReleasePackets();
  }
  assembler.SetProperty(AsmProp_EndOfStream, 1);
  Drain(assembler, out);
  return out;
}

void ExpectSameAUsHoweverCut(const AssemblerFactory& make, ConstBytes stream,
                             const PacketStamps& stamps) {
  // The assembler is a temporary that lasts for this statement, and each cut below gets one of its
  // own, so no state passes between runs.
  const std::vector<CollectedAU> whole = CollectAUs(*make(), stream, {}, false, stamps);
  // Without this, an assembler that never gives an AU would pass, since every cut would match an
  // empty list.
  EXPECT_FALSE(whole.empty()) << "the whole stream gives no AU";
  std::string faults;
  for (const Cut& cut : Cuts(stream.size())) {
    const std::vector<CollectedAU> cut_aus =
        CollectAUs(*make(), stream, cut.sizes, cut.release, stamps);
    if (const std::string fault = FirstDifference(whole, cut_aus); !fault.empty()) {
      faults += "in " + cut.name + ", " + fault + "\n";
    }
  }
  if (!faults.empty()) ADD_FAILURE() << "the AUs depend on how the stream is cut:\n" << faults;
}

void ExpectBoundedOnGarbage(const AssemblerFactory& make,
                            std::span<const std::vector<uint8_t>> frames,
                            const GarbageLimits& limits) {
  // The noise is a temporary that lives until FeedGarbage returns, and by then the assembler whose
  // packets point into it is gone.
  FeedGarbage(make, "noise", Noise(limits.totalBytes, 1), limits);
  if (frames.empty()) return;
  FeedGarbage(make, "disagreeing frames", DisagreeingFrames(frames, limits.totalBytes), limits);
  FeedGarbage(make, "headers in noise", StrewnHeaders(frames, limits.totalBytes), limits);
}

void ExpectImpossibleHeaderPassed(const AssemblerFactory& make,
                                  std::span<const std::vector<uint8_t>> before,
                                  ConstBytes impossible,
                                  std::span<const std::vector<uint8_t>> after, size_t max_held) {
  std::vector<uint8_t> stream;
  for (const auto& frame : before) stream.insert(stream.end(), frame.begin(), frame.end());
  stream.insert(stream.end(), impossible.begin(), impossible.end());
  for (const auto& frame : after) stream.insert(stream.end(), frame.begin(), frame.end());

  const std::unique_ptr<AUBaseAssembler> assembler = make();
  std::vector<CollectedAU> aus;
  ASSERT_TRUE(assembler->Deliver(MakePacket(stream, true)));
  Drain(*assembler, aus);
  assembler->ReleasePackets();
  // Checked before the end of the stream is set, while an assembler waiting for the impossible
  // frame to complete would still be holding input.
  EXPECT_LE(assembler->GetFootprint().heldBytes, max_held) << "held while the stream goes on";
  assembler->SetProperty(AsmProp_EndOfStream, 1);
  Drain(*assembler, aus);

  std::vector<std::vector<uint8_t>> expected(before.begin(), before.end());
  expected.insert(expected.end(), after.begin(), after.end());
  // A wrong count returns here, which keeps the loop below within both lists. The impossible bytes
  // are in no expected AU, so an extra AU made from them fails too.
  ASSERT_EQ(aus.size(), expected.size());
  for (size_t i = 0; i < aus.size(); ++i) EXPECT_EQ(aus[i].bytes, expected[i]) << "AU " << i;
}

}  // namespace kelto::testing
