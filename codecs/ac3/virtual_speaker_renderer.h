// The virtual speaker renderer: turns a 5.1 programme of 16-bit PCM into two loudspeaker signals
// that give the impression of the missing speakers, or, for outputs of three to six channels,
// renders the front pair and passes the other channels on at half level.
//
// Per frame it mixes each surround channel with a tap of a small room (a feedback delay network of
// four lines) into an early reflection, sends the front pair and the early-reflection pair as sum
// and difference through FIRs (a shuffler) and recombines them into left and right, adds the
// centre, the front and the early mix through short filters, and feeds the bass-cut surrounds
// back into the room.
//
// The renderer is free functions over a state record and one working memory that the caller
// allocates (VirtualSpeakerGetStateSize, VirtualSpeakerGetMemorySize); every delay line and
// filter history lives in that one circular array of floats. It takes no lock and allocates
// nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/ac3/virtual_speaker_coefficients.h"
#include "support/bytes.h"

namespace kelto {

enum class VirtualSpeakerParam : uint32_t {
  kRateIndex = 0,    // 0 = 48 kHz, 1 = 44.1 kHz, 2 = 32 kHz
  kSpeakerMode = 1,  // which input channels are read (below)
  kWide = 2,         // 0 normal, 1 wide
};

// Speaker modes, by the input channels read (channel indices of a 5.1 frame in the order left,
// right, centre, LFE, left surround, right surround; the others count as silent):
//   0 none; 1 left as both fronts; 2 left, right; 3 and the centre;
//   4 and surround 4 as both surrounds; 5 and surrounds 4 and 5.
inline constexpr uint32_t kVirtualSpeakerModes = 6;
inline constexpr uint32_t kVirtualSpeakerFullMode = 5;
inline constexpr uint32_t kVirtualSpeakerMinOutputs = 2;
inline constexpr uint32_t kVirtualSpeakerMaxOutputs = 6;

// Where each part of a frame's work sits in the working memory, counted from the frame's write
// position: delay lines, filter histories and the room's inputs, as the set's skips and spans
// lay them out one after another down the memory.
struct VirtualSpeakerWalk {
  std::array<int, 4> line_read{};  // tap 0 of each room line's read
  int right_section = 0, left_section = 0;
  std::array<int, 4> fir_push{}, fir_read{};  // where each shuffler input goes and tap 0 reads
  int left_output = 0, right_output = 0;
  std::array<int, 4> room_input{};  // where each line's new input goes
  int bottom = 0;                   // the last position touched: 1 − delay length

  // The positions a frame covers, both ends included.
  int Length() const { return 1 - bottom + 1; }
};

VirtualSpeakerWalk PlanVirtualSpeakerWalk(const VirtualSpeakerSet& set);

struct VirtualSpeakerState {
  uint32_t requested_rate = 0, requested_mode = 0, requested_wide = 0;
  std::span<float> memory;
  uint32_t write_position = 0;  // the slot of the memory that the current frame starts at
  uint32_t applied_rate = 0, applied_wide = 0, applied_mode = 0;
  uint32_t delay_length = 0;  // slots of the memory in use
  const VirtualSpeakerSet* set = nullptr;
  VirtualSpeakerWalk walk;
};

size_t VirtualSpeakerGetStateSize();
// 13852: the longest set's working memory, kVirtualSpeakerMaxDelay floats.
size_t VirtualSpeakerGetMemorySize();

// Sets the renderer to 48 kHz, normal width, mode 0, with a cleared memory. Non-zero when
// `memory` is shorter than kVirtualSpeakerMaxDelay floats.
int VirtualSpeakerInit(VirtualSpeakerState& state, std::span<float> memory);

// Requests a setting; it takes effect at the next VirtualSpeakerProcess.
void VirtualSpeakerSetParam(VirtualSpeakerState& state, VirtualSpeakerParam id, uint32_t value);

// Applies the requested settings, clearing the memory: 0. A width other than 0 or 1, a rate index
// without a set or a mode above 5 is refused (non-zero): the requests go back to the applied
// settings and nothing else changes.
int VirtualSpeakerConfigure(VirtualSpeakerState& state);

// Renders `frames` interleaved frames of 16-bit little-endian samples: output channels 0 and 1
// are the rendered pair, channels 2 on carry the input channels that the output count passes on
// (3 outputs: 2; 4: 3, 4; 5: 2, 3, 4; 6: 2, 3, 4, 5), halved. Applies any pending settings first.
// Renders nothing and answers false when the output has fewer than 2 or more than 6 channels, the
// input lacks a channel that the mode or the pass-through reads, or a buffer cannot hold the
// frames.
bool VirtualSpeakerProcess(VirtualSpeakerState& state, ConstBytes input, Bytes output,
                           size_t frames, uint32_t input_channels, uint32_t output_channels);

}  // namespace kelto
