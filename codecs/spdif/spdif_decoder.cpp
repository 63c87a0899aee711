/*
 * Wraps coded frames in fixed-length bursts: preamble, payload, then zeros up to the period. The
 * AC-3 and DTS decoders read what they need of the frame, set the payload's byte order, and leave
 * the writing to the base Decode, which asks them for burst type and period. E-AC-3 takes a detour
 * through a converter that may gather several frames before it yields one, so the AC-3 decoder
 * also tracks the times those frames span and drains the converter at the end.
 */
#include "codecs/spdif/spdif_decoder.h"

#include <algorithm>
#include <cstring>

#include "support/byte_order.h"

namespace kelto {

bool SPDIFDecoder::Decode(const uint8_t* payload, uint32_t bytes, uint8_t* out,
                          uint32_t* out_length, AUBase*) {
  // On entry *out_length is the room in out; on success it becomes the period. An AC-3 period is
  // 1536 * 4 = 6144 bytes, which leaves 6136 for the payload.
  const uint32_t period = GetBurstPeriod();
  const uint32_t padded = (bytes + 1) & ~1u;
  // A payload that the period cannot hold has no burst: it would run into the next one.
  if (kBurstPreambleBytes + padded > period || period > *out_length) return false;

  const std::array<uint8_t, 2> info = GetBurstInfo();
  // The length is in bits and leaves out the pad byte: 1537 bytes give 12296.
  const uint16_t pd = static_cast<uint16_t>(bytes * 8);
  const uint8_t preamble[kBurstPreambleBytes] = {uint8_t(kBurstPa & 0xFF),
                                                 uint8_t(kBurstPa >> 8),
                                                 uint8_t(kBurstPb & 0xFF),
                                                 uint8_t(kBurstPb >> 8),
                                                 info[1],
                                                 info[0],
                                                 uint8_t(pd & 0xFF),
                                                 uint8_t(pd >> 8)};
  std::memcpy(out, preamble, sizeof preamble);

  uint8_t* data = out + kBurstPreambleBytes;
  if (swap_payload_) {
    // An odd last byte is the high half of its big-endian word, so it goes second, after a zero:
    // of 5 bytes, the last lands in data[5].
    const uint32_t whole = bytes & ~1u;
    SwapBytes16Copy(ConstBytes(payload, whole), data);
    if (bytes & 1) {
      data[whole] = 0;
      data[whole + 1] = payload[whole];
    }
  } else {
    std::memcpy(data, payload, bytes);
    if (bytes & 1) data[bytes] = 0;
  }
  std::fill(data + padded, out + period, uint8_t{0});
  *out_length = period;
  return true;
}

void SPDIFAC3Decoder::Reset() {
  // DecodeRemainder calls this with lock_ already held, so the lock has to be re-entrant.
  MutexBaseLock hold(lock_);
  converter_.reset();
  conversion_.clear();
}

bool SPDIFAC3Decoder::Decode(const uint8_t* frame, uint32_t bytes, uint8_t* out,
                             uint32_t* out_length, AUBase* au) {
  Ac3BurstFrame info;
  if (!au || !read_(*au, &info) || bytes < 2) return false;
  // A sync word in stream order means big-endian words, which need swapping; otherwise the bytes
  // go out as they are.
  swap_payload_ = frame[0] == 0x0B && frame[1] == 0x77;
  if (!info.isEac3) return SPDIFDecoder::Decode(frame, bytes, out, out_length, au);

  if (!converter_) {
    converter_ = EAC3ToAC3Converter::Create(info.layout);
    if (!converter_) return SPDIFDecoder::Decode(frame, bytes, out, out_length, au);
    conversion_.resize(kConversionBytes);
    sample_rate_ = info.layout.sampleRate;
  }
  uint32_t made = 0;
  // The result is not needed: a failed frame leaves made at 0, like one that is only gathered, and
  // its time still counts.
  converter_->Convert(ConstBytes(frame, bytes), conversion_, &made);

  // The output sample spans every frame that went into the AC-3 frame.
  if (!HasPendingTimes()) {
    SetPendingTimes(au->start, au->Duration());
    group_start_ = au->start;
  } else {
    AddPendingLength(au->Duration());
  }
  group_end_ = AddTimes(au->start, au->Duration());
  if (made == 0) {
    *out_length = 0;
    return true;
  }
  // The converted frame's byte order is judged afresh, since the flag still describes the input
  // frame.
  swap_payload_ = conversion_[0] == 0x0B && conversion_[1] == 0x77;
  return SPDIFDecoder::Decode(conversion_.data(), made, out, out_length, au);
}

// The end of the programme goes out in whole AC-3 frames after the last one converted (or over
// the blocks gathered for an AC-3 frame left incomplete); the converter is then spent, and the
// next E-AC-3 frame makes a new one.
bool SPDIFAC3Decoder::HoldsRemainder() {
  MutexBaseLock hold(lock_);
  return converter_ != nullptr;
}

// Gives one AC-3 frame a call; once nothing is left, Reset drops the converter and HoldsRemainder
// turns false.
bool SPDIFAC3Decoder::DecodeRemainder(uint8_t* out, uint32_t* out_length) {
  MutexBaseLock hold(lock_);
  if (!converter_) return false;
  uint32_t made = 0;
  if (!converter_->Finish(conversion_, &made) || made == 0) {
    Reset();
    return false;
  }
  // Frames still waiting for output give their own start; otherwise this frame follows the last
  // one, and moving group_end_ on keeps repeated calls consecutive.
  const int64_t start = HasPendingTimes() ? group_start_ : group_end_;
  const int64_t length = FramesToTime(kFrameSamples, sample_rate_);
  SetPendingTimes(start, length);
  group_end_ = AddTimes(start, length);
  swap_payload_ = conversion_[0] == 0x0B && conversion_[1] == 0x77;
  return SPDIFDecoder::Decode(conversion_.data(), made, out, out_length, nullptr);
}

namespace {

constexpr uint32_t kDtsBurstUnit = 512;

}  // namespace

// The type follows from the last core's length: 1024 samples / 512 = 2 gives type II.
std::array<uint8_t, 2> DTSSPDIFAudioDecoder::GetBurstInfo() const {
  switch (burst_samples_ / kDtsBurstUnit) {
    case 2:
      return {0, kBurstDtsTypeII};
    case 3:
      return {0, kBurstNull};
    case 4:
      return {0, kBurstDtsTypeIII};
    default:
      return {0, kBurstDtsTypeI};
  }
}

bool DTSSPDIFAudioDecoder::Decode(const uint8_t* frame, uint32_t bytes, uint8_t* out,
                                  uint32_t* out_length, AUBase* au) {
  DtsBurstFrame core;
  if (!au || !read_(ConstBytes(frame, bytes), *au, &core)) return false;
  // Must be set before the base Decode, which derives both type and period from it: 512 samples
  // make a period of 2048 bytes.
  burst_samples_ = core.samples;
  swap_payload_ = true;
  return SPDIFDecoder::Decode(frame, core.coreBytes, out, out_length, au);
}

}  // namespace kelto
