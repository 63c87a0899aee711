#include "stream/bd_lpcm_au_assembler.h"

namespace kelto {
namespace {

bool SameLayout(const BdLpcmHeader& a, const BdLpcmHeader& b) {
  return a.channelMask == b.channelMask && a.sampleRate == b.sampleRate &&
         a.bitsPerSample == b.bitsPerSample;
}

}  // namespace

BDLPCMAUAssembler::BDLPCMAUAssembler(uint32_t channels, uint32_t sample_rate,
                                     uint32_t bits_per_sample, uint32_t channel_mask)
    : LPCMAUAssembler(channels, sample_rate, bits_per_sample, channel_mask,
                      LpcmPacking::kWholeBytes) {}

// Each start looks at the stream afresh.
bool BDLPCMAUAssembler::DetectFormat() {
  framing_ = Framing::kUnknown;
  return LPCMAUAssembler::DetectFormat();
}

AUBaseAssembler::Scan BDLPCMAUAssembler::ScanForFrame(ConstBytes bytes, bool data_ends) {
  if (framing_ == Framing::kUnknown) {
    if (const std::optional<Scan> need = ChooseFraming(bytes, data_ends)) return *need;
    if (framing_ == Framing::kPlain) {
      // Plain samples end an AU at every flagged packet, which the bytes seen may run past.
      RejudgeContinuations();
      return {Scan::kSkip, 0};
    }
  }
  if (framing_ == Framing::kHeaders) return ScanCodedFrame(bytes, data_ends);
  return LPCMAUAssembler::ScanForFrame(bytes, data_ends);
}

// A header is believed when another of the same layout follows its frame, or when the data ends
// with that frame: plain samples that happen to look like a header would have to state their own
// length too. Bytes that begin with no header are plain samples.
std::optional<AUBaseAssembler::Scan> BDLPCMAUAssembler::ChooseFraming(ConstBytes bytes,
                                                                      bool data_ends) {
  const std::optional<BdLpcmHeader> first = ReadBdLpcmHeader(bytes);
  if (!first) {
    if (bytes.size() < BdLpcmHeader::kBytes && !data_ends) {
      return Scan{Scan::kNeed, BdLpcmHeader::kBytes};
    }
    framing_ = Framing::kPlain;
    return std::nullopt;
  }
  const size_t frame = BdLpcmHeader::kBytes + first->payloadBytes;
  const size_t confirmed = frame + BdLpcmHeader::kBytes;
  if (bytes.size() < frame || (bytes.size() < confirmed && !data_ends)) {
    return Scan{Scan::kNeed, confirmed};
  }
  const ConstBytes rest = bytes.subspan(frame);
  const std::optional<BdLpcmHeader> next = ReadBdLpcmHeader(rest);
  const bool headers = rest.size() < BdLpcmHeader::kBytes || (next && SameLayout(*first, *next));
  framing_ = headers ? Framing::kHeaders : Framing::kPlain;
  return std::nullopt;
}

FrameHeader BDLPCMAUAssembler::ParseHeader(ConstBytes bytes, bool data_ends) {
  if (framing_ != Framing::kHeaders) return LPCMAUAssembler::ParseHeader(bytes, data_ends);
  if (bytes.size() < BdLpcmHeader::kBytes) {
    return {.kind = FrameHeader::kTruncated, .bytes = BdLpcmHeader::kBytes};
  }
  const std::optional<BdLpcmHeader> header = ReadBdLpcmHeader(bytes);
  if (!header) return {};
  parsed_ = *header;
  return {.kind = FrameHeader::kFrame,
          .bytes = BdLpcmHeader::kBytes + header->payloadBytes,
          .format = {.channels = header->channels,
                     .sampleRate = header->sampleRate,
                     .bitsPerSample = header->bitsPerSample,
                     .samplesPerBlock = header->SampleFrames(),
                     .channelMask = header->channelMask}};
}

// Where headers frame the stream, the next place that holds one, or too few bytes to tell.
size_t BDLPCMAUAssembler::FindSync(ConstBytes bytes) {
  if (framing_ != Framing::kHeaders) return LPCMAUAssembler::FindSync(bytes);
  for (size_t at = 0; at < bytes.size(); ++at) {
    const ConstBytes rest = bytes.subspan(at);
    if (rest.size() < BdLpcmHeader::kBytes || ReadBdLpcmHeader(rest)) return at;
  }
  return bytes.size();
}

// Frames with headers lie across packets as frames of any coded format do, and a packet's time
// stamp goes to the first frame that begins in it. Until the framing is known, the packets are
// taken as the frames' would be, so that a stamp does not cut the first frame short before its
// header is believed.
bool BDLPCMAUAssembler::AcceptContinuation(const StreamingProps& packet) {
  if (framing_ == Framing::kPlain) return LPCMAUAssembler::AcceptContinuation(packet);
  return AcceptCodedContinuation(packet);
}

int64_t BDLPCMAUAssembler::ComputeDuration() const {
  if (framing_ == Framing::kHeaders) return CodedFrameDuration();
  return LPCMAUAssembler::ComputeDuration();
}

CountedPtr<AUBase> BDLPCMAUAssembler::CreateAU(AUBase au) {
  if (framing_ != Framing::kHeaders) return AudioAUAssembler::CreateAU(std::move(au));
  return MakeCounted<BDLPCMAU>(std::move(au), parsed_);
}

}  // namespace kelto
