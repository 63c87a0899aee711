// The speakers of an AAC program configuration element (ISO/IEC 14496-3 clause 4.5.1.2, ISO/IEC
// 13818-7 clause 8.5): the layout of a stream whose ADTS header gives channel configuration 0.
// The AAC module reads it too, to tell which speaker each decoded channel stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelto {

struct ProgramConfigLayout {
  enum Result {
    kLayout,     // `channels` and `mask` hold it
    kNone,       // the frame does not open with a program configuration element
    kTruncated,  // the bytes end inside the element
  };

  Result result = kNone;
  uint32_t channels = 0;
  uint32_t mask = 0;  // the speakers of the extensible wave format; 0 when they do not all fit
  // Where the element ends, comment included: a byte offset into the frame; 0 when the bytes end
  // before it does.
  size_t end = 0;
};

// The program configuration element that opens the first raw data block of the ADTS frame whose
// first `size` bytes are at `frame`.
ProgramConfigLayout ReadAdtsProgramConfig(const uint8_t* frame, size_t size);

// An ADTS frame that holds the program configuration element of the frame at `frame` alone: the
// layout without any audio, for a decoder that joins the stream after the frames that carry it.
// Empty when the frame does not open with a whole element, or one whose channels all have a
// speaker.
std::vector<uint8_t> AdtsProgramConfigFrame(const uint8_t* frame, size_t size);

}  // namespace kelto
