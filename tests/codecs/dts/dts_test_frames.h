// DTS frames with chosen fields, for the tests of the DTS family.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/codecs/codec_test_support.h"

namespace kelto::testing {

struct DtsCoreFields {
  uint32_t nblks = 15, fsize = 2011, amode = 9, sfreq = 13, lff = 1, pcmr = 0;
  uint32_t ext_audio_id = 0, ext_audio = 0;
  int xch_channels = 0;  // an XCh block of that many channels at the end of the core
};

// A whole core frame of fsize + 1 bytes.
inline std::vector<uint8_t> DtsCore(const DtsCoreFields& f) {
  BitWriter w;
  w.Put(0x7FFE8001, 32).Put(1, 1).Put(31, 5).Put(0, 1).Put(f.nblks, 7).Put(f.fsize, 14);
  w.Put(f.amode, 6).Put(f.sfreq, 4).Put(15, 5).Put(0, 5).Put(f.ext_audio_id, 3);
  w.Put(f.ext_audio, 1).Put(0, 1).Put(f.lff, 2).Put(0, 1).Put(0, 1).Put(7, 4).Put(0, 2);
  w.Put(f.pcmr, 3).Put(0, 2).Put(0, 4);
  std::vector<uint8_t> frame = w.Bytes(f.fsize + 1);
  if (f.xch_channels > 0) {
    // The XCh block ends where the core does, on a 4-byte boundary.
    const size_t block = 64, at = (frame.size() - block) & ~size_t{3};
    BitWriter x;
    x.Put(0x5A5A5A5A, 32).Put(uint32_t(frame.size() - at - 1), 10).Put(0, 4);
    x.Put(uint32_t(f.xch_channels - 1), 3);
    const std::vector<uint8_t> header = x.Bytes();
    std::copy(header.begin(), header.end(), frame.begin() + at);
  }
  return frame;
}

struct DtsExtensionFields {
  uint32_t bytes = 4000, bits = 24, rate_code = 13, channels = 6;
};

// An extension substream with one asset, padded to its size.
inline std::vector<uint8_t> DtsExtension(const DtsExtensionFields& f) {
  BitWriter w;
  w.Put(0x64582025, 32).Put(0, 8).Put(0, 2).Put(0, 1).Put(31, 8).Put(f.bytes - 1, 16);
  w.Put(1, 1).Put(2, 2).Put(0, 3).Put(0, 1).Put(0, 3).Put(0, 3).Put(1, 1).Put(0, 8).Put(0, 1);
  w.Put(f.bytes - 32, 16);  // the asset's size
  w.Put(31, 9).Put(0, 3).Put(0, 3).Put(f.bits - 1, 5).Put(f.rate_code, 4).Put(f.channels - 1, 8);
  return w.Bytes(f.bytes);
}

// A core followed, after its alignment pad, by extension substreams.
inline std::vector<uint8_t> DtsFrame(const std::vector<uint8_t>& core,
                                     const std::vector<std::vector<uint8_t>>& extensions) {
  std::vector<uint8_t> frame = core;
  if (!extensions.empty()) frame.resize(core.size() + core.size() % 4);
  for (const auto& e : extensions) frame.insert(frame.end(), e.begin(), e.end());
  return frame;
}

}  // namespace kelto::testing
