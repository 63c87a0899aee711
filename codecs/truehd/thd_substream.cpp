// The syntax of one substream: its blocks, each with an optional restart header and decoding
// parameters, then the coded residuals of every channel.
#include <algorithm>
#include <cstdlib>

#include "codecs/truehd/thd_context.h"
#include "codecs/truehd/thd_crc.h"
#include "codecs/truehd/thd_tables.h"

namespace kelto {
namespace {

constexpr uint32_t kMinBlockSize = 8;
constexpr uint32_t kMaxBlockSize = 160;
constexpr uint8_t kMaxHuffLsbs = 24;
constexpr uint8_t kMaxPeakBits = 28;
constexpr uint8_t kMlpMaxMatrixChannel = 5;
constexpr uint32_t kNoiseChannels = 2;  // of the MLP form, above the coded channels
// A filter shift of 8 to 15 keeps the left shift in ReadCoefficients between 0 and 14, so it never
// turns negative.
constexpr int kMinFilterShift = 8;
constexpr uint32_t kMaxCoeffWidth = 16;

// Bits of the parameter flags: which groups a block may carry.
enum ParamFlag : uint8_t {
  kParamFlags = 0x01,
  kParamHuffOffset = 0x02,
  kParamIir = 0x04,
  kParamFir = 0x08,
  kParamQuantStep = 0x10,
  kParamOutputShift = 0x20,
  kParamMatrix = 0x40,
  kParamBlockSize = 0x80,
};

bool MlpForm(const ThdRestartHeader& header) { return header.restartSync == kThdRestartSyncMlp; }

// This is a property of the whole stream, while MlpForm asks about one substream: a TrueHD stream
// may hold substreams with the MLP restart sync.
bool TrueHdStream(const ThdCoreContext& context) { return context.sync.trueHd; }

// A 64-bit sum of the filter's products equals the double-precision one when no partial sum can
// pass 2^61: every product is a multiple of 2^8 and each state is below 2^31 in magnitude.
void UpdateExactness(ThdFilter& filter) {
  int64_t total = 0;
  for (int32_t c : filter.firCoeff) total += std::abs(int64_t{c});
  for (int32_t c : filter.iirCoeff) total += std::abs(int64_t{c});
  // Sums below 2^30 times states below 2^31 stay under 2^61. The bound is strict, so two
  // coefficients of 2^29 already fail it.
  filter.exactInInteger = total < (int64_t{1} << 30);
}

// Works on the channel range in substream.restart, so the new header must be stored there first.
// Filter coefficients and states of the substream's own channels are cleared together.
void SetDefaults(ThdSubstream& substream) {
  const ThdRestartHeader& header = substream.restart;
  for (int ch = header.minChannel; ch <= header.maxChannel; ++ch) {
    substream.filters[ch] = {};
    substream.huffman[ch] = {};
  }
  substream.outputShift.fill(0);
  substream.quantStep.fill(0);
  // With all flags set, a block may carry every parameter group until a block sends flags of its
  // own.
  substream.paramFlags = 0xFF;
  substream.blockSize = kMinBlockSize;
  substream.matrixCount = 0;
  substream.bypassMatrixCount = 0;
}

uint32_t CheckRestartFields(const ThdCoreContext& context, const ThdRestartHeader& h,
                            uint8_t peak_copy) {
  // The peak bits are sent twice in the header and both copies must agree.
  bool good = peak_copy == h.peakBits;
  if (!TrueHdStream(context)) {
    good = good && h.restartSync == kThdRestartSyncMlp && h.minChannel <= h.maxMatrixChannel &&
           h.maxChannel == h.maxMatrixChannel && h.maxMatrixChannel <= kMlpMaxMatrixChannel;
  } else {
    good = good &&
           (h.restartSync == kThdRestartSyncMlp || h.restartSync == kThdRestartSyncTrueHd) &&
           h.maxChannel - h.minChannel + 1 <= kThdChannelSlots &&
           h.maxMatrixChannel < kThdChannelSlots;
  }
  // The MLP form's matrices read two noise channels above the coded ones.
  if (MlpForm(h) && h.maxMatrixChannel + kNoiseChannels >= kThdChannelSlots) good = false;
  return good ? 0 : uint32_t{kThdBadRestartHeader};
}

// Fields go into a local header that is copied to the substream only after the range checks and
// the checksum, so a rejected header leaves the substream's earlier one in force.
uint32_t ReadRestartHeader(ThdCoreContext& context, ThdSubstream& substream, int s,
                           ThdBitReader& reader, ConstBytes au, const ThdSubstreamRole& role) {
  const size_t first_bit = reader.Position();
  ThdRestartHeader h;
  h.restartSync = static_cast<uint16_t>(reader.Read(14));
  h.outputTiming = static_cast<uint16_t>(reader.Read(16));
  h.minChannel = static_cast<uint8_t>(reader.Read(4));
  h.maxChannel = static_cast<uint8_t>(reader.Read(4));
  h.maxMatrixChannel = static_cast<uint8_t>(reader.Read(4));
  h.noiseShift = static_cast<uint8_t>(reader.Read(4));
  h.noiseSeed = reader.Read(23);
  h.maxOutputShift = static_cast<int8_t>(reader.ReadSigned(4));
  h.maxHuffLsbs = static_cast<uint8_t>(reader.Read(5));
  h.peakBits = static_cast<uint8_t>(reader.Read(5));
  const auto peak_copy = static_cast<uint8_t>(reader.Read(5));
  h.dataCheckPresent = reader.ReadBit();
  h.losslessCheck = static_cast<uint8_t>(reader.Read(8));
  h.word = static_cast<uint16_t>(reader.Read(16));
  if (const uint32_t bad = CheckRestartFields(context, h, peak_copy)) return bad;
  // The loop includes maxMatrixChannel itself. CheckRestartFields must run first, since it keeps
  // that index below kThdChannelSlots.
  for (int ch = 0; ch <= h.maxMatrixChannel; ++ch) {
    h.channelAssign[ch] = static_cast<uint8_t>(reader.Read(6));
    if (h.channelAssign[ch] > h.maxMatrixChannel) return kThdBadRestartHeader;
  }
  if (h.maxHuffLsbs > kMaxHuffLsbs || h.peakBits > kMaxPeakBits) return kThdBadRestartHeader;
  // Computed before the stored byte is read, because Position() marks the end of the covered bits,
  // which begin at the restart sync.
  const uint8_t checksum = kThdCrc1D.Bits(0, au, first_bit, reader.Position());
  // The read stands on the left of the test so that the byte is consumed even when kThdCheckWords
  // is off; otherwise the decoding parameters would be read eight bits too early.
  if (reader.Read(8) != checksum && kThdCheckWords) return kThdBadRestartHeader;

  // The substream's channels follow those of the substreams decoded before it, and must stay
  // within the decode buffer's slots, the MLP form's noise channels included.
  const uint32_t base = context.channelBase;
  // Guards the unsigned subtraction below: with base 0, a range of 6 to 5 would wrap around.
  if (h.maxChannel + base < h.minChannel) return kThdBadRestartHeader;
  // Example: header channels 0 to 5 after a substream that took two channels have base 2, so they
  // become 2 to 7 and the next base is 8.
  const uint32_t max_channel = h.maxChannel - h.minChannel + base;
  const uint32_t top = max_channel + (MlpForm(h) ? kNoiseChannels : 0);
  if (top >= kThdChannelSlots) return kThdBadRestartHeader;
  h.maxChannel = static_cast<uint8_t>(max_channel);
  h.minChannel = static_cast<uint8_t>(base);
  context.channelBase = max_channel + 1;

  // The check for the samples since the previous restart header has to run while the substream
  // still holds that header and its accumulator, as both are replaced below. A first header has
  // nothing to check. A mismatch does not stop the new header from being installed; its result is
  // handed up to DecodeBlock.
  uint32_t result = 0;
  if (role.writesOutput && substream.restart.seen)
    result = ThdLosslessCheck(context, s, h.losslessCheck);
  h.seen = true;
  substream.restart = h;
  substream.losslessAccumulator = 0;
  SetDefaults(substream);
  return result;
}

// A failure sets the matrix count to zero, so a partly read set is not left marked as usable.
uint32_t ReadMatrices(ThdSubstream& substream, ThdBitReader& reader) {
  const ThdRestartHeader& h = substream.restart;
  const uint32_t count = reader.Read(4);
  if (count > kThdMaxMatrices) {
    substream.matrixCount = 0;
    return kThdBadMatrix;
  }
  substream.matrixCount = static_cast<uint8_t>(count);
  substream.bypassMatrixCount = 0;
  // This is the last input index, not a count: with maxMatrixChannel 5, the MLP form reads
  // coefficients 0 to 7 and the other form 0 to 5.
  const int inputs = h.maxMatrixChannel + (MlpForm(h) ? kNoiseChannels : 0);
  for (uint32_t m = 0; m < count; ++m) {
    ThdMatrix& matrix = substream.matrices[m];
    matrix.outChannel = static_cast<uint8_t>(reader.Read(4));
    const uint32_t width = reader.Read(4) + 2;
    matrix.lsbBypass = reader.ReadBit();
    matrix.coeff.fill(0);
    if (matrix.outChannel > h.maxMatrixChannel || width > kMaxCoeffWidth) {
      substream.matrixCount = 0;
      return kThdBadMatrix;
    }
    for (int c = 0; c <= inputs; ++c) {
      if (reader.ReadBit()) {
        // Brings coefficients of every width to one scale: 1 at width 2 is shifted by 14 and
        // equals 16384 at width 16. The shift is done unsigned because the value may be negative.
        matrix.coeff[c] = static_cast<int32_t>(static_cast<uint32_t>(reader.ReadSigned(width))
                                               << (kMaxCoeffWidth - width));
      }
    }
    // The MLP form has no such field in the stream, so reading it there would misplace everything
    // after it.
    matrix.noiseShift = MlpForm(h) ? 0 : static_cast<uint8_t>(reader.Read(4));
    // ReadBlockData takes this many bypass bits at the start of each row.
    substream.bypassMatrixCount += matrix.lsbBypass;
  }
  return 0;
}

// Coefficients are scaled so that every filter's sum has 23 fractional bits.
uint32_t ReadCoefficients(ThdBitReader& reader, int32_t* coeff, uint32_t order) {
  const int shift = static_cast<int>(reader.Read(4));
  const uint32_t width = reader.Read(5);
  const int coeff_shift = static_cast<int>(reader.Read(3));
  // These limits keep a coefficient within 2^29 in magnitude: at most 16 signed bits, shifted by
  // no more than 14.
  if (shift < kMinFilterShift || width < 1 || width > kMaxCoeffWidth) return kThdBadFilter;
  for (uint32_t k = 0; k < order; ++k) {
    // Leaves 15 fractional bits whatever the shift sent. With shift 10 and coeff_shift 0, a
    // coefficient of 1.0 is sent as 1024 and becomes 1024 << 5 = 32768.
    coeff[k] = static_cast<int32_t>(static_cast<uint32_t>(reader.ReadSigned(width))
                                    << (coeff_shift + 15 - shift));
  }
  return 0;
}

uint32_t ReadFir(ThdFilter& filter, ThdBitReader& reader) {
  const uint32_t order = reader.Read(4);
  if (order > kThdMaxFirOrder) return kThdBadFilter;
  filter.firOrder = static_cast<uint8_t>(order);
  // Coefficients past the new order must be zero, since UpdateExactness sums the whole array.
  filter.firCoeff.fill(0);
  if (order == 0) return 0;
  if (const uint32_t bad = ReadCoefficients(reader, filter.firCoeff.data(), order)) return bad;
  return reader.ReadBit() ? uint32_t{kThdBadFilter} : 0;  // a FIR filter has no state to send
}

uint32_t ReadIir(ThdFilter& filter, ThdBitReader& reader, uint32_t block_start) {
  const uint32_t order = reader.Read(4);
  if (order > kThdMaxIirOrder) return kThdBadFilter;
  filter.iirOrder = static_cast<uint8_t>(order);
  filter.iirCoeff.fill(0);
  // An order of zero ends the group: neither coefficients nor the state bit follow.
  if (order == 0) return 0;
  if (const uint32_t bad = ReadCoefficients(reader, filter.iirCoeff.data(), order)) return bad;
  if (reader.ReadBit()) {
    const uint32_t width = reader.Read(4);
    const uint32_t shift = reader.Read(4);
    for (uint32_t k = 0; k < order; ++k) {
      const auto value = static_cast<uint32_t>(reader.ReadSigned(width));
      // The states form a ring of four indexed by row, with the newest first in the stream. At
      // block_start 0 the unsigned subtraction wraps, and the mask gives slots 3, 2, 1, 0, the
      // same as at row 8.
      filter.iirState[(block_start - 1 - k) & 3] = static_cast<int32_t>(value << (shift + 8));
    }
  }
  return 0;
}

// A group that is not sent keeps its values from earlier blocks, but the codebook and LSB count
// are always read.
uint32_t ReadChannelParameters(ThdSubstream& substream, ThdBitReader& reader, int ch,
                               uint32_t block_start) {
  const uint8_t flags = substream.paramFlags;
  ThdFilter& filter = substream.filters[ch];
  uint32_t result = 0;
  // The flag is tested before the bit is read, because a group that the flags rule out has no
  // presence bit in the stream.
  if ((flags & kParamFir) && reader.ReadBit()) result = ReadFir(filter, reader);
  if (!result && (flags & kParamIir) && reader.ReadBit())
    result = ReadIir(filter, reader, block_start);
  // Done before the error return, so the exactness mark matches the coefficients even when reading
  // them stopped halfway.
  UpdateExactness(filter);
  if (result) return result;
  ThdHuffman& huffman = substream.huffman[ch];
  if ((flags & kParamHuffOffset) && reader.ReadBit()) huffman.offset = reader.ReadSigned(15);
  huffman.codebook = static_cast<uint8_t>(reader.Read(2));
  huffman.lsbs = static_cast<uint8_t>(reader.Read(5));
  // The restart header's limit is itself at most 24, which is what lets ReadBlockData count on
  // residuals of no more than 33 bits.
  return huffman.lsbs > substream.restart.maxHuffLsbs ? uint32_t{kThdBadHuffLsbs} : 0;
}

uint32_t ReadDecodingParameters(ThdSubstream& substream, ThdBitReader& reader,
                                uint32_t block_start) {
  const ThdRestartHeader& h = substream.restart;
  // New flags already govern the rest of this block's parameters, and they stay until other flags
  // or a restart header replace them.
  if ((substream.paramFlags & kParamFlags) && reader.ReadBit()) {
    substream.paramFlags = static_cast<uint8_t>(reader.Read(8));
  }
  const uint8_t flags = substream.paramFlags;
  if ((flags & kParamBlockSize) && reader.ReadBit()) {
    substream.blockSize = reader.Read(9);
    if (substream.blockSize < kMinBlockSize || substream.blockSize > kMaxBlockSize) {
      return kThdBadBlockSize;
    }
  }
  if ((flags & kParamMatrix) && reader.ReadBit()) {
    if (const uint32_t bad = ReadMatrices(substream, reader)) return bad;
  }
  if ((flags & kParamOutputShift) && reader.ReadBit()) {
    int largest = -7;
    for (int ch = 0; ch <= h.maxMatrixChannel; ++ch) {
      substream.outputShift[ch] = static_cast<int8_t>(reader.ReadSigned(4));
      largest = std::max<int>(largest, substream.outputShift[ch]);
    }
    if (largest > h.maxOutputShift) return kThdBadOutputShift;
  }
  if ((flags & kParamQuantStep) && reader.ReadBit()) {
    // Steps are sent from channel 0, unlike the per-channel parameters below, which start at
    // minChannel. For channels 2 to 5 six steps are read, and ReadBlockData uses the last four.
    for (int ch = 0; ch <= h.maxChannel; ++ch) {
      substream.quantStep[ch] = static_cast<uint8_t>(reader.Read(4));
    }
  }
  for (int ch = h.minChannel; ch <= h.maxChannel; ++ch) {
    if (reader.ReadBit()) {
      if (const uint32_t bad = ReadChannelParameters(substream, reader, ch, block_start))
        return bad;
    }
  }
  return 0;
}

// The residuals of one block. A channel whose quantisation step exceeds its coded bits cannot be
// decoded and fails the block.
uint32_t ReadBlockData(ThdCoreContext& context, ThdSubstream& substream, ThdBitReader& reader,
                       uint32_t block_start) {
  const ThdRestartHeader& h = substream.restart;
  struct ChannelCoding {
    const ThdHuffmanTable* table;
    uint32_t lsbs;
    uint32_t bias;   // added to each residual: the offset, less half the range of a centred code
    uint32_t shift;  // up into place at once, for a filter that predicts nothing
  };
  // Left uncleared: only the substream's own channels are set and read, and clearing all of it
  // cost a block more than setting them.
  std::array<ChannelCoding, kThdChannelSlots> coding;
  for (int ch = h.minChannel; ch <= h.maxChannel; ++ch) {
    const ThdHuffman& huffman = substream.huffman[ch];
    // Signed, so that a step larger than the LSB count shows as negative instead of wrapping.
    const int lsbs = int{huffman.lsbs} - substream.quantStep[ch];
    if (lsbs < 0) return kThdBadHuffLsbs;
    // With codebook 0, 4 LSBs and offset 0, the bias is -8, and raw values 0 to 15 become -8 to 7.
    const bool centred = huffman.codebook == 0 || huffman.codebook == 3;
    const uint32_t shift =
        ThdFilterHasNoTaps(substream.filters[ch]) ? substream.quantStep[ch] + kThdSampleShift : 0;
    coding[ch] = {
        huffman.codebook ? &ThdCodebook(huffman.codebook) : nullptr, static_cast<uint32_t>(lsbs),
        static_cast<uint32_t>(huffman.offset) - (centred && lsbs > 0 ? 1u << (lsbs - 1) : 0u),
        shift};
  }
  const uint32_t bypass_bits = substream.bypassMatrixCount;
  // The bits ahead stay in a register and are reloaded only when fewer than a residual's longest
  // code and LSBs remain, so that one residual waits on the one before only through a shift.
  constexpr unsigned kLongestResidual = 9 + 24;
  size_t position = reader.Position();
  uint64_t ahead = reader.AheadAt(position);
  // The bits of the first byte that lie before the position are already spent: at position 13 five
  // are gone and 59 remain. A reload thus gives at least 57 bits, enough for any residual.
  unsigned valid = 64 - (position & 7);
  auto take = [&](unsigned bits) {
    ahead <<= bits;
    valid -= bits;
    position += bits;
  };
  auto refill = [&] {
    if (valid < kLongestResidual) {
      ahead = reader.AheadAt(position);
      valid = 64 - (position & 7);
    }
  };
  // Read once: the stores below might reach the header's bytes, as far as the compiler can tell.
  const int first = h.minChannel, last = h.maxChannel;
  const uint32_t rows = substream.blockSize;
  for (uint32_t i = 0; i < rows; ++i) {
    refill();
    // The bypass bits stay at the top of the byte, the first one in bit 7. For three of them the
    // mask is ~0x1F, which clears the five residual bits below.
    context.bypass[i] =
        bypass_bits ? static_cast<uint8_t>((ahead >> 56) & ~(0xFFu >> bypass_bits)) : 0;
    take(bypass_bits);
    int32_t* row = context.samples[block_start + i];
    for (int ch = first; ch <= last; ++ch) {
      const ChannelCoding& c = coding[ch];
      if (!c.table && c.lsbs == 0) {  // a channel that codes nothing is its offset
        row[ch] = static_cast<int32_t>(c.bias << c.shift);
        continue;
      }
      refill();
      uint32_t code_bits = 0;
      uint32_t value = 0;
      if (c.table) {
        // The top eight bits select the entry even for a nine-bit code; its length of 9 makes
        // take() skip the last bit as well.
        const ThdHuffmanEntry entry = (*c.table)[ahead >> 56];
        code_bits = entry.length;
        value = static_cast<uint32_t>(int32_t{entry.value});
      }
      // The test for zero avoids a shift by 64, which is undefined.
      const uint32_t lsbs =
          c.lsbs ? static_cast<uint32_t>((ahead << code_bits) >> (64 - c.lsbs)) : 0;
      take(code_bits + c.lsbs);
      // Unsigned arithmetic lets negative codes wrap to the right result: code -2 with 3 LSBs
      // holding 5 and no bias gives -16 + 5 = -11.
      row[ch] = static_cast<int32_t>(((value << c.lsbs) + lsbs + c.bias) << c.shift);
    }
  }
  // The loop moved only its local position; without this the length check in DecodeBlock would see
  // the start of the residuals.
  reader.SetPosition(position);
  return 0;
}

// Parses one block completely, then filters it and, for the substream that writes output, applies
// noise and matrices. Non-fatal results of a restart header are kept and returned with those of
// the output.
uint32_t DecodeBlock(ThdCoreContext& context, ThdSubstream& substream, int s, ThdBitReader& reader,
                     ConstBytes au, const ThdSubstreamRole& role, uint32_t block_start,
                     bool first_block, bool& last_block) {
  const bool verify = kThdCheckWords && (context.mode & kThdVerifyChecksums) != 0;
  bool parameters = false;
  uint8_t checksum = 0;
  uint32_t result = 0;
  if (reader.ReadBit()) {
    parameters = true;
    if (reader.ReadBit()) {
      result = ReadRestartHeader(context, substream, s, reader, au, role);
      if (result & kThdFatalErrors) return result;
    }
    // The block checksum covers the decoding parameters only; a restart header before them has its
    // own.
    const size_t check_start = reader.Position();
    if (const uint32_t bad = ReadDecodingParameters(substream, reader, block_start)) return bad;
    if (substream.restart.dataCheckPresent && verify) {
      checksum = kThdCrc1D.Bits(kThdCrcPrefix, au, check_start, reader.Position());
    }
  }
  size_t expected_end = 0;
  if (substream.restart.dataCheckPresent) {
    const uint32_t length = reader.Read(16);
    // The length counts bits from the end of its own field to the end of the residuals: 200 read
    // up to bit 1016 puts the end at 1216.
    expected_end = reader.Position() + length;
  }
  if (!substream.restart.seen) return kThdNoRestartHeader;
  // The rows of every block together make the access unit, and no more.
  if (block_start + substream.blockSize > context.samplesPerAU) return kThdBadBlockSize;
  if (const uint32_t bad = ReadBlockData(context, substream, reader, block_start)) return bad;
  if (substream.restart.dataCheckPresent) {
    if (reader.Position() != expected_end) return kThdBlockLength;
    // The byte is consumed whether or not it is verified. A block without parameters has computed
    // no checksum, so nothing is compared for it.
    const uint32_t stored = reader.Read(8);
    if (verify && parameters && stored != checksum) return kThdBlockChecksum;
  }
  last_block = reader.ReadBit();

  // Runs for substreams without output too, since their channels share the sample buffer with the
  // substreams decoded after them.
  ThdApplyFilters(substream, context.samples, block_start);
  if (role.writesOutput) {
    // The MLP form needs fresh noise in every block, the other form only once per access unit, at
    // its first block.
    if (MlpForm(substream.restart) || first_block) {
      ThdGenerateNoise(context, substream, block_start, first_block);
    }
    ThdApplyMatrices(context, substream, block_start);
    result |= ThdWriteOutput(context, substream, block_start, first_block, role);
  }
  return result;
}

}  // namespace

// Decodes blocks until one is marked as last. Fatal errors end the access unit for this substream
// at once, while other results are gathered and decoding goes on.
uint32_t ThdDecodeSubstream(ThdCoreContext& context, ThdBitReader& reader, ConstBytes au, int s,
                            const ThdSubstreamRole& role) {
  ThdSubstream& substream = context.substreams[s];
  // A context made without DRC never applies it, so its gains need not be followed.
  if (role.writesOutput && !(context.mode & kThdNoDrc))
    ThdDrcComputeGains(context, substream, role);
  uint32_t result = 0;
  uint32_t block_start = 0;
  for (bool first_block = true;; first_block = false) {
    bool last_block = false;
    result |=
        DecodeBlock(context, substream, s, reader, au, role, block_start, first_block, last_block);
    if (result & kThdFatalErrors) return result;
    // Added after decoding, as the block's own parameters may have changed its size.
    block_start += substream.blockSize;
    if (last_block) break;
  }
  // Rounds up to a 16-bit boundary: bit 1001 moves to 1008, and 1008 stays.
  reader.SetPosition((reader.Position() + 15) & ~size_t{15});
  return result;
}

}  // namespace kelto
