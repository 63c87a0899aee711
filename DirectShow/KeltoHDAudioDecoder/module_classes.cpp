#include "DirectShow/KeltoHDAudioDecoder/module_classes.h"

#include "DirectShow/KeltoHDAudioDecoder/audio_filter_public_api.h"
#include "DirectShow/KeltoHDAudioDecoder/general_properties.h"

namespace kelto {
namespace {

// The module's classes, in this order: the filter, then its property page, each as {name, CLSID,
// creation function, load/unload routine, registration data}.
const CFactoryTemplate module_templates[] = {
    {kAudioFilterName, &CLSID_KeltoAudioDecoder, &AudioFilterWithPublicAPI::CreateInstance, nullptr,
     &AudioFilterSetup()},
    {kPropertyPageName, &CLSID_KeltoAudioPropertyPage, &CGeneralProperties::CreateInstance, nullptr,
     nullptr},
};

}  // namespace

std::span<const CFactoryTemplate> ModuleTemplates() { return module_templates; }

}  // namespace kelto
