/*
 * Passes frames and output buffers to the library converter it owns, and turns the library's
 * size_t counts into the 32-bit lengths that callers take.
 */
#include "codecs/spdif/eac3_to_ac3_converter.h"

namespace kelto {

std::unique_ptr<EAC3ToAC3Converter> EAC3ToAC3Converter::Create(const Ac3Layout& first_frame) {
  auto library =
      Ac3ConverterLibrary::Create(first_frame.sampleRate, first_frame.acmod, first_frame.lfe);
  if (!library) return nullptr;
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<EAC3ToAC3Converter>(new EAC3ToAC3Converter(std::move(library)));
}

bool EAC3ToAC3Converter::Convert(ConstBytes frame, Bytes out, uint32_t* out_bytes) {
  // A failed call reports 0 bytes, whatever the library has counted.
  size_t written = 0;
  const bool converted = library_->Convert(frame, out, &written);
  *out_bytes = converted ? static_cast<uint32_t>(written) : 0;
  return converted;
}

bool EAC3ToAC3Converter::Finish(Bytes out, uint32_t* out_bytes) {
  size_t written = 0;
  const bool finished = library_->Finish(out, &written);
  *out_bytes = finished ? static_cast<uint32_t>(written) : 0;
  return finished;
}

}  // namespace kelto
