/*
 * Gives the codec tests their input and their reference: files, the output of host programs, AUs
 * cut from a stream, PES packets pulled from an m2ts file, and headers built bit by bit. A typical
 * test finds a file with StreamPath, loads it with ReadFile, cuts it with TakeAllAUs and compares
 * the decoded samples with what RunCommand captured. A missing folder or program comes back as an
 * empty optional, which lets the caller skip instead of fail.
 */
#include "tests/codecs/codec_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "stream/streaming_buffer.h"

namespace kelto::testing {

// An empty variable counts as unset. The file itself is not looked for, so StreamPath("") serves
// as a test of whether the streams are configured at all.
std::optional<std::string> StreamPath(const std::string& relative) {
  const char* root = std::getenv("QUORVANTEL_STREAMS");
  if (!root || !*root) return std::nullopt;
  return std::string(root) + "/" + relative;
}

// A file that cannot be opened reads as an empty vector, with no error of its own.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void WriteFile(const std::string& path, ConstBytes bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::vector<uint8_t>> RunCommand(const std::string& command) {
#ifdef _WIN32
  (void)command;
  return std::nullopt;  // the reference programs are the host's, out of a Windows process's reach
#else
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::vector<uint8_t> out;
  uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
    out.insert(out.end(), chunk, chunk + n);
  }
  // Output is kept only when the shell reports status 0, so a program that fails halfway does not
  // pass its partial output off as a reference.
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
#endif
}

// Named after the process, so that test programs running side by side do not share files.
std::string TempPath(const std::string& name) {
  std::string file = "quorvantel_";
  file += std::to_string(getpid());
  file += '_';
  file += name;
  return (std::filesystem::temp_directory_path() / file).string();
}

// `packet_bytes` must not be zero, or the loop would never advance.
std::vector<CountedPtr<AUBase>> TakeAllAUs(AUBaseAssembler& assembler, ConstBytes stream,
                                           size_t packet_bytes) {
  std::vector<CountedPtr<AUBase>> aus;
  auto take = [&] {
    while (CountedPtr<AUBase> au = assembler.GetNextAU()) aus.push_back(std::move(au));
  };
  for (size_t at = 0; at < stream.size(); at += packet_bytes) {
    const ConstBytes part = stream.subspan(at, std::min(packet_bytes, stream.size() - at));
    StreamingProps props;
    if (at == 0) props.timeValid = true;
    assembler.Deliver(MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(part), props));
    // Drains the assembler until GetNextAU gives null, so an AU that is ready does not wait for
    // the next part.
    take();
    assembler.ReleasePackets();
  }
  assembler.SetProperty(AsmProp_EndOfStream, 1);
  // A second drain is needed because a frame may be held until the assembler knows that no more
  // data follows.
  take();
  return aus;
}

std::vector<std::vector<uint8_t>> M2tsPesPackets(ConstBytes m2ts) {
  constexpr size_t kM2tsPacketBytes = 192;  // a 4-byte arrival stamp, then a transport packet
  constexpr size_t kTsPacketBytes = 188;
  constexpr uint8_t kPrivateStream1 = 0xBD;
  std::vector<uint8_t> stream;
  int pid = -1;
  for (size_t at = 0; at + kM2tsPacketBytes <= m2ts.size(); at += kM2tsPacketBytes) {
    const ConstBytes ts = m2ts.subspan(at + kM2tsPacketBytes - kTsPacketBytes, kTsPacketBytes);
    const int packet_pid = (ts[1] & 0x1F) << 8 | ts[2];
    const bool unit_start = (ts[1] & 0x40) != 0;
    const int control = ts[3] >> 4 & 3;
    size_t payload = 4;
    // An adaptation field is its length byte plus that many bytes: a length of 7 puts the payload
    // at 4 + 1 + 7 = 12. A length of 183 gives 188, which leaves no payload, and the packet is
    // skipped.
    if (control & 2) payload += 1 + ts[4];
    if (!(control & 1) || payload >= ts.size()) continue;
    const ConstBytes data = ts.subspan(payload);
    // The first payload that opens a private-stream-1 PES packet fixes the PID. Until then `pid`
    // is -1, which matches no packet, so data from before that start is dropped.
    if (pid < 0 && unit_start && data.size() > 3 && data[0] == 0 && data[1] == 0 && data[2] == 1 &&
        data[3] == kPrivateStream1) {
      pid = packet_pid;
    }
    if (packet_pid == pid) stream.insert(stream.end(), data.begin(), data.end());
  }
  std::vector<std::vector<uint8_t>> packets;
  for (size_t at = 0; at + 6 <= stream.size();) {
    // The 16-bit length counts what follows the first 6 bytes: 0x07 0xD6 is 2006, so the packet
    // takes 2012. A length of zero, or a last packet cut short, ends the walk.
    const size_t length = 6 + (size_t{stream[at + 4]} << 8 | stream[at + 5]);
    if (length == 6 || at + length > stream.size()) break;
    packets.emplace_back(stream.begin() + at, stream.begin() + at + length);
    at += length;
  }
  return packets;
}

std::vector<int16_t> AsSamples16(ConstBytes bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // The cast brings back the sign: bytes FF FF make 65535, which becomes -1. An odd last byte is
    // dropped.
    samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return samples;
}

// Only the common length is compared, so callers check the sizes separately. Widening to int keeps
// the extreme case, 32767 against -32768, at 65535.
int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  int largest = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    largest = std::max(largest, std::abs(int{a[i]} - int{b[i]}));
  }
  return largest;
}

// Takes the low `bits` bits of `value`, at most 32. `used_` starts at 8, so the first bit appends
// a byte: Put(5, 3) on an empty writer leaves 0xA0.
BitWriter& BitWriter::Put(uint32_t value, int bits) {
  for (int bit = bits - 1; bit >= 0; --bit) {
    if (used_ == 8) {
      bytes_.push_back(0);
      used_ = 0;
    }
    if ((value >> bit) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
    ++used_;
  }
  return *this;
}

// Pads with zero bytes up to `at_least` but never shortens; the unused low bits of the last byte
// are zero too.
std::vector<uint8_t> BitWriter::Bytes(size_t at_least) const {
  std::vector<uint8_t> out = bytes_;
  if (out.size() < at_least) out.resize(at_least);
  return out;
}

}  // namespace kelto::testing
