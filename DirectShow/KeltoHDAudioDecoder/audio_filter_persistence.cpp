// Where the filter's settings meet the registry and the graph's stream. The filter keeps no record
// of its own yet: the settings keep their values at construction, and a saved graph holds only the
// version prefix.
#include "DirectShow/KeltoHDAudioDecoder/audio_filter.h"

namespace kelto {

void AudioFilter::LoadRegistrySettings() {}

HRESULT AudioFilter::SaveSettings() { return S_OK; }

HRESULT AudioFilter::WriteToStream(IStream* /*stream*/) { return S_OK; }

HRESULT AudioFilter::ReadFromStream(IStream* /*stream*/) { return S_OK; }

int AudioFilter::SizeMax() { return 0; }

}  // namespace kelto
