#include "codecs/aac/mc_aac_audio_decoder.h"

#include <cstring>

#include "codecs/aac/program_config.h"

namespace kelto {
namespace {

template <class Function>
Function FunctionAt(const void* record, size_t offset) {
  Function function;
  std::memcpy(&function, static_cast<const uint8_t*>(record) + offset, sizeof function);
  return function;
}

uint32_t WordAt(const uint8_t* record, size_t offset) {
  uint32_t word;
  std::memcpy(&word, record + offset, sizeof word);
  return word;
}

// ADTS channel configuration 0: the layout lies in a program configuration element.
bool NamesItsLayoutElsewhere(const uint8_t* in, uint32_t in_length) {
  return in_length >= 4 && ((in[2] & 1) << 2 | in[3] >> 6) == 0;
}

}  // namespace

MCAACAudioDecoder::MCAACAudioDecoder(const char* module_name) {
  const auto path = LoadedModule::BesideModule(module_name, aac_module::kFileName);
  if (!path) return;
  module_ = LoadedModule::Load(*path);
  if (!module_) return;
  open_ = reinterpret_cast<aac_module::OpenFunction>(module_->Entry(aac_module::kOpenEntry));
  if (!open_) module_.reset();
}

MCAACAudioDecoder::~MCAACAudioDecoder() {
  CloseStream();
  module_.reset();
}

void MCAACAudioDecoder::Reset() {
  MutexBaseLock hold(lock_);
  CloseStream();
  AudioAUDec::Reset();
}

void MCAACAudioDecoder::CloseStream() {
  if (stream_) close_(stream_);
  stream_ = nullptr;
  stream_info_ = nullptr;
}

uint32_t MCAACAudioDecoder::Control(uint32_t id, void* pointer, uint32_t size) const {
  return control_(stream_, 0, id, pointer, size);
}

// An encoder may send the program configuration in the first frame alone, so the decoder keeps the
// last one it was given for the frames after a reset.
void MCAACAudioDecoder::NoteProgramConfig(const uint8_t* in, uint32_t in_length) {
  frame_has_program_config_ = false;
  if (!NamesItsLayoutElsewhere(in, in_length)) return;
  std::vector<uint8_t> alone = AdtsProgramConfigFrame(in, in_length);
  if (alone.empty()) return;
  frame_has_program_config_ = true;
  if (alone != program_config_) program_config_ = std::move(alone);
}

// The module learns the stream from its first frame, which it is then given again to decode into
// the output. A frame whose layout lies in a program configuration that an earlier frame carried
// is announced by that configuration alone: a frame without audio, which leaves no trace in the
// module's state.
bool MCAACAudioDecoder::OpenStream(const uint8_t* in, uint32_t in_length, uint8_t* out,
                                   uint32_t capacity) {
  stream_ = open_(nullptr, nullptr, nullptr);
  if (!stream_) return false;
  push_ = FunctionAt<aac_module::PushFunction>(stream_, aac_module::kPushOffset);
  control_ = FunctionAt<aac_module::ControlFunction>(stream_, aac_module::kControlOffset);
  close_ = FunctionAt<aac_module::CloseFunction>(stream_, aac_module::kCloseOffset);

  Control(aac_module::kOpen, nullptr, 0);
  if (!frame_has_program_config_ && !program_config_.empty() &&
      NamesItsLayoutElsewhere(in, in_length)) {
    push_(stream_, program_config_.data(), static_cast<uint32_t>(program_config_.size()));
  } else {
    push_(stream_, in, in_length);
  }
  if ((Control(aac_module::kDecode, nullptr, 0) & aac_module::kSucceeded) == 0) return false;
  void* info = nullptr;
  Control(aac_module::kStreamInfo, &info, sizeof(uint32_t));
  stream_info_ = static_cast<const uint8_t*>(info);
  if (!stream_info_ || WordAt(stream_info_, aac_module::kInfoBitsOffset) != aac_module::kInfoBits ||
      WordAt(stream_info_, aac_module::kInfoStateOffset) == aac_module::kStreamFailed) {
    return false;
  }
  Control(aac_module::kStart, nullptr, 0);
  output_ = {out, capacity};
  Control(aac_module::kSetOutput, &output_, sizeof output_);
  return true;
}

// A stream that could not be opened is closed again, so that the next frame tries afresh: the
// first frame after a seek may well be damaged.
bool MCAACAudioDecoder::Decode(const uint8_t* in, uint32_t in_length, uint8_t* out,
                               uint32_t* out_length, AUBase*) {
  const uint32_t capacity = *out_length;
  *out_length = 0;
  if (!open_) return false;
  NoteProgramConfig(in, in_length);
  if (!stream_ && !OpenStream(in, in_length, out, capacity)) {
    CloseStream();
    return false;
  }
  output_ = {out, capacity};
  push_(stream_, in, in_length);
  if ((Control(aac_module::kDecode, nullptr, 0) & aac_module::kSucceeded) == 0) return false;
  if (output_.size > capacity) return false;
  *out_length = output_.size;
  return true;
}

}  // namespace kelto
