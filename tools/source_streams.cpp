/*
 * Turns audio files, or a generated tone, into the timed chunks and media type that a push source
 * plays. SourceFromFile picks a route by extension: an elementary stream is cut at fixed lengths,
 * while a .vob goes through WalkPacks, which finds the PES packets, and ClassifyAudio, which tells
 * their codec. TransportStreamSource first joins the payloads of one PID, then walks the PES
 * packets in the result. Both container routes keep to the first matching stream and shift its
 * time stamps so that the first becomes 0. LpcmTone works the other way, wrapping computed samples
 * in the same kinds of packet.
 */
#include "tools/source_streams.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

#include "platform/media_subtypes.h"
#include "support/bytes.h"

namespace kelto {
namespace {

// The byte after the 00 00 01 prefix, which tells what begins there.
constexpr uint8_t kPackStart = 0xBA;
constexpr uint8_t kSystemHeader = 0xBB;
constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr size_t kPackHeaderBytes = 14;   // MPEG-2 pack header without stuffing
constexpr int64_t kTicksPer90kHz = 1000;  // 100 ns units are 1000/9 of a 90 kHz tick
constexpr int64_t kTickDivisor = 9;

// Reads three bytes, so the caller must have checked that they exist.
bool IsStartCode(const uint8_t* at) { return at[0] == 0 && at[1] == 0 && at[2] == 1; }

// Without the dot and in lower case, so that FILM.VOB finds the same entry as film.vob.
std::wstring Extension(const std::wstring& path) {
  const size_t dot = path.find_last_of(L'.');
  if (dot == std::wstring::npos) return L"";
  std::wstring extension = path.substr(dot + 1);
  for (wchar_t& c : extension) c = static_cast<wchar_t>(towlower(c));
  return extension;
}

// No value means the file did not open; an empty file gives an empty vector, which the caller
// reports separately.
std::optional<std::vector<uint8_t>> ReadFile(const std::wstring& path) {
  std::ifstream file(std::string(path.begin(), path.end()), std::ios::binary);
  if (!file) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// The 33-bit PTS of ISO/IEC 13818-1 2.4.3.7, in 100 ns units.
int64_t ReadPts(const uint8_t* at) {
  // The masks and the last shift drop the marker bits between the parts of the PTS. The top parts
  // are widened first because bit 32 would not fit an int. The bytes 21 00 05 BF 21 give 65536 +
  // 24448 + 16 = 90000 ticks.
  const int64_t pts = (int64_t{at[0] & 0x0E} << 29) | (int64_t{at[1]} << 22) |
                      (int64_t{at[2] & 0xFE} << 14) | (int64_t{at[3]} << 7) | (at[4] >> 1);
  // Multiplying first keeps the fraction, and 33 bits times 1000 still fit 64 bits: 90000 ticks
  // become 10000000 units, one second.
  return pts * kTicksPer90kHz / kTickDivisor;
}

// The inverse of ReadPts, with the marker bits put back as the 0x01 in bytes 0, 2 and 4. A time
// between two ticks is rounded down, so 100001 is written as 900 ticks and reads back as 100000.
void WritePts(uint8_t* at, int64_t time) {
  const int64_t pts = time * kTickDivisor / kTicksPer90kHz;
  at[0] = static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E));
  at[1] = static_cast<uint8_t>(pts >> 22);
  at[2] = static_cast<uint8_t>(0x01 | ((pts >> 14) & 0xFE));
  at[3] = static_cast<uint8_t>(pts >> 7);
  at[4] = static_cast<uint8_t>(0x01 | ((pts << 1) & 0xFE));
}

// Both ids together tell one stream from another, as all of private stream 1 shares one stream id.
struct AudioStreamId {
  uint8_t streamId;
  uint8_t substreamId;  // of private stream 1, else 0
  GUID subtype;
};

// The DVD audio streams: AC-3, DTS and LPCM in private stream 1, MPEG audio in 0xC0-0xDF.
std::optional<AudioStreamId> ClassifyAudio(uint8_t stream_id, uint8_t substream_id) {
  // For MPEG audio the substream byte is plain payload and changes from packet to packet. It is
  // stored as 0 so that the packets still compare as one stream.
  if (stream_id >= 0xC0 && stream_id <= 0xDF)
    return AudioStreamId{stream_id, 0, MEDIASUBTYPE_MPEG2_AUDIO};
  if (stream_id != kPrivateStream1) return std::nullopt;
  if (substream_id >= 0x80 && substream_id <= 0x87) {
    return AudioStreamId{stream_id, substream_id, MEDIASUBTYPE_DOLBY_AC3};
  }
  if (substream_id >= 0x88 && substream_id <= 0x8F) {
    return AudioStreamId{stream_id, substream_id, MEDIASUBTYPE_DTS};
  }
  if (substream_id >= 0xA0 && substream_id <= 0xA7) {
    return AudioStreamId{stream_id, substream_id, MEDIASUBTYPE_DVD_LPCM_AUDIO};
  }
  return std::nullopt;
}

// All positions are offsets into the file, and both ends are exclusive.
struct PesPacket {
  size_t packStart;  // of the pack that holds it
  size_t packEnd;
  size_t start;
  size_t end;
  bool firstInPack;
};

// Every PES packet of every pack, in order; a damaged pack ends the walk.
std::vector<PesPacket> WalkPacks(const std::vector<uint8_t>& file) {
  std::vector<PesPacket> packets;
  size_t at = 0;
  while (at + kPackHeaderBytes <= file.size()) {
    if (!IsStartCode(&file[at]) || file[at + 3] != kPackStart) break;
    const size_t pack = at;
    // The low three bits of the last header byte count the stuffing after it: with 3, the first
    // packet lies 17 bytes into the pack. This may step past the end of the file, which the loop
    // conditions check before the next read.
    at += kPackHeaderBytes + (file[at + 13] & 7);
    bool first = true;
    // Held back until the whole pack is walked, because only then is its end known.
    std::vector<PesPacket> in_pack;
    while (at + 6 <= file.size() && IsStartCode(&file[at]) && file[at + 3] != kPackStart) {
      // The length field counts what follows it, hence the 6 bytes before: a field of 2028 makes a
      // packet of 2034 bytes, which with a 14-byte pack header fills 2048.
      const size_t end = at + 6 + LoadBigEndian16(&file[at + 4]);
      // A packet cut off by the end of the file is dropped; the outer loop then finds no pack
      // header here and stops.
      if (end > file.size()) break;
      // A system header is stepped over without clearing `first`, so the PES packet behind it
      // still counts as the first of its pack.
      if (file[at + 3] != kSystemHeader) {
        in_pack.push_back({pack, 0, at, end, first});
        first = false;
      }
      at = end;
    }
    for (PesPacket& packet : in_pack) {
      packet.packEnd = at;
      packets.push_back(packet);
    }
    // Nothing at all followed the pack header, so the walk ends. A pack with just a system header
    // has moved `at` and does not stop it.
    if (in_pack.empty() && at == pack + kPackHeaderBytes) break;
  }
  return packets;
}

// Starts without a format block; callers add one through SetWaveFormat where the rate, width and
// channels are known.
CMediaType AudioType(const GUID& major, const GUID& subtype) {
  CMediaType type;
  type.majortype = major;
  type.subtype = subtype;
  type.formattype = FORMAT_None;
  type.bFixedSizeSamples = FALSE;
  return type;
}

// Block size and byte rate follow from the rest: 2 channels of 24 bits give 6 bytes a frame, and
// at 48000 Hz 288000 bytes a second.
WAVEFORMATEX PcmWaveFormat(uint32_t channels, uint32_t rate, uint32_t bits) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(channels);
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = static_cast<WORD>(bits);
  format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  return format;
}

}  // namespace

// Cuts by length alone, without regard to codec frames: 10000 bytes at 4096 give chunks of 4096,
// 4096 and 1808. `chunk_bytes` must be above 0, or the loop would not advance.
SourceOptions ElementarySource(std::vector<uint8_t> bytes, const GUID& subtype,
                               size_t chunk_bytes) {
  SourceOptions options;
  options.type = AudioType(MEDIATYPE_Audio, subtype);
  for (size_t at = 0; at < bytes.size(); at += chunk_bytes) {
    SourceChunk chunk;
    const size_t end = std::min(bytes.size(), at + chunk_bytes);
    chunk.bytes.assign(bytes.begin() + at, bytes.begin() + end);
    // Byte positions do not tell a play time, so the chunks after the first go out unstamped.
    chunk.timeValid = at == 0;
    options.chunks.push_back(std::move(chunk));
  }
  return options;
}

// The wave format that a DVD LPCM substream header announces (its fifth byte after the
// substream id: quantisation, sampling frequency, channels).
static WAVEFORMATEX DvdLpcmWaveFormat(uint8_t info) {
  static constexpr uint32_t kBits[] = {16, 20, 24, 24};
  static constexpr uint32_t kRates[] = {48000, 96000, 44100, 32000};
  // The channel count is stored less one. An info byte of 0x91 reads as 2 channels, rate index 1
  // (96000) and width index 2 (24 bits).
  return PcmWaveFormat((info & 7) + 1u, kRates[(info >> 4) & 3], kBits[info >> 6]);
}

// The first packet that ClassifyAudio accepts settles the stream, and packets with other ids are
// skipped from then on. The result is empty when no packet is accepted.
std::optional<SourceOptions> ProgramStreamSource(const std::vector<uint8_t>& file,
                                                 Packaging packaging) {
  std::optional<AudioStreamId> chosen;
  std::optional<WAVEFORMATEX> lpcm_format;
  SourceOptions options;
  std::optional<int64_t> first_pts;
  for (const PesPacket& packet : WalkPacks(file)) {
    const uint8_t* pes = &file[packet.start];
    const size_t length = packet.end - packet.start;
    // Byte 8, the length of the optional header fields, must be there before it is read.
    if (length < 9) continue;
    // Where the payload starts: with 5 bytes of optional fields, enough for one PTS, that is byte
    // 14.
    const size_t header = 9 + size_t{pes[8]};
    // Without a payload the id is 0, which lies in none of the private stream ranges, so such a
    // packet is refused there.
    const uint8_t substream = header < length ? pes[header] : 0;
    const auto audio = ClassifyAudio(pes[3], substream);
    if (!audio) continue;
    if (!chosen) {
      chosen = audio;
      // Counting from the substream id as byte 0, the format byte is byte 5. It is read from the
      // packet that settles the stream and taken to hold for the rest.
      if (audio->subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO && header + 5 < length) {
        lpcm_format = DvdLpcmWaveFormat(pes[header + 5]);
      }
    }
    if (audio->streamId != chosen->streamId || audio->substreamId != chosen->substreamId) continue;
    // A DVD pack reaches the decoder whole, and only its first PES packet counts.
    if (packaging == Packaging::kDvdPack && !packet.firstInPack) continue;

    SourceChunk chunk;
    if (packaging == Packaging::kDvdPack) {
      chunk.bytes.assign(file.begin() + packet.packStart, file.begin() + packet.packEnd);
    } else {
      chunk.bytes.assign(file.begin() + packet.start, file.begin() + packet.end);
    }
    // The top bit of byte 7 announces a PTS, which fills bytes 9 to 13, hence the 14. A packet
    // without one goes out unstamped.
    if ((pes[7] & 0x80) && length >= 14) {
      const int64_t pts = ReadPts(&pes[9]);
      if (!first_pts) first_pts = pts;
      chunk.timeValid = true;
      // Times count from the first PTS seen: 90000 and 90900 ticks become 0 and 100000 units, 10
      // ms apart.
      chunk.start = pts - *first_pts;
    }
    options.chunks.push_back(std::move(chunk));
  }
  if (!chosen) return std::nullopt;
  const GUID& major =
      packaging == Packaging::kDvdPack ? MEDIATYPE_DVD_ENCRYPTED_PACK : MEDIATYPE_MPEG2_PES;
  options.type = AudioType(major, chosen->subtype);
  if (lpcm_format) options.type.SetWaveFormat(*lpcm_format);
  return options;
}

namespace {

constexpr size_t kM2tsPacketBytes = 192;  // a 4-byte arrival stamp, then a transport packet
constexpr size_t kTsPacketBytes = 188;
constexpr size_t kTsHeaderBytes = 4;

// The bytes of every transport packet of the first PID whose first payload starts a PES packet
// of private stream 1, joined.
std::vector<uint8_t> PrivateStreamBytes(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> stream;
  // No 13-bit PID equals -1, so nothing is collected before the stream is found.
  int pid = -1;
  for (size_t at = 0; at + kM2tsPacketBytes <= file.size(); at += kM2tsPacketBytes) {
    const uint8_t* ts = &file[at + kM2tsPacketBytes - kTsPacketBytes];
    // The PID is the low five bits of byte 1 and all of byte 2: 0x51 0x00 gives 0x1100, and the
    // 0x40 in the same byte marks the start of a unit.
    const int packet_pid = (ts[1] & 0x1F) << 8 | ts[2];
    const bool unit_start = (ts[1] & 0x40) != 0;
    // Bit 1 says that an adaptation field follows the header, bit 0 that there is a payload.
    const int control = ts[3] >> 4 & 3;
    size_t payload = kTsHeaderBytes;
    // The field's length byte does not count itself: a length of 7 puts the payload at byte 12.
    if (control & 2) payload += 1 + size_t{ts[4]};
    if (!(control & 1) || payload >= kTsPacketBytes) continue;
    const uint8_t* data = ts + payload;
    const size_t length = kTsPacketBytes - payload;
    // Requiring a unit start makes the joined bytes begin with a PES header, which
    // TransportStreamSource relies on.
    if (pid < 0 && unit_start && length > 3 && IsStartCode(data) && data[3] == kPrivateStream1) {
      pid = packet_pid;
    }
    // Tested after the PID is set, so the packet that revealed the stream is kept too.
    if (packet_pid == pid) stream.insert(stream.end(), data, data + length);
  }
  return stream;
}

// The wave format of a Blu-ray LPCM frame header: channel assignment, sampling frequency and
// bits per sample in its third and fourth bytes.
std::optional<WAVEFORMATEX> BdLpcmWaveFormat(const uint8_t* header) {
  // A count of 0, also in the four entries left unset, marks a code that gives no format.
  static constexpr uint32_t kChannels[16] = {0, 1, 0, 2, 3, 3, 4, 4, 5, 6, 7, 8};
  static constexpr uint32_t kBits[4] = {0, 16, 20, 24};
  // Header bytes 0x31 0x40 give assignment 3 (2 channels), rate code 1 (48000) and width code 1
  // (16 bits).
  const uint32_t channels = kChannels[header[2] >> 4];
  const uint32_t bits = kBits[header[3] >> 6];
  uint32_t rate = 0;
  switch (header[2] & 0xF) {
    case 1:
      rate = 48000;
      break;
    case 4:
      rate = 96000;
      break;
    case 5:
      rate = 192000;
      break;
    default:
      break;
  }
  // One unknown code is enough to give no format; the media type then stays without a format
  // block.
  if (!channels || !bits || !rate) return std::nullopt;
  return PcmWaveFormat(channels, rate, bits);
}

}  // namespace

// The subtype is taken from the caller, not checked against the stream. The result is empty when
// not one whole PES packet is found.
std::optional<SourceOptions> TransportStreamSource(const std::vector<uint8_t>& file,
                                                   const GUID& subtype, Packaging packaging) {
  const std::vector<uint8_t> stream = PrivateStreamBytes(file);
  SourceOptions options;
  std::optional<int64_t> first_pts;
  std::optional<WAVEFORMATEX> wave;
  // Nine bytes are needed to read the two length fields below.
  for (size_t at = 0; at + 9 <= stream.size();) {
    const uint8_t* pes = &stream[at];
    const size_t length = 6 + size_t{LoadBigEndian16(pes + 4)};
    const size_t header = 9 + size_t{pes[8]};
    // Stops at the first packet that lacks a start code, has no payload or is cut off. A length
    // field of 0 ends here too, since 6 is below the smallest header of 9.
    if (!IsStartCode(pes) || length <= header || at + length > stream.size()) break;
    SourceChunk chunk;
    const size_t from = packaging == Packaging::kPes ? 0 : header;
    chunk.bytes.assign(pes + from, pes + length);
    if ((pes[7] & 0x80) && header >= 14) {
      const int64_t pts = ReadPts(pes + 9);
      if (!first_pts) first_pts = pts;
      chunk.timeValid = true;
      chunk.start = pts - *first_pts;
    }
    // Just the first packet is asked for the format, and it must hold all 4 bytes of the LPCM
    // frame header.
    if (options.chunks.empty() && subtype == MEDIASUBTYPE_BD_LPCM_AUDIO && length >= header + 4) {
      wave = BdLpcmWaveFormat(pes + header);
    }
    options.chunks.push_back(std::move(chunk));
    at += length;
  }
  if (options.chunks.empty()) return std::nullopt;
  options.type =
      AudioType(packaging == Packaging::kPes ? MEDIATYPE_MPEG2_PES : MEDIATYPE_Audio, subtype);
  if (wave) options.type.SetWaveFormat(*wave);
  return options;
}

// The extension is judged before the file is opened, so an unknown kind costs no reading.
// `vob_packaging` matters for .vob alone and `chunk_bytes` for the other kinds; `error` may be
// null.
std::optional<SourceOptions> SourceFromFile(const std::wstring& path, Packaging vob_packaging,
                                            std::string* error, size_t chunk_bytes) {
  struct Kind {
    const wchar_t* extension;
    // Null for a program stream, whose subtype is found in its packets.
    const GUID* subtype;
  };
  static const Kind kinds[] = {
      {L"ac3", &MEDIASUBTYPE_DOLBY_AC3},
      {L"ec3", &MEDIASUBTYPE_DOLBY_AC3},
      {L"dts", &MEDIASUBTYPE_DTS},
      {L"thd", &MEDIASUBTYPE_MLP_AUDIO},
      {L"mlp", &MEDIASUBTYPE_MLP_AUDIO},
      {L"mp2", &MEDIASUBTYPE_MPEG1Audio},
      {L"aac", &kSubtypeAac},
      {L"vob", nullptr},
  };
  const std::wstring extension = Extension(path);
  const Kind* kind = nullptr;
  for (const Kind& candidate : kinds) {
    if (extension == candidate.extension) kind = &candidate;
  }
  if (!kind) {
    if (error) *error = "unknown kind of file (takes .ac3 .ec3 .dts .thd .mlp .mp2 .aac .vob)";
    return std::nullopt;
  }
  auto bytes = ReadFile(path);
  if (!bytes) {
    if (error) *error = "cannot read the file";
    return std::nullopt;
  }
  // Caught here because ElementarySource would return a source without chunks and no error.
  if (bytes->empty()) {
    if (error) *error = "the file is empty";
    return std::nullopt;
  }
  if (kind->subtype) return ElementarySource(std::move(*bytes), *kind->subtype, chunk_bytes);
  auto source = ProgramStreamSource(*bytes, vob_packaging);
  if (!source && error) *error = "no audio stream in the program stream";
  return source;
}

namespace {

constexpr uint32_t kLpcmPacketMs = 10;

// The tone's samples in the DVD LPCM layout, and what a decoder gives for them.
struct LpcmToneBytes {
  size_t unitBytes = 0;  // a sample frame of 16 bits, or a group of two sample frames of 20 or 24
  uint32_t framesPerUnit = 1;
  std::vector<uint8_t> stream;
  std::vector<uint8_t> pcm;
};

void PutBigEndian16(std::vector<uint8_t>& out, uint32_t word) {
  out.push_back(static_cast<uint8_t>(word >> 8));
  out.push_back(static_cast<uint8_t>(word));
}

// Higher bytes are dropped, so a negative sample keeps its two's complement form at the shorter
// width.
void PutLittleEndian(std::vector<uint8_t>& out, uint32_t value, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The top 16 bits of a group's samples, frame by frame, then their low bits in the same order: a
// nibble each for 20 bits (the first in the high half of its byte), a byte each for 24.
void PutDvdGroup(std::vector<uint8_t>& out, const std::vector<int32_t>& samples, uint32_t bits) {
  const uint32_t low_bits = bits - 16;
  for (const int32_t sample : samples) {
    // A 20-bit sample 0x12345 puts 0x1234 here and leaves the nibble 5 for the second part.
    PutBigEndian16(out, static_cast<uint32_t>(sample) >> low_bits);
  }
  const uint32_t low_mask = (1u << low_bits) - 1;
  if (bits == 24) {
    for (const int32_t sample : samples) out.push_back(static_cast<uint8_t>(sample & low_mask));
    return;
  }
  // A group is two frames, so the number of samples is even and i + 1 exists. Low nibbles 5 and A
  // share the byte 0x5A.
  for (size_t i = 0; i < samples.size(); i += 2) {
    out.push_back(
        static_cast<uint8_t>(((samples[i] & low_mask) << 4) | (samples[i + 1] & low_mask)));
  }
}

// Fills the encoded stream and the expected PCM from the same samples in one pass, so the two can
// be compared after decoding.
LpcmToneBytes DvdLpcmTone(uint32_t frames, uint32_t channels, uint32_t sample_rate, uint32_t bits) {
  constexpr double kToneHz = 997.0;
  constexpr double kAmplitude16 = 12000.0;
  // Scales with the width to keep the tone equally loud: 12000 at 16 bits, 192000 at 20 and
  // 3072000 at 24.
  const double amplitude = std::ldexp(kAmplitude16, static_cast<int>(bits - 16));
  const bool grouped = bits > 16;
  LpcmToneBytes tone;
  // Two 20-bit samples of a channel take 40 bits, or 5 bytes, and two 24-bit ones 6. A stereo unit
  // is thus 4, 10 or 12 bytes.
  tone.unitBytes = grouped ? (bits == 20 ? 5u : 6u) * channels : 2u * channels;
  tone.framesPerUnit = grouped ? 2u : 1u;
  std::vector<int32_t> unit;
  for (uint32_t frame = 0; frame < frames; ++frame) {
    for (uint32_t c = 0; c < channels; ++c) {
      const double phase = 2 * std::numbers::pi * kToneHz * frame / sample_rate;
      // Each channel is one radian ahead of the one before, so channels in the wrong order would
      // show.
      const auto sample = static_cast<int32_t>(std::lround(amplitude * std::sin(phase + c)));
      unit.push_back(sample);
      // A 20-bit sample loses its low 4 bits in the expected PCM; 16 and 24 bits are kept whole.
      const uint32_t kept_bits = bits == 24 ? 24 : 16;
      PutLittleEndian(tone.pcm, static_cast<uint32_t>(sample) >> (bits - kept_bits), kept_bits / 8);
    }
    // Wait for the second frame of a group, because its low bits are written after the top bits of
    // both.
    if (unit.size() < tone.framesPerUnit * channels) continue;
    if (grouped) {
      PutDvdGroup(tone.stream, unit, bits);
    } else {
      for (const int32_t sample : unit) PutBigEndian16(tone.stream, static_cast<uint32_t>(sample));
    }
    unit.clear();
  }
  return tone;
}

// The codes are the indexes of kBits in DvdLpcmWaveFormat.
uint8_t DvdLpcmQuantisation(uint32_t bits) { return bits == 24 ? 2 : bits == 20 ? 1 : 0; }

}  // namespace

DemoStream LpcmTone(const LpcmToneOptions& options) {
  constexpr uint8_t kLpcmSubstream = 0xA0;
  constexpr size_t kLpcmHeaderBytes = 7;

  DemoStream demo;
  demo.channels = options.channels;
  demo.sampleRate = options.sampleRate;
  const uint32_t frames_per_packet = options.sampleRate * kLpcmPacketMs / 1000;
  // Rounded down to whole 10 ms packets: 505 ms at 48000 Hz gives 50 * 480 = 24000 frames.
  const uint32_t frames = options.milliseconds / kLpcmPacketMs * frames_per_packet;
  LpcmToneBytes tone =
      DvdLpcmTone(frames, options.channels, options.sampleRate, options.bitsPerSample);
  demo.pcm = std::move(tone.pcm);
  // For 10 ms of stereo at 48000 Hz this is 480 * 4 = 1920 bytes at 16 bits, and 240 * 12 = 2880
  // at 24.
  const size_t packet_bytes = options.packetBytes
                                  ? options.packetBytes
                                  : frames_per_packet / tone.framesPerUnit * tone.unitBytes;
  const uint8_t rate_code = options.sampleRate == 96000 ? 1 : 0;

  const Packaging packaging = options.packaging;
  const GUID& major = packaging == Packaging::kPlain     ? MEDIATYPE_Audio
                      : packaging == Packaging::kDvdPack ? MEDIATYPE_DVD_ENCRYPTED_PACK
                                                         : MEDIATYPE_MPEG2_PES;
  demo.source.type = AudioType(major, MEDIASUBTYPE_DVD_LPCM_AUDIO);
  demo.source.type.SetWaveFormat(
      PcmWaveFormat(options.channels, options.sampleRate, options.bitsPerSample));

  for (size_t at = 0; at < tone.stream.size(); at += packet_bytes) {
    const auto first = tone.stream.begin() + static_cast<ptrdiff_t>(at);
    const std::vector<uint8_t> samples(
        first, first + static_cast<ptrdiff_t>(std::min(packet_bytes, tone.stream.size() - at)));
    // Rounds down to the start of a unit when packets cut through one. With 1000-byte packets of
    // 16-bit stereo, the second starts at frame 250, or 52083 units at 48000 Hz.
    const uint64_t frame = at / tone.unitBytes * tone.framesPerUnit;
    const auto start = static_cast<int64_t>(frame * 10000000 / options.sampleRate);
    SourceChunk chunk;
    chunk.timeValid = true;
    chunk.start = start;
    if (packaging == Packaging::kPlain) {
      chunk.bytes = samples;
      demo.source.chunks.push_back(std::move(chunk));
      continue;
    }
    // A PES packet of private stream 1: the header with a PTS, then the LPCM substream header
    // {substream id, frame count, first access unit (2), frame number, format, dynamic range}.
    std::vector<uint8_t> pes = {0, 0, 1, kPrivateStream1, 0, 0, 0x81, 0x80, 5, 0, 0, 0, 0, 0};
    // Overwrites the five zero bytes that the header reserves for the PTS.
    WritePts(&pes[9], start);
    // The layout that DvdLpcmWaveFormat reads: 24 bits, 96000 Hz and stereo give 0x91.
    const uint8_t format = static_cast<uint8_t>((DvdLpcmQuantisation(options.bitsPerSample) << 6) |
                                                (rate_code << 4) | (options.channels - 1));
    const uint8_t lpcm[kLpcmHeaderBytes] = {kLpcmSubstream, 1, 0, 4, 0, format, 0x80};
    pes.insert(pes.end(), lpcm, lpcm + kLpcmHeaderBytes);
    pes.insert(pes.end(), samples.begin(), samples.end());
    // Set once everything is appended, and stored big-endian. 1920 sample bytes give 14 + 7 + 1920
    // - 6 = 1935; the 16-bit field holds at most 65520 of them.
    Store<uint16_t>(&pes[4], __builtin_bswap16(static_cast<uint16_t>(pes.size() - 6)));
    if (packaging == Packaging::kDvdPack) {
      // An MPEG-2 pack header (ISO/IEC 13818-1 2.5.3.3) without stuffing.
      std::vector<uint8_t> pack = {0, 0, 1, kPackStart, 0x44, 0,    4,
                                   0, 4, 1, 0x01,       0x89, 0xC3, 0xF8};
      pack.insert(pack.end(), pes.begin(), pes.end());
      chunk.bytes = std::move(pack);
    } else {
      chunk.bytes = std::move(pes);
    }
    demo.source.chunks.push_back(std::move(chunk));
  }
  return demo;
}

// Width and packet size keep the defaults of LpcmToneOptions.
DemoStream DemoLpcmStream(Packaging packaging, uint32_t milliseconds, uint32_t channels,
                          uint32_t sample_rate) {
  return LpcmTone({.packaging = packaging,
                   .milliseconds = milliseconds,
                   .channels = channels,
                   .sampleRate = sample_rate});
}

}  // namespace kelto
