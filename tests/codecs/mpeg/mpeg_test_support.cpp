/*
 * Carries a stream from file to PCM for the MPEG audio tests and measures how far two decodings
 * lie apart. DecodeMpegStream frames the bytes with FrameStream and decodes the AUs in order with
 * one decoder, so filterbank state runs on across frames as in playback.
 */
#include "tests/codecs/mpeg/mpeg_test_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "codecs/mpeg/mpa_au_assembler.h"
#include "codecs/mpeg/mpeg_audio_decoder.h"

namespace kelto::testing {

std::optional<std::string> StreamsFolder() {
  const char* folder = std::getenv("QUORVANTEL_STREAMS");
  // A variable set to nothing counts as not set.
  if (!folder || !*folder) return std::nullopt;
  return std::string(folder);
}

std::optional<std::vector<int16_t>> FfmpegDecode(const std::string& path) {
  // The s16le format has no header, so the output is samples from its first byte.
  const auto bytes = RunCommand("ffmpeg -v error -i '" + path + "' -f s16le -");
  if (!bytes) return std::nullopt;
  std::vector<int16_t> samples(bytes->size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = Load<int16_t>(&(*bytes)[2 * i]);
  return samples;
}

std::vector<CountedPtr<AUBase>> FrameStream(AUBaseAssembler& assembler, ConstBytes stream) {
  assembler.Deliver(
      MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(stream), StreamingProps{}));
  // The end of the stream is announced before any AU is taken, and the loop then runs until the
  // assembler returns null.
  assembler.SetProperty(AsmProp_EndOfStream, 1);
  std::vector<CountedPtr<AUBase>> aus;
  while (CountedPtr<AUBase> au = assembler.GetNextAU()) aus.push_back(std::move(au));
  return aus;
}

std::vector<int16_t> DecodeMpegStream(ConstBytes stream, uint32_t vcd_channel) {
  MPAAUAssembler assembler;
  MPEGAudioDecoder decoder;
  decoder.SetProperty(DecProp_VCDChannel, vcd_channel);
  std::vector<int16_t> pcm;
  // Room for one frame of two channels at two bytes a sample.
  std::vector<uint8_t> out(MPEGAudioDecoder::kSamplesPerFrame * 2 * 2);
  for (const auto& au : FrameStream(assembler, stream)) {
    // The length is capacity on the way in and bytes written on the way out, so it is set afresh
    // for each AU.
    uint32_t length = static_cast<uint32_t>(out.size());
    // A refused frame adds no samples, so it shows as a shortfall in the callers' size checks.
    if (!decoder.DecodeThroughChain(*au, out.data(), &length)) continue;
    for (uint32_t i = 0; i < length; i += 2) pcm.push_back(Load<int16_t>(&out[i]));
  }
  return pcm;
}

Difference Compare(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference) {
  Difference difference;
  // These values fail whatever bound a test sets, so empty output cannot pass as a perfect match.
  if (ours.empty() || reference.size() < ours.size()) return {INFINITY, INT32_MAX};
  double squares = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const int32_t error = ours[i] - reference[i];
    // The product is taken in double because an error can reach 65535, whose square does not fit
    // in 32 bits.
    squares += double(error) * error;
    difference.peak = std::max(difference.peak, std::abs(error));
  }
  difference.rms = std::sqrt(squares / static_cast<double>(ours.size()));
  return difference;
}

}  // namespace kelto::testing
