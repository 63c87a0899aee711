// Headers of AC-3 and E-AC-3 frames with chosen fields, for the tests of the AC-3 family.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/codecs/codec_test_support.h"

namespace kelto::testing {

struct Ac3Fields {
  uint32_t fscod = 0, frmsizecod = 36, bsid = 8, acmod = 7, lfeon = 1;
  int dsurexmod = -1;  // with bsid 6: the extended information that carries it
};

inline std::vector<uint8_t> Ac3Header(const Ac3Fields& f) {
  BitWriter w;
  w.Put(0x0B77, 16).Put(0, 16).Put(f.fscod, 2).Put(f.frmsizecod, 6).Put(f.bsid, 5).Put(0, 3);
  w.Put(f.acmod, 3);
  if ((f.acmod & 1) && f.acmod != 1) w.Put(1, 2);
  if (f.acmod & 4) w.Put(1, 2);
  if (f.acmod == 2) w.Put(2, 2);
  w.Put(f.lfeon, 1).Put(27, 5).Put(0, 3);
  if (f.acmod == 0) w.Put(27, 5).Put(0, 3);
  w.Put(0, 2);
  if (f.bsid == 6) {
    w.Put(0, 1);
    w.Put(f.dsurexmod >= 0, 1);
    if (f.dsurexmod >= 0) w.Put(uint32_t(f.dsurexmod), 2).Put(0, 2 + 1 + 8 + 1);
  }
  return w.Bytes(32);
}

struct Eac3Fields {
  uint32_t strmtyp = 0, substreamid = 0, frmsiz = 511, fscod = 0, blockcode = 3, acmod = 7;
  uint32_t lfeon = 1;
  int chanmap = -1;
};

inline std::vector<uint8_t> Eac3Header(const Eac3Fields& f) {
  BitWriter w;
  w.Put(0x0B77, 16).Put(f.strmtyp, 2).Put(f.substreamid, 3).Put(f.frmsiz, 11).Put(f.fscod, 2);
  w.Put(f.blockcode, 2).Put(f.acmod, 3).Put(f.lfeon, 1).Put(16, 5).Put(27, 5).Put(0, 1);
  if (f.acmod == 0) w.Put(27, 5).Put(0, 1);
  if (f.strmtyp == 1) {
    w.Put(f.chanmap >= 0, 1);
    if (f.chanmap >= 0) w.Put(uint32_t(f.chanmap), 16);
  }
  return w.Bytes(32);
}

// A whole frame: the header, then zeros up to the frame's length.
inline std::vector<uint8_t> PadTo(std::vector<uint8_t> header, size_t bytes) {
  header.resize(bytes);
  return header;
}

}  // namespace kelto::testing
