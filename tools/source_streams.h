// What the push source plays: an elementary-stream file cut into chunks, the first audio stream of
// a DVD program stream (.vob) as DVD packs or PES packets, that of a Blu-ray transport stream
// (.m2ts), or a generated DVD LPCM tone with the PCM it must decode to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/push_source.h"

namespace kelto {

enum class Packaging { kPlain, kDvdPack, kPes };

// By the file's extension: .ac3 .ec3 .dts .thd .mlp .mp2 .aac, or .vob. Empty for an unknown
// extension; `error` says why. An elementary stream is cut into chunks of `chunk_bytes`.
std::optional<SourceOptions> SourceFromFile(const std::wstring& path, Packaging vob_packaging,
                                            std::string* error, size_t chunk_bytes = 4096);

// The elementary stream in `bytes`, cut into chunks of `chunk_bytes`, under `subtype`.
SourceOptions ElementarySource(std::vector<uint8_t> bytes, const GUID& subtype,
                               size_t chunk_bytes = 4096);

// The packets of the first audio stream of a program stream (ISO/IEC 13818-1 packs), with
// each PES packet's time stamp.
std::optional<SourceOptions> ProgramStreamSource(const std::vector<uint8_t>& file,
                                                 Packaging packaging);

// The first private stream 1 of a Blu-ray transport stream (.m2ts: each 188-byte transport
// packet behind a 4-byte arrival stamp, ISO/IEC 13818-1 2.4.3): its PES packets (kPes), or their
// payloads as plain samples (any other packaging), with each packet's time stamp, under
// `subtype`. Blu-ray LPCM announces the rate, width and channel count of its first frame header.
std::optional<SourceOptions> TransportStreamSource(const std::vector<uint8_t>& file,
                                                   const GUID& subtype, Packaging packaging);

struct DemoStream {
  SourceOptions source;
  // Little-endian interleaved, what a decoder must give: 16-bit samples, the top 16 bits of
  // 20-bit ones, or 24-bit samples.
  std::vector<uint8_t> pcm;
  uint32_t channels = 0;
  uint32_t sampleRate = 0;
};

struct LpcmToneOptions {
  Packaging packaging = Packaging::kPlain;
  uint32_t milliseconds = 500;
  uint32_t channels = 2;
  uint32_t sampleRate = 48000;
  uint32_t bitsPerSample = 16;  // 16, 20 or 24
  // The LPCM bytes of each packet; 0 cuts them 10 ms a packet. Each packet is stamped with the
  // time of the sample frame it begins in.
  size_t packetBytes = 0;
};

// A tone in DVD LPCM: big-endian samples, and for 20 and 24 bits groups of two sample frames, the
// top 16 bits of each sample first and their low bits after them. Time stamps start at 0.
DemoStream LpcmTone(const LpcmToneOptions& options);

// A 16-bit tone, 10 ms a packet.
DemoStream DemoLpcmStream(Packaging packaging, uint32_t milliseconds = 500, uint32_t channels = 2,
                          uint32_t sample_rate = 48000);

}  // namespace kelto
