#include "DirectShow/KeltoHDAudioDecoder/module_classes.h"

#include <array>

namespace kelto {
namespace {

// The module's classes, in this order: the filter, then its property page, each as {name, CLSID,
// creation function, load/unload routine, registration data}; e.g. {kAudioFilterName,
// &CLSID_KeltoAudioDecoder, &AudioFilterWithPublicAPI::CreateInstance, nullptr,
// &AudioFilterSetup()}. Each joins as its class is built.
const std::array<CFactoryTemplate, 0> module_templates{};

}  // namespace

std::span<const CFactoryTemplate> ModuleTemplates() { return module_templates; }

}  // namespace kelto
