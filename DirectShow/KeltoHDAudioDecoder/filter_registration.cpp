/*
 * Builds the constant record that describes the filter, its two pins and their media types for
 * DirectShow registration. The records point at one another instead of holding copies, so all of
 * them live at namespace scope.
 */
#include <array>

#include "DirectShow/KeltoHDAudioDecoder/input_media_types.h"
#include "DirectShow/KeltoHDAudioDecoder/module_classes.h"
#include "platform/media_subtypes.h"

namespace kelto {
namespace {

// Fills the list from InputMediaTypes() during static initialization, so that function must
// already work before main or DllMain's own code runs.
std::array<AMOVIESETUP_MEDIATYPE, kInputTypeCount> InputPinTypes() {
  std::array<AMOVIESETUP_MEDIATYPE, kInputTypeCount> types{};
  for (size_t i = 0; i < kInputTypeCount; ++i) {
    types[i] = {InputMediaTypes()[i].majortype, InputMediaTypes()[i].subtype};
  }
  return types;
}

const std::array<AMOVIESETUP_MEDIATYPE, kInputTypeCount> input_pin_types = InputPinTypes();
const AMOVIESETUP_MEDIATYPE output_pin_types[] = {
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM},
    {&MEDIATYPE_Audio, &kSubtypeSpdif},
};

// The strings are the registration format's, which takes them as writable.
wchar_t input_pin_name[] = L"Input";
wchar_t output_pin_name[] = L"Output";

// The second flag marks the output pin. Each pin also names the other one as its counterpart.
const AMOVIESETUP_PIN filter_pins[] = {
    {input_pin_name, FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, output_pin_name,
     static_cast<UINT>(input_pin_types.size()), input_pin_types.data()},
    {output_pin_name, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, input_pin_name,
     static_cast<UINT>(std::size(output_pin_types)), output_pin_types},
};

const AMOVIESETUP_FILTER filter_setup = {&CLSID_KeltoAudioDecoder, kAudioFilterName,
                                         kAudioFilterMerit,
                                         static_cast<UINT>(std::size(filter_pins)), filter_pins};

}  // namespace

const AMOVIESETUP_FILTER& AudioFilterSetup() { return filter_setup; }

}  // namespace kelto
