/*
 * Tests the packing of AC-3 and DTS frames into S/PDIF bursts, and how decoders of both families
 * cope with damaged input. Streams are cut into AUs by the real assemblers, passed to a packer
 * through DecodeThroughChain, and the bursts are checked byte by byte or read back with ffmpeg.
 * E-AC-3 needs more care, because the packer gathers blocks over several AUs and still holds data
 * after the last one; BurstsToTheEnd drains that. Tests on real streams or with ffmpeg are skipped
 * where these are not at hand.
 */
#include "codecs/spdif/spdif_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "DirectShow/KeltoHDAudioDecoder/ac3_dts_chains.h"
#include "codecs/ac3/ac3_au_assembler.h"
#include "codecs/ac3/ddplus_core.h"
#include "codecs/dts/dts_au_assembler.h"
#include "codecs/dts/dts_hd_audio_decoder.h"
#include "tests/codecs/ac3/ac3_test_frames.h"
#include "tests/codecs/dts/dts_test_frames.h"

namespace kelto {
namespace {

using namespace kelto::testing;

std::vector<uint8_t> Swapped(std::vector<uint8_t> bytes) {
  // An odd last byte has no partner and stays where it is, which the DTS test below depends on.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

// Bursts of every AU of a stream, one after another; AUs that make none add nothing.
std::vector<uint8_t> Bursts(SPDIFDecoder& packer, const std::vector<CountedPtr<AUBase>>& aus) {
  std::vector<uint8_t> all, out(16384);
  for (const auto& au : aus) {
    // Set again for each AU, because the call replaces the capacity with the length written.
    uint32_t length = static_cast<uint32_t>(out.size());
    if (!packer.DecodeThroughChain(*au, out.data(), &length)) {
      // A fatal assertion cannot be used in a function that returns a value, so the failure is
      // recorded here and the bursts made so far are returned.
      ADD_FAILURE() << "no burst";
      break;
    }
    all.insert(all.end(), out.begin(), out.begin() + length);
  }
  return all;
}

// The bursts of every AU, then those the packer still holds at the end of the stream.
std::vector<uint8_t> BurstsToTheEnd(SPDIFDecoder& packer,
                                    const std::vector<CountedPtr<AUBase>>& aus) {
  std::vector<uint8_t> all = Bursts(packer, aus), out(16384);
  // The length goes back to the full capacity before each call. HoldsRemainder is asked first, so
  // DecodeRemainder is not called on an empty packer; a failed call also ends the loop.
  for (uint32_t length = uint32_t(out.size());
       packer.HoldsRemainder() && packer.DecodeRemainder(out.data(), &length);
       length = uint32_t(out.size())) {
    all.insert(all.end(), out.begin(), out.begin() + length);
  }
  return all;
}

std::vector<CountedPtr<AUBase>> Ac3AUs(const std::vector<uint8_t>& stream) {
  AC3AUAssembler assembler(false);
  return TakeAllAUs(assembler, stream);
}

std::vector<CountedPtr<AUBase>> DtsAUs(const std::vector<uint8_t>& stream) {
  DTSAUAssembler assembler(false);
  return TakeAllAUs(assembler, stream);
}

std::vector<uint8_t> Repeat(const std::vector<uint8_t>& frame, int times) {
  std::vector<uint8_t> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

TEST(SPDIFAC3Decoder, BurstHoldsTheFrameAsLittleEndianWords) {
  std::vector<uint8_t> frame = PadTo(Ac3Header({.frmsizecod = 28}), 1536);
  // Neighbouring bytes differ by 7 in this pattern, so a pair left unswapped cannot pass for a
  // swapped one. The first 40 bytes are left as they were, header included.
  for (size_t i = 40; i < frame.size(); ++i) frame[i] = uint8_t(i * 7);
  // Input in either byte order has to give the same burst.
  for (bool swapped : {false, true}) {
    const std::vector<uint8_t> stream = Repeat(swapped ? Swapped(frame) : frame, 2);
    const auto aus = Ac3AUs(stream);
    ASSERT_EQ(aus.size(), 2u);
    SPDIFAC3Decoder packer(ReadAc3BurstFrame);
    const std::vector<uint8_t> bursts = Bursts(packer, aus);
    // An AC-3 frame holds 1536 samples, and its burst lasts as long as that many 16-bit stereo
    // samples: 1536 * 4 = 6144 bytes.
    ASSERT_EQ(bursts.size(), 2u * 6144);
    // Four little-endian words: the sync words 0xF872 and 0x4E1F, data type 1 for AC-3, and the
    // payload length in bits, 0x3000 = 12288 = 1536 * 8.
    const std::vector<uint8_t> preamble = {0x72, 0xF8, 0x1F, 0x4E, 0x01, 0x00, 0x00, 0x30};
    EXPECT_EQ(std::vector<uint8_t>(bursts.begin(), bursts.begin() + 8), preamble);
    EXPECT_EQ(std::vector<uint8_t>(bursts.begin() + 8, bursts.begin() + 8 + 1536), Swapped(frame));
    EXPECT_TRUE(std::all_of(bursts.begin() + 8 + 1536, bursts.begin() + 6144,
                            [](uint8_t b) { return b == 0; }));
  }
}

TEST(DTSSPDIFAudioDecoder, BurstTypeAndPeriodFollowTheCoresSamples) {
  // The period is the whole burst in bytes, padding included; the payload is the core alone,
  // without the preamble.
  struct Case {
    DtsCoreFields core;
    std::vector<std::vector<uint8_t>> extensions;
    uint8_t type;
    uint32_t period, payload;
  };
  // The period is four bytes for each sample of the core, and nblks is one less than its blocks of
  // 32 samples: 31 gives 32 * 32 = 1024 samples and 4096 bytes. The 1536 samples of nblks 47 match
  // none of the types 11 to 13, yet they go out with type 0 and a period of 6144. Likewise fsize
  // is one less than the core's bytes, so 2012 gives the odd payload of 2013.
  for (const auto& c : {
           Case{{.fsize = 2012}, {}, 11, 2048, 2013},
           Case{{.nblks = 31}, {}, 12, 4096, 2012},
           Case{{.nblks = 63}, {}, 13, 8192, 2012},
           Case{{.nblks = 47}, {}, 0, 6144, 2012},
           Case{{}, {DtsExtension({})}, 11, 2048, 2012},  // the core alone goes out
           // A 96 kHz extension doubles the frame's samples, not the core's burst.
           Case{{.ext_audio_id = 2, .ext_audio = 1}, {}, 11, 2048, 2012},
       }) {
    const std::vector<uint8_t> frame = DtsFrame(DtsCore(c.core), c.extensions);
    const auto aus = DtsAUs(Repeat(frame, 3));
    ASSERT_EQ(aus.size(), 3u);
    DTSSPDIFAudioDecoder packer(ReadDtsBurstFrame);
    // Longer than the longest period of 8192, so the byte just past the burst can be checked for
    // the filler.
    std::vector<uint8_t> out(9000, 0xEE);
    uint32_t length = static_cast<uint32_t>(out.size());
    ASSERT_TRUE(packer.DecodeThroughChain(*aus[0], out.data(), &length));
    EXPECT_EQ(length, c.period);
    EXPECT_EQ(out[4], c.type);
    // The preamble gives the payload in bits: 2012 bytes are 16096.
    EXPECT_EQ(out[6] | out[7] << 8, int(c.payload * 8 % 65536));
    const std::vector<uint8_t> core(frame.begin(), frame.begin() + c.payload);
    std::vector<uint8_t> expected = Swapped(core);
    // Swapped leaves an odd last byte in place, and the zero goes in before it. For 2013 bytes,
    // place 2012 then holds 0 and place 2013 the last byte, the high half of a little-endian word.
    if (c.payload & 1) expected.insert(expected.end() - 1, 0);  // the last byte goes high
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.begin() + 8 + expected.size()), expected);
    // Padding starts after the payload rounded up to a whole word: 2013 becomes 2014.
    EXPECT_TRUE(std::all_of(out.begin() + 8 + ((c.payload + 1) & ~1u), out.begin() + c.period,
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(out[c.period], 0xEE);
    // An output that cannot hold the period is refused and not written.
    std::vector<uint8_t> small(c.period - 1, 0xEE);
    length = static_cast<uint32_t>(small.size());
    EXPECT_FALSE(packer.DecodeThroughChain(*aus[1], small.data(), &length));
    EXPECT_EQ(small[0], 0xEE);
  }
  // A core longer than its burst period has no burst.
  const std::vector<uint8_t> big = DtsCore({.nblks = 15, .fsize = 2100});
  // The fsize of 2100 makes a core of 2101 bytes, while its 16 blocks are 512 samples with a
  // period of 2048. The output below has 9000 bytes, so lack of room is not what refuses it.
  const auto aus = DtsAUs(Repeat(big, 2));
  ASSERT_EQ(aus.size(), 2u);
  DTSSPDIFAudioDecoder packer(ReadDtsBurstFrame);
  std::vector<uint8_t> out(9000);
  uint32_t length = static_cast<uint32_t>(out.size());
  EXPECT_FALSE(packer.DecodeThroughChain(*aus[0], out.data(), &length));
}

// ffmpeg's reader of S/PDIF bursts gives back the very frames that went in.
TEST(SPDIFDecoder, FfmpegReadsTheFramesBack) {
  struct Case {
    const char* name;
    bool dts;
  };
  for (auto c : {Case{"ac3/frame337_51.ac3", false}, Case{"ac3/frame337_51_byteswapped.ac3", false},
                 Case{"ac3/classical_20_192k.ac3", false}, Case{"dts/androidx_core_51.dts", true},
                 Case{"dts/dcadec_xll_51_24_48_768.dts", true},
                 Case{"dts/dcadec_x96_51_24_96_1509.dts", true}}) {
    const auto path = StreamPath(c.name);
    if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    const std::vector<uint8_t> stream = ReadFile(*path);
    const auto aus = c.dts ? DtsAUs(stream) : Ac3AUs(stream);
    ASSERT_FALSE(aus.empty());
    // Collects what ffmpeg should return: AC-3 frames in big-endian order, and for DTS the core
    // without its extensions.
    std::vector<uint8_t> expected;
    for (const auto& au : aus) {
      const ConstBytes bytes = au->GetData();
      size_t core = bytes.size();
      if (c.dts) {
        DTSFrameInfo info = static_cast<const DTSAU&>(*au).GetFrameInfo();
        // The extension comes off in two steps. Its bytes are taken from the end, then the frame
        // is parsed again over what remains, and the length the parser returns is taken as the
        // core's.
        core = bytes.size() - info.extBytes;
        if (info.extBytes) core = size_t(ParseDtsFrame(bytes.first(core), &info));
      }
      std::vector<uint8_t> frame(bytes.begin(), bytes.begin() + core);
      // An AC-3 frame starts with 0x0B 0x77, so 0x77 in front marks swapped bytes. No DTS core
      // sync word starts with that value.
      if (frame[0] == 0x77) frame = Swapped(frame);
      expected.insert(expected.end(), frame.begin(), frame.end());
    }
    std::unique_ptr<SPDIFDecoder> packer;
    if (c.dts) {
      packer = std::make_unique<DTSSPDIFAudioDecoder>(ReadDtsBurstFrame);
    } else {
      packer = std::make_unique<SPDIFAC3Decoder>(ReadAc3BurstFrame);
    }
    const std::string file = TempPath("bursts.spdif");
    WriteFile(file, Bursts(*packer, aus));
    const auto read = RunCommand("ffmpeg -v quiet -f spdif -i " + file + " -c copy -f " +
                                 (c.dts ? "dts" : "ac3") + " -");
    if (!read) GTEST_SKIP() << "no ffmpeg here";
    EXPECT_EQ(read->size(), expected.size()) << c.name;
    // Compared as a boolean so that a mismatch reports the stream's name and not the bytes.
    EXPECT_TRUE(*read == expected) << c.name;
  }
}

// The best correlation of `b` against `a` delayed by 0 to 512 frames, over `count` frames of `a`
// from `first`.
double BestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b,
                       size_t channels, size_t first, size_t count) {
  // Starts at 0, so negative correlation counts as no match. The result does not depend on
  // loudness: a signal and a quieter copy of it give 1.
  double best = 0;
  for (size_t lag = 0; lag <= 512; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = first * channels; i < (first + count) * channels; ++i) {
      // The lag moves by whole frames, so each channel is compared with itself.
      const size_t j = i + lag * channels;
      // Only `b` is checked for its end; the caller must choose `first` and `count` to lie within
      // `a`.
      if (j >= b.size()) break;
      ab += double(a[i]) * b[j];
      aa += double(a[i]) * a[i];
      bb += double(b[j]) * b[j];
    }
    // A silent side gives no score, which avoids a division by zero. Silence against silence
    // therefore comes out as 0, not 1.
    if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
  }
  return best;
}

// E-AC-3 of one, three and six blocks a frame goes out as AC-3 of the same programme, all of it:
// the last frames carry the blocks of an incomplete frame and what the encoder's look-ahead held.
TEST(SPDIFAC3Decoder, Eac3BecomesAc3OfTheWholeProgramme) {
  if (!StreamPath("")) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  // A tone that sounds to the very end of the stream, so that a lost tail shows.
  const std::string tone = TempPath("tone_to_the_end.ec3");
  // The encoder writes to a file and prints nothing, so the echo supplies output, and only when
  // the encode succeeded.
  if (!RunCommand("ffmpeg -v quiet -y -f lavfi -i \"sine=f=440:d=1.01,volume=0.5\" -ac 6 -c:a eac3 "
                  "-b:a 384k -f eac3 '" +
                  tone + "' && echo ok")) {
    GTEST_SKIP() << "no ffmpeg here";
  }
  for (const std::string& path :
       {*StreamPath("eac3/androidx_51_1blk.ec3"), *StreamPath("eac3/maxframe_51_3blk.ec3"), tone}) {
    SCOPED_TRACE(path);
    const auto original = RunCommand("ffmpeg -v quiet -i '" + path + "' -f s16le -");
    if (!original) GTEST_SKIP() << "no ffmpeg here";
    const std::vector<uint8_t> stream = ReadFile(path);
    const auto aus = Ac3AUs(stream);
    ASSERT_FALSE(aus.empty());
    SPDIFAC3Decoder packer(ReadAc3BurstFrame);
    const std::string file = TempPath("eac3_bursts.spdif");
    const std::vector<uint8_t> bursts = BurstsToTheEnd(packer, aus);
    ASSERT_FALSE(bursts.empty());
    // AC-3 bursts are 6144 bytes each, so a remainder here would mean a burst was cut.
    EXPECT_EQ(bursts.size() % 6144, 0u);
    WriteFile(file, bursts);
    const auto converted = RunCommand("ffmpeg -v quiet -f spdif -i " + file + " -f s16le -");
    ASSERT_TRUE(converted);

    const std::vector<int16_t> a = AsSamples16(*original), b = AsSamples16(*converted);
    const size_t channels = aus[0]->Format().channels;
    // Samples for each channel. A programme of 1536 needs 1536 + 256 = 1792 with the delay, which
    // rounds up to two AC-3 frames, or 3072.
    const size_t frames = a.size() / channels;
    // Whole AC-3 frames that hold the programme after the encoder's delay of 256 samples.
    EXPECT_EQ(b.size() / channels, (frames + 256 + 1535) / 1536 * 1536);
    // The same programme at its start and at its end. A silent programme stays silent.
    const bool silent = std::all_of(a.begin(), a.end(), [](int16_t x) { return x == 0; });
    // Handled apart, because BestCorrelation gives 0 for silence and would fail the bound.
    if (silent) {
      EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](int16_t x) { return x == 0; }));
      continue;
    }
    const size_t window = std::min<size_t>(frames, 48000);
    // The lags tried, up to 512, take in the encoder's delay of 256. The bound lies below 1
    // because the second encoding is lossy.
    EXPECT_GT(BestCorrelation(a, b, channels, 0, window), 0.95);
    // The tone is known to sound to its very end. A stream that fades to silence could score 0
    // over its last 1024 frames without having lost anything.
    if (path == tone) {
      EXPECT_GT(BestCorrelation(a, b, channels, frames - 1024, 1024), 0.95);
    }
  }
}

// Six one-block frames make one AC-3 frame; its output sample spans all six.
TEST(SPDIFAC3Decoder, GatheredFramesGiveOneBurstOverTheirTimes) {
  const auto path = StreamPath("eac3/androidx_51_1blk.ec3");
  if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::vector<uint8_t> stream = ReadFile(*path);
  const auto aus = Ac3AUs(stream);
  ASSERT_GT(aus.size(), 12u);
  SPDIFAC3Decoder packer(ReadAc3BurstFrame);
  // Exactly one burst long, so the sixth call has no room to spare.
  std::vector<uint8_t> out(6144);
  int64_t start = 0, length = 0, total = 0;
  for (size_t i = 0; i < 6; ++i) {
    // The five calls before the last succeed with a length of 0, so the capacity has to be
    // restored before each one.
    uint32_t written = static_cast<uint32_t>(out.size());
    ASSERT_TRUE(packer.DecodeThroughChain(*aus[i], out.data(), &written));
    total += aus[i]->Duration();
    EXPECT_EQ(written, i < 5 ? 0u : 6144u) << i;
  }
  // The output sample starts where the first gathered AU starts and lasts as long as all six
  // together, not just as long as the AU that completed the burst.
  ASSERT_TRUE(packer.TakePendingTimes(&start, &length));
  EXPECT_EQ(start, aus[0]->start);
  EXPECT_EQ(length, total);
  // The data type is that of AC-3, although E-AC-3 went in.
  EXPECT_EQ(out[4], 1);
}

// Damaged frames (their parsed headers intact, their bytes not) give nothing or a whole output,
// and are never read or written out of bounds, by every decoder of the AC-3 and DTS families.
TEST(DamagedFrames, DecodersSurviveThem) {
  struct Case {
    const char* name;
    bool dts;
  };
  for (auto c : {Case{"ac3/channel_id_51.ac3", false}, Case{"eac3/androidx_51_1blk.ec3", false},
                 Case{"dts/dcadec_xll_51_24_48_768.dts", true},
                 Case{"dts/dcadec_x96_51_24_96_1509.dts", true}}) {
    const auto path = StreamPath(c.name);
    if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    const std::vector<uint8_t> stream = ReadFile(*path);
    const auto aus = c.dts ? DtsAUs(stream) : Ac3AUs(stream);
    ASSERT_FALSE(aus.empty());
    std::vector<std::unique_ptr<AudioAUDec>> decoders;
    if (c.dts) {
      decoders.push_back(std::make_unique<DTSHDAudioDecoder>());
      decoders.push_back(std::make_unique<DTSSPDIFAudioDecoder>(ReadDtsBurstFrame));
    } else {
      decoders.push_back(std::make_unique<DDPlusCore>(1.0));
      decoders.push_back(std::make_unique<SPDIFAC3Decoder>(ReadAc3BurstFrame));
    }
    // The decoders are set up once, from the first AU's format, and then kept for all 300 rounds.
    // State left behind by one damaged frame therefore meets the next.
    for (auto& decoder : decoders) {
      const AudioFormatRecord& format = aus[0]->Format();
      decoder->SetProperty(DecProp_Channels, format.channels);
      decoder->SetProperty(DecProp_SampleRate, format.sampleRate);
      decoder->SetProperty(DecProp_BitsPerSample, 24);
      decoder->SetProperty(DecProp_ChannelMask, format.channelMask);
    }
    // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (size_t i = 0; i < 300; ++i) {
      const auto& original = aus[i % aus.size()];
      std::vector<uint8_t> bytes(original->GetData().begin(), original->GetData().end());
      // One round in three changes a single byte, and the others up to twenty.
      const int damage = i % 3 == 0 ? 1 : 20;
      // The first 8 bytes are spared, so an AU must be longer than that for the remainder to be
      // defined. XOR with a random 0 leaves a byte as it was.
      for (int d = 0; d < damage; ++d)
        bytes[8 + random() % (bytes.size() - 8)] ^= uint8_t(random());
      // Done after the damage, so both can meet in one frame. The frame information still
      // describes the full length, which leaves the decoder with fewer bytes than it is told of.
      if (i % 7 == 0) bytes.resize(bytes.size() / 2);  // cut short
      AUBase base(MakeCounted<BufferContainer>(ConstBytes(bytes)), {}, original->Format());
      CountedPtr<AUBase> damaged;
      if (c.dts) {
        // The frame information is copied from the undamaged AU, so the header and the bytes can
        // contradict each other.
        damaged = MakeCounted<DTSAU>(std::move(base),
                                     static_cast<const DTSAU&>(*original).GetFrameInfo());
      } else {
        damaged = MakeCounted<AC3AU>(std::move(base),
                                     static_cast<const AC3AU&>(*original).GetFrameInfo());
      }
      for (auto& decoder : decoders) {
        std::vector<uint8_t> out(16384);
        uint32_t length = static_cast<uint32_t>(out.size());
        // A refusal is a valid answer to damage; only a reported success has its length checked.
        if (decoder->DecodeThroughChain(*damaged, out.data(), &length)) {
          EXPECT_LE(length, out.size());
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelto
