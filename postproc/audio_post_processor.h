#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/audio_format.h"
#include "support/bytes.h"

namespace kelto {

// One stage of PCM processing behind a decoder. For each block the chain names the output buffer,
// has the input written into the input buffer, announces it with AddInputBytes and calls Process.
// A stage takes no lock: it runs under its decoder's.
class AudioPostProcessor {
 public:
  AudioPostProcessor(const AudioPostProcessor&) = delete;
  AudioPostProcessor& operator=(const AudioPostProcessor&) = delete;
  virtual ~AudioPostProcessor() = default;

  const AudioFormatRecord& InputFormat() const { return input_format_; }
  const AudioFormatRecord& OutputFormat() const { return output_format_; }

  void SetOutputBuffer(Bytes buffer) { output_buffer_ = buffer; }
  Bytes GetOutputBuffer() const { return output_buffer_; }

  // A stage that works in place has its input written straight into its output buffer.
  Bytes GetInputBuffer() { return in_place_ ? output_buffer_ : Bytes(own_buffer_); }
  size_t GetInputSize() { return GetInputBuffer().size(); }

  // Input that cannot lie within the input buffer is dropped whole.
  void AddInputBytes(size_t bytes);

  // Transforms the pending input and gives the bytes written to the output buffer; no answer stops
  // the chain. As it stands here, it passes the bytes on unchanged.
  virtual std::optional<size_t> Process();

  // Forgets the pending input and any history.
  virtual void Reset() { pending_ = 0; }

 protected:
  // A stage that works in place.
  AudioPostProcessor(const AudioFormatRecord& input, const AudioFormatRecord& output);
  // A stage with an input buffer of its own.
  AudioPostProcessor(const AudioFormatRecord& input, const AudioFormatRecord& output,
                     size_t buffer_bytes);

  // The input announced since the last call.
  Bytes TakePending();

 private:
  const AudioFormatRecord input_format_;
  const AudioFormatRecord output_format_;
  const bool in_place_;
  std::vector<uint8_t> own_buffer_;
  Bytes output_buffer_;
  size_t pending_ = 0;
};

}  // namespace kelto
