/*
 * Turns the residual codebooks, written as strings of bits, into lookup tables at compile time,
 * and holds the noise values and channel orders as constants. MakeTable spreads each code over
 * every byte value that begins with it, so the block reader finds a code and its length with one
 * lookup on the next eight bits. ThdCodebook returns a reference to a finished table, and nothing
 * here changes at run time.
 */
#include "codecs/truehd/thd_tables.h"

#include <string_view>

namespace kelto {
namespace {

// The string's length is the code's length, so leading zeros count.
struct Code {
  std::string_view bits;
  int8_t value;
};

// Codes of each codebook, most significant bit first. Every codebook has the same escape ladder
// of zeros for its negative extremes and 01 followed by zeros for its positive ones.
constexpr Code kCodebook1[] = {
    {"000000001", -9}, {"00000001", -8}, {"0000001", -7},  {"000001", -6},  {"00001", -5},
    {"0001", -4},      {"001", -3},      {"010000001", 8}, {"01000001", 7}, {"0100001", 6},
    {"010001", 5},     {"01001", 4},     {"0101", 3},      {"011", 2},      {"100", -2},
    {"101", -1},       {"110", 0},       {"111", 1}};
constexpr Code kCodebook2[] = {
    {"000000001", -8}, {"00000001", -7}, {"0000001", -6}, {"000001", -5},
    {"00001", -4},     {"0001", -3},     {"001", -2},     {"010000001", 7},
    {"01000001", 6},   {"0100001", 5},   {"010001", 4},   {"01001", 3},
    {"0101", 2},       {"011", 1},       {"10", -1},      {"11", 0}};
// The values run evenly from -7 to 7, and ReadBlockData treats this codebook as centred.
constexpr Code kCodebook3[] = {
    {"000000001", -7}, {"00000001", -6}, {"0000001", -5},  {"000001", -4},  {"00001", -3},
    {"0001", -2},      {"001", -1},      {"010000001", 7}, {"01000001", 6}, {"0100001", 5},
    {"010001", 4},     {"01001", 3},     {"0101", 2},      {"011", 1},      {"1", 0}};

// A code shorter than eight bits fills a run of entries: "0101" has prefix 5 and four free bits,
// so it takes entries 80 to 95. The codes of each codebook together fill all 256 entries, leaving
// none with length zero.
template <size_t N>
constexpr ThdHuffmanTable MakeTable(const Code (&codes)[N]) {
  ThdHuffmanTable table{};
  for (const Code& code : codes) {
    unsigned prefix = 0;
    // Nine-bit codes are cut to eight here and fill one entry each, 0 and 64, but keep their full
    // length of 9.
    const size_t known = code.bits.size() < 8 ? code.bits.size() : 8;
    for (size_t i = 0; i < known; ++i) prefix = prefix << 1 | (code.bits[i] == '1');
    const unsigned free_bits = static_cast<unsigned>(8 - known);
    for (unsigned tail = 0; tail < (1u << free_bits); ++tail) {
      table[prefix << free_bits | tail] = {code.value, static_cast<uint8_t>(code.bits.size())};
    }
  }
  return table;
}

constexpr ThdHuffmanTable kTables[3] = {MakeTable(kCodebook1), MakeTable(kCodebook2),
                                        MakeTable(kCodebook3)};

}  // namespace

// Takes 1 to 3 only; ReadBlockData tests for codebook 0 before calling.
const ThdHuffmanTable& ThdCodebook(int codebook) { return kTables[codebook - 1]; }

const std::array<int8_t, 256> kThdNoiseTable = {
    30,  51,  22, 54, 3,   7,   -4,  38,  14,  55, 46,  81, 22,  58, -3,  2,   52, 31,  -7, 51,
    15,  44,  74, 30, 85,  -17, 10,  33,  18,  80, 28,  62, 10,  32, 23,  69,  72, 26,  35, 17,
    73,  60,  8,  56, 2,   6,   -2,  -5,  51,  4,  11,  50, 66,  76, 21,  44,  33, 47,  1,  26,
    64,  48,  57, 40, 38,  16,  -10, -28, 92,  22, -18, 29, -10, 5,  -13, 49,  19, 24,  70, 34,
    61,  48,  30, 14, -6,  25,  58,  33,  42,  60, 67,  17, 54,  17, 22,  30,  67, 44,  -9, 50,
    -11, 43,  40, 32, 59,  82,  13,  49,  -14, 55, 60,  36, 48,  49, 31,  47,  15, 12,  4,  65,
    1,   23,  29, 39, 45,  -2,  84,  69,  0,   72, 37,  57, 27,  41, -15, -16, 35, 31,  14, 61,
    24,  0,   27, 24, 16,  41,  55,  34,  53,  9,  56,  12, 25,  29, 53,  5,   20, -20, -8, 20,
    13,  28,  -3, 78, 38,  16,  11,  62,  46,  29, 21,  24, 46,  65, 43,  -23, 89, 18,  74, 21,
    38,  -12, 19, 12, -19, 8,   15,  33,  4,   57, 9,   -8, 36,  35, 26,  28,  7,  83,  63, 79,
    75,  11,  3,  87, 37,  47,  34,  40,  39,  19, 20,  42, 27,  34, 39,  77,  13, 42,  59, 64,
    45,  -1,  32, 37, 45,  -5,  53,  -6,  7,   36, 50,  23, 6,   32, 9,   -21, 18, 71,  27, 52,
    -25, 31,  35, 42, -1,  68,  63,  52,  26,  43, 66,  37, 41,  25, 40,  70};

// The first index is the arrangement less 18, the second the channel assignment: in arrangement
// 20, assignment 2 goes to output channel 4.
const std::array<std::array<int, 6>, 3> kThdMlpOutputRemap = {{
    {0, 1, 3, 4, 2, -1},
    {0, 1, 3, 4, 2, -1},
    {0, 1, 4, 5, 2, 3},
}};

}  // namespace kelto
