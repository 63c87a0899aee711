/*
 * Builds access units from the inside out. A caller fills a BitWriter with a restart header, block
 * parameters and residuals, in that order, and pads it to whole 16-bit words. Assemble then adds
 * the parity and CRC bytes, builds the major sync if one is wanted, and writes the length header
 * last, because its word count and check nibble depend on the finished sizes.
 */
#include "tests/codecs/truehd/thd_test_stream.h"

#include "codecs/truehd/thd_crc.h"
#include "support/bytes.h"

namespace kelto::testing {

void BitWriter::Put(uint64_t value, unsigned bits) {
  for (unsigned i = bits; i-- > 0;) {
    // A new byte starts at zero, so unwritten low bits read as 0: Put(5, 3) on an empty writer
    // leaves 0xA0.
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (value >> i & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
    ++bits_;
  }
}

void BitWriter::AlignTo16() {
  while (bits_ % 16) Bit(false);
}

void WriteRestartHeader(BitWriter& w, const TestRestartHeader& h) {
  // The header need not start on a byte boundary (MakeStereoAU puts it at bit 2), so its checksum
  // runs over a range of bits.
  const size_t first = w.Bits();
  w.Put(h.sync, 14);
  w.Put(0, 16);  // output timing
  w.Put(h.minChannel, 4);
  w.Put(h.maxChannel, 4);
  w.Put(h.maxMatrixChannel, 4);
  w.Put(h.noiseShift, 4);
  w.Put(h.noiseSeed, 23);
  w.PutSigned(h.maxOutputShift, 4);
  w.Put(h.maxHuffLsbs, 5);
  w.Put(h.peakBits, 5);
  w.Put(h.peakBits, 5);
  w.Bit(false);  // no block checks
  w.Put(h.losslessCheck, 8);
  w.Put(0, 16);
  // maxMatrixChannel is inclusive and may exceed the eight entries of channelAssign; channels past
  // them are written as 0.
  for (int ch = 0; ch <= h.maxMatrixChannel; ++ch) w.Put(ch < 8 ? h.channelAssign[ch] : 0, 6);
  w.Put(kThdCrc1D.Bits(0, w.Bytes(), first, w.Bits()), 8);
}

void WritePlainParameters(BitWriter& w, uint32_t block_size, int channels, uint8_t lsbs) {
  w.Bit(false);  // the parameter flags stay
  w.Bit(true);
  // Nine bits hold block sizes up to 511.
  w.Put(block_size, 9);
  w.Bit(false);  // matrices
  w.Bit(false);  // output shifts
  w.Bit(false);  // quantisation steps
  for (int ch = 0; ch < channels; ++ch) {
    w.Bit(true);
    w.Bit(false);  // FIR
    w.Bit(false);  // IIR
    w.Bit(false);  // offset
    w.Put(0, 2);   // codebook 0
    w.Put(lsbs, 5);
  }
}

void WritePlainResidual(BitWriter& w, int32_t residual, uint8_t lsbs) {
  if (lsbs == 0) return;
  // Adding half the range makes the value unsigned: with 8 bits, -3 is stored as 125. Zero bits
  // returned above, as the shift count would be -1.
  w.Put(static_cast<uint64_t>(residual + (int64_t{1} << (lsbs - 1))), lsbs);
}

namespace {

// XORs the four nibbles of the low 16 bits: 0x2084 gives 0xE.
uint32_t Fold(uint32_t word) { return (word ^ word >> 4 ^ word >> 8 ^ word >> 12) & 0xF; }

std::vector<uint8_t> Assemble(const BitWriter& substream, const TestMajorSync* sync) {
  std::vector<uint8_t> body = substream.Bytes();
  uint8_t parity = 0xA9;
  for (uint8_t byte : body) parity ^= byte;
  // Both check bytes cover the substream alone, so they are computed before either is appended.
  const uint8_t crc = kThdCrc63.Bytes(kThdCrcPrefix, body);
  body.push_back(parity);
  body.push_back(crc);

  BitWriter major;
  if (sync) {
    major.Put(sync->mlp ? 0xF8726FBB : 0xF8726FBA, 32);
    major.Put(sync->formatInfo, 32);
    major.Put(sync->signature, 16);
    major.Put(0, 16);  // flags
    major.Put(0, 16);
    major.Put(0, 1);   // fixed rate
    major.Put(0, 15);  // peak data rate
    major.Put(1, 4);   // one substream
    major.Put(0, 4);
    major.Put(sync->substreamInfo, 8);
    if (sync->mlp) {
      major.Put(10, 5);  // the rate field of 48 kHz
      major.Put(24, 5);  // bits per sample
      major.Put(0, 6 + 3 + 10 + 3 + 16 + 1 + 6 + 4);
      major.Put(0, 5);  // channel assignment
      major.Put(ThdCrc16(major.Bytes()), 16);
    }
  }
  // Either form of the sync takes 26 bytes before its CRC, which keeps the unit in whole words;
  // the extra channel meaning adds one word more.
  if (sync && !sync->mlp) {
    major.Put(0, 6);
    for (bool enabled : sync->controlEnabled) major.Bit(enabled);
    major.Bit(false);
    major.PutSigned(sync->drcStartupGain, 7);
    major.Put(sync->dialogueNorm[0], 6);
    major.Put(0, 6);
    major.Put(sync->dialogueNorm[1], 5);
    major.Put(0, 6 + 5);
    major.Put(sync->dialogueNorm[2], 5);
    major.Put(0, 6 + 6 + 1);
    major.Bit(sync->extraChannelMeaning);
    if (sync->extraChannelMeaning) major.Put(0, 16);
    major.Put(ThdCrc16(major.Bytes()), 16);
  }
  // The count is in 16-bit words and includes the parity and CRC bytes.
  const uint32_t directory = 0x2000 | static_cast<uint32_t>(body.size() / 2);  // CRC present
  const size_t total = 4 + major.Bytes().size() + 2 + body.size();
  const auto words = static_cast<uint32_t>(total / 2);
  const uint32_t timing = 0;
  // Makes the nibbles of header and directory XOR to 0xF. Forty stereo rows at 24 bits give 149
  // words (0x095) and directory 0x2084, so 0xF ^ 0xC ^ 0 ^ 0xE = 0xD and the unit starts 0xD0
  // 0x95.
  const uint32_t nibble = 0xF ^ Fold(words) ^ Fold(timing) ^ Fold(directory);
  std::vector<uint8_t> au;
  au.reserve(total);
  for (uint32_t byte : {nibble << 4 | words >> 8, words & 0xFF, timing >> 8, timing & 0xFF}) {
    au.push_back(static_cast<uint8_t>(byte));
  }
  for (uint8_t byte : major.Bytes()) au.push_back(byte);
  au.push_back(static_cast<uint8_t>(directory >> 8));
  au.push_back(static_cast<uint8_t>(directory));
  for (uint8_t byte : body) au.push_back(byte);
  return au;
}

}  // namespace

std::vector<uint8_t> MakeTrueHdAU(const BitWriter& substream, const TestMajorSync& sync) {
  return Assemble(substream, &sync);
}

std::vector<uint8_t> MakeTrueHdAUWithoutSync(const BitWriter& substream) {
  return Assemble(substream, nullptr);
}

std::vector<uint8_t> MakeStereoAU(const std::vector<std::array<int32_t, 2>>& rows,
                                  const TestRestartHeader& header, uint8_t lsbs) {
  BitWriter w;
  w.Bit(true);  // parameters
  w.Bit(true);  // restart header
  WriteRestartHeader(w, header);
  WritePlainParameters(w, static_cast<uint32_t>(rows.size()), 2, lsbs);
  for (const auto& row : rows) {
    WritePlainResidual(w, row[0], lsbs);
    WritePlainResidual(w, row[1], lsbs);
  }
  w.Bit(true);  // last block
  // Assemble halves the byte count, so an odd byte would be lost from the lengths.
  w.AlignTo16();
  return MakeTrueHdAU(w);
}

}  // namespace kelto::testing
