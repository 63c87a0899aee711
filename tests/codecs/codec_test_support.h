// What the codec tests share: the real streams, ffmpeg as the reference, and a whole stream taken
// through an assembler.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stream/au_base_assembler.h"
#include "support/bytes.h"

namespace kelto::testing {

// The path of a file among the real streams; none when QUORVANTEL_STREAMS is unset.
std::optional<std::string> StreamPath(const std::string& relative);
std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, ConstBytes bytes);

// What a shell command writes to its standard output; none when it fails or cannot run here.
std::optional<std::vector<uint8_t>> RunCommand(const std::string& command);

// A scratch file name under the system's temporary folder.
std::string TempPath(const std::string& name);

// Delivers `stream` in packets of `packet_bytes`, the first stamped with time 0, takes every AU,
// then ends the stream and takes the rest.
std::vector<CountedPtr<AUBase>> TakeAllAUs(AUBaseAssembler& assembler, ConstBytes stream,
                                           size_t packet_bytes = 4000);

// The PES packets of the first private-stream-1 elementary stream of an m2ts file (ISO/IEC
// 13818-1, 2.4.3, in 192-byte packets behind their arrival stamps), each as its own byte run.
std::vector<std::vector<uint8_t>> M2tsPesPackets(ConstBytes m2ts);

// A PES packet's payload, behind its header.
inline ConstBytes PesPayload(ConstBytes packet) { return packet.subspan(9 + size_t{packet[8]}); }

// 16-bit little-endian samples.
std::vector<int16_t> AsSamples16(ConstBytes bytes);

// The largest difference between two sample sequences of the same length.
int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b);

// Writes fields most significant bit first, for building headers.
class BitWriter {
 public:
  BitWriter& Put(uint32_t value, int bits);
  std::vector<uint8_t> Bytes(size_t at_least = 0) const;

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 8;  // of the last byte
};

}  // namespace kelto::testing
