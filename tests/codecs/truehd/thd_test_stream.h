// Writes small TrueHD access units bit by bit, so that a test can state exactly what a stream
// asks for: a major sync, one substream with its parity and CRC, and whatever the substream holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelto::testing {

class BitWriter {
 public:
  void Put(uint64_t value, unsigned bits);  // the low `bits` of value, most significant first
  void PutSigned(int64_t value, unsigned bits) { Put(static_cast<uint64_t>(value), bits); }
  void Bit(bool value) { Put(value, 1); }
  void AlignTo16();
  size_t Bits() const { return bits_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

struct TestRestartHeader {
  uint16_t sync = 0x31EB;
  uint8_t minChannel = 0, maxChannel = 1, maxMatrixChannel = 1, noiseShift = 0;
  uint32_t noiseSeed = 0;
  int8_t maxOutputShift = 0;
  uint8_t maxHuffLsbs = 24, peakBits = 24;
  uint8_t losslessCheck = 0;
  std::array<uint8_t, 8> channelAssign = {0, 1, 2, 3, 4, 5, 6, 7};
};

// The restart header with its checksum, right after the bit that announces it.
void WriteRestartHeader(BitWriter& w, const TestRestartHeader& header);

// Decoding parameters of a block that follows a restart header: a block size, then for each
// channel of min..max its codebook 0 with `lsbs` bits and no filters.
void WritePlainParameters(BitWriter& w, uint32_t block_size, int channels, uint8_t lsbs);

// A residual of codebook 0 with `lsbs` bits.
void WritePlainResidual(BitWriter& w, int32_t residual, uint8_t lsbs);

struct TestMajorSync {
  uint32_t formatInfo = 0;       // rate code 0: 48 kHz, 40 samples an access unit
  uint8_t substreamInfo = 0x14;  // a two-channel stream in substream 0
  bool controlEnabled[3] = {};
  int8_t drcStartupGain = 0;
  uint8_t dialogueNorm[3] = {};
  uint16_t signature = 0xB752;
  // An MLP major sync instead: 48 kHz, 24 bits, channel assignment 0 (six channels).
  bool mlp = false;
  bool extraChannelMeaning = false;  // 16 bits of it, n = 0
};

// An access unit with a major sync and `substream` (whole 16-bit words) as its one substream, which
// gets its parity byte and CRC.
std::vector<uint8_t> MakeTrueHdAU(const BitWriter& substream, const TestMajorSync& sync = {});

// The same without a major sync.
std::vector<uint8_t> MakeTrueHdAUWithoutSync(const BitWriter& substream);

// A two-channel access unit of 40 samples in one block whose residuals are `rows` (one pair each),
// written with `lsbs` bits: the simplest stream there is.
std::vector<uint8_t> MakeStereoAU(const std::vector<std::array<int32_t, 2>>& rows,
                                  const TestRestartHeader& header = {}, uint8_t lsbs = 24);

}  // namespace kelto::testing
