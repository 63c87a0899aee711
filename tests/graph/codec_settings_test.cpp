// The filter's settings through the module's own interfaces: ICodecAPI, the registry under the
// settings key, and the record a saved graph keeps.
#include <dsound.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <optional>
#include <vector>

#include "DirectShow/KeltoHDAudioDecoder/codec_properties.h"
#include "DirectShow/KeltoHDAudioDecoder/module_classes.h"
#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"
#include "tests/graph/filter_graph.h"
#include "tools/source_streams.h"

namespace kelto {
namespace {

using P = CodecProperty;

// What DirectSound tells this process, as the filter reads it.
uint32_t SpeakerConfig() {
  // The answer differs between machines, so tests compare with this live value instead of a fixed
  // one. When DirectSound cannot be created, as without a sound device, config keeps its 4.
  IDirectSound8* sound = nullptr;
  DWORD config = 4;
  if (SUCCEEDED(DirectSoundCreate8(nullptr, &sound, nullptr)) && sound) {
    sound->GetSpeakerConfig(&config);
    sound->Release();
  }
  return config;
}

// The cast carries 0xFFFFFFFF through the signed field as -1, and Get casts it back.
VARIANT Int(uint32_t value) {
  VARIANT variant;
  VariantInit(&variant);
  variant.vt = VT_INT;
  variant.intVal = static_cast<INT>(value);
  return variant;
}

// Seeks to the end to learn the size, then reads from the start. The stream is left rewound, and
// the round-trip tests rely on that when they hand the same stream to a second filter.
std::vector<uint8_t> Contents(IStream* stream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER end{};
  stream->Seek(zero, STREAM_SEEK_END, &end);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::vector<uint8_t> bytes(end.QuadPart);
  ULONG read = 0;
  if (!bytes.empty()) stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  // Trims to what was really read, so a short read shows up as a size mismatch and not as trailing
  // zeros.
  bytes.resize(read);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return bytes;
}

// With a null handle the stream allocates its own memory, and TRUE makes it free that memory on
// its last release. It is rewound after the write, so a reader starts at the first byte.
ComPtr<IStream> MemoryStream(const std::vector<uint8_t>& bytes = {}) {
  ComPtr<IStream> stream;
  CreateStreamOnHGlobal(nullptr, TRUE, stream.Receive());
  ULONG written = 0;
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

// A stream that takes no bytes and gives `readable` bytes of 0x7F before it fails.
class BrokenStream final : public IStream {
 public:
  explicit BrokenStream(ULONG readable) : readable_(readable) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IStream && iid != IID_ISequentialStream) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IStream*>(this);
    return S_OK;
  }
  // The object lives on a test's stack, so references are not counted and nothing is deleted.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Read(void* data, ULONG bytes, ULONG* read) override {
    // The budget runs across all reads. With 30 readable bytes, a read of 24 succeeds and leaves
    // 6; a following read of 44 gets those 6 and STG_E_READFAULT.
    const ULONG given = std::min(bytes, readable_);
    std::memset(data, 0x7F, given);
    readable_ -= given;
    if (read) *read = given;
    return given == bytes ? S_OK : STG_E_READFAULT;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
    if (written) *written = 0;
    return STG_E_MEDIUMFULL;
  }
  // From here down everything is refused, so code that is handed this stream can get data only by
  // plain reads in order.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  ULONG readable_;
};

class CodecSettingsTest : public SettingsGraphTest {
 protected:
  // Settings in the registry are read while the filter is constructed, so a test must write them
  // before it calls this.
  ComPtr<ICodecAPI> NewFilter() {
    ComPtr<ICodecAPI> api;
    EXPECT_EQ(Module().Create(CLSID_KeltoAudioDecoder, IID_ICodecAPI, &api), S_OK);
    return api;
  }

  static uint32_t Get(ICodecAPI* api, P property) {
    // The odd starting value makes a call that reports success without writing anything stand out.
    VARIANT value = Int(0xDEAD);
    EXPECT_EQ(api->GetValue(&Info(property).guid, &value), S_OK) << Info(property).name;
    EXPECT_EQ(value.vt, VT_INT);
    return static_cast<uint32_t>(value.intVal);
  }
  // Returns the result unchecked. A refused value is S_FALSE, which SUCCEEDED would accept, so
  // callers compare the exact code.
  static HRESULT Set(ICodecAPI* api, P property, uint32_t v) {
    VARIANT value = Int(v);
    return api->SetValue(&Info(property).guid, &value);
  }
};

TEST_F(CodecSettingsTest, FirstConstructionWritesEveryValue) {
  ComPtr<ICodecAPI> api = NewFilter();
  ASSERT_TRUE(api);
  // The gain is stored in thousandths: 1000 stands for 1.0. Renaming a key or changing a value
  // here means that settings already stored are read differently.
  const std::pair<const char*, DWORD> written[] = {
      {"Convt24to16", 0},
      {"UprateTo48K", 0},
      {"DolbyAudioGain", 1000},
      {"OutputSetting", 9},
      {"LPCMOuputOptions", 11},
      {"MPEGOuputOptions", 0},
      {"AC3OuputOptions", 11},
      {"DTSOuputOptions", 11},
      {"OutputFormat", 0},
      {"CompressionMode", 2},
      {"LFEType", 1},
      {"LFEMixType", 0},
      {"UseSystemOutputSettings", 1},
      {"CurrentRoom", 0},
      {"VCDChannel", 0},
      {"SPDIFMode", 9},
      {"HeadphoneMode", 3},
      {"MuteOutput", 0},
      {"MaxSampleRate", 0xFFFFFFFF},
      {"MaxBitsPerSample", 0xFFFFFFFF},
  };
  for (const auto& [name, value] : written) EXPECT_EQ(SettingsKey::Read(name), value) << name;
  // The virtualizer switches and DTSES have no value in the registry after construction.
  for (const char* name : {"DVS", "DPL2", "DDEX", "DTSES"}) {
    EXPECT_EQ(SettingsKey::Read(name), std::nullopt) << name;
  }
  // The system's speakers steer the output while the registry keeps the stored setting.
  EXPECT_EQ(Get(api.Get(), P::OutputSetting), SpeakerConfigToOutputSetting(SpeakerConfig()));
}

TEST_F(CodecSettingsTest, StoredValuesAreReadAndWrittenBack) {
  // Any stored value is possible here: 5 is taken as 1, and the registry then holds 1 as well.
  SettingsKey::Write("Convt24to16", 5);
  // 4.007 has no exact double. If the product with 1000 came out just below 4007 and were cut off,
  // 4006 would be written, and the gain would drift with every new filter.
  SettingsKey::Write("DolbyAudioGain", 4007);
  // Without this, the OutputSetting read below would follow the system's speakers and not the
  // stored 5.
  SettingsKey::Write("UseSystemOutputSettings", 0);
  SettingsKey::Write("OutputSetting", 5);
  SettingsKey::Write("HeadphoneMode", 2);
  SettingsKey::Write("SPDIFMode", 15);
  SettingsKey::Write("MaxSampleRate", 96000);
  SettingsKey::Write("AC3OuputOptions", 40);  // beyond the layout table
  ComPtr<ICodecAPI> api = NewFilter();
  EXPECT_EQ(SettingsKey::Read("Convt24to16"), 1u);
  // Thousandths that are no exact double survive the round trip.
  EXPECT_EQ(SettingsKey::Read("DolbyAudioGain"), 4007u);
  EXPECT_EQ(Get(api.Get(), P::OutputSetting), 5u);
  EXPECT_EQ(Get(api.Get(), P::HeadphoneMode), 2u);
  EXPECT_EQ(Get(api.Get(), P::SPDIFMode), 15u);
  EXPECT_EQ(Get(api.Get(), P::MaxSampleRate), 96000u);
  EXPECT_EQ(Get(api.Get(), P::AC3OuputOptions), 11u);
  // Unlike the 5 above, a value beyond the table is not corrected in the registry: the filter
  // works with 11 and the 40 stays.
  EXPECT_EQ(SettingsKey::Read("AC3OuputOptions"), 40u);

  // A stored output setting beyond the table leaves the one the filter starts from.
  SettingsKey::Write("OutputSetting", 13);
  api = NewFilter();
  EXPECT_EQ(Get(api.Get(), P::OutputSetting), 9u);
  EXPECT_EQ(SettingsKey::Read("OutputSetting"), 13u);
}

TEST_F(CodecSettingsTest, SettingsSurviveIntoANewFilter) {
  ComPtr<ICodecAPI> api = NewFilter();
  ASSERT_EQ(Set(api.Get(), P::UseSystemOutputSettings, 0), S_OK);
  ASSERT_EQ(Set(api.Get(), P::OutputSetting, 3), S_OK);
  ASSERT_EQ(Set(api.Get(), P::HeadphoneMode, 2), S_OK);
  ASSERT_EQ(Set(api.Get(), P::DTSOuputOptions, 6), S_OK);
  ASSERT_EQ(Set(api.Get(), P::MaxBitsPerSample, 16), S_OK);
  // Any other word than 0 saves nothing.
  EXPECT_EQ(Set(api.Get(), P::SaveAllSettingsAction, 1), S_OK);
  // Still the 11 written at construction, although the filter itself already holds 6.
  EXPECT_EQ(SettingsKey::Read("DTSOuputOptions"), 11u);
  EXPECT_EQ(Set(api.Get(), P::SaveAllSettingsAction, 0), S_OK);
  // The first filter is gone before the second is made, so the registry is the only way the values
  // can travel.
  api.Reset();

  api = NewFilter();
  EXPECT_EQ(Get(api.Get(), P::UseSystemOutputSettings), 0u);
  EXPECT_EQ(Get(api.Get(), P::OutputSetting), 3u);
  EXPECT_EQ(Get(api.Get(), P::HeadphoneMode), 2u);
  EXPECT_EQ(Get(api.Get(), P::DTSOuputOptions), 6u);
  EXPECT_EQ(Get(api.Get(), P::MaxBitsPerSample), 16u);
}

TEST_F(CodecSettingsTest, SaveOneSettingWritesOnlyItsRow) {
  ComPtr<ICodecAPI> api = NewFilter();
  ASSERT_EQ(Set(api.Get(), P::HeadphoneMode, 2), S_OK);
  ASSERT_EQ(Set(api.Get(), P::MuteOutput, 1), S_OK);
  // {D160EF62-B512-42F1-A8F1-B1B417B5A918}, {3553EE06-4CA4-4D6A-AC67-3E9E7FDFABFF}
  GUID headphone_mode = {
      0xD160EF62, 0xB512, 0x42F1, {0xA8, 0xF1, 0xB1, 0xB4, 0x17, 0xB5, 0xA9, 0x18}};
  GUID ddex = {0x3553EE06, 0x4CA4, 0x4D6A, {0xAC, 0x67, 0x3E, 0x9E, 0x7F, 0xDF, 0xAB, 0xFF}};
  // A property without a registry value, a null pointer and a real row all answer S_OK, so that
  // result does not say that something was saved. The real row comes last, after the two that
  // write nothing.
  for (GUID* row : {&ddex, static_cast<GUID*>(nullptr), &headphone_mode}) {
    VARIANT value;
    VariantInit(&value);
    // The variant carries a pointer to the property's GUID, not a value.
    value.vt = VT_BYREF;
    value.byref = row;
    EXPECT_EQ(api->SetValue(&Info(P::SaveOneSettingAction).guid, &value), S_OK);
  }
  EXPECT_EQ(SettingsKey::Read("HeadphoneMode"), 2u);
  // The filter is muted by now, but the registry keeps the 0 from construction because only the
  // row that was named is written.
  EXPECT_EQ(SettingsKey::Read("MuteOutput"), 0u);
  EXPECT_EQ(SettingsKey::Read("DDEX"), std::nullopt);
}

TEST_F(CodecSettingsTest, SetValueRules) {
  ComPtr<ICodecAPI> api = NewFilter();
  ICodecAPI* a = api.Get();
  struct Case {
    P property;
    uint32_t value;
    HRESULT result;
    uint32_t reads;
  };
  // All rows run in order on one filter, so a refused value reads back what an earlier row left:
  // 44100 is refused and 96000 remains. System speakers are switched off before the OutputSetting
  // rows, or those reads would follow the machine. LFEMixType takes 7 and reads 1, whereas
  // AC3OuputOptions refuses 13 outright.
  const Case cases[] = {
      {P::MaxSampleRate, 96000, S_OK, 96000},
      {P::MaxSampleRate, 44100, S_FALSE, 96000},
      {P::MaxSampleRate, 0xFFFFFFFF, S_FALSE, 96000},
      {P::MaxSampleRate, 0, S_OK, 0},
      {P::MaxBitsPerSample, 8, S_FALSE, 0xFFFFFFFF},
      {P::MaxBitsPerSample, 24, S_OK, 24},
      {P::MaxBitsPerSample, 0xFFFFFFFF, S_OK, 0xFFFFFFFF},
      {P::UseSystemOutputSettings, 0, S_OK, 0},
      {P::OutputSetting, 12, S_OK, 12},
      {P::OutputSetting, 13, S_FALSE, 12},  // beyond the layout table
      {P::SpeakerOutputSetting, 7, S_OK, 7},
      {P::OutputSetting, 0xFFFFFFFF, S_FALSE, 7},
      {P::AC3OuputOptions, 13, S_FALSE, 11},
      {P::MPEGOuputOptions, 2, S_OK, 2},
      {P::LFEMixType, 7, S_OK, 1},
      {P::CurrentRoom, 123456, S_OK, 123456},
      {P::OutputFormat, 1, S_FALSE, 0},
      {P::FixedOneSetting, 0, S_FALSE, 1},
      {P::OutputPinPresent, 0, S_FALSE, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Set(a, c.property, c.value), c.result) << Info(c.property).name << " " << c.value;
    EXPECT_EQ(Get(a, c.property), c.reads) << Info(c.property).name << " " << c.value;
  }
  // OutputSetting and SpeakerOutputSetting share one value: the 7 set through one is read through
  // both.
  EXPECT_EQ(Get(a, P::SpeakerOutputSetting), 7u);
  // Switching the system's speakers on maps them at once.
  EXPECT_EQ(Set(a, P::UseSystemOutputSettings, 5), S_OK);
  // The 5 is reduced to 1.
  EXPECT_EQ(Get(a, P::UseSystemOutputSettings), 1u);
  EXPECT_EQ(Get(a, P::OutputSetting), SpeakerConfigToOutputSetting(SpeakerConfig()));
}

// One virtualizer at a time: while one is on, the others take no value, not even 0.
TEST_F(CodecSettingsTest, VirtualizersExcludeEachOther) {
  ComPtr<ICodecAPI> api = NewFilter();
  ICodecAPI* a = api.Get();
  // Both lines fix the starting point, so that the results do not depend on the speakers of the
  // machine.
  ASSERT_EQ(Set(a, P::UseSystemOutputSettings, 0), S_OK);
  ASSERT_EQ(Set(a, P::OutputSetting, 9), S_OK);
  // The same call is refused four lines down. What changes in between is that DPL2 is on, not the
  // value passed.
  EXPECT_EQ(Set(a, P::DDEX, 0), S_OK);
  EXPECT_EQ(Set(a, P::DPL2, 1), S_OK);
  EXPECT_EQ(Set(a, P::DVS, 1), S_FALSE);
  EXPECT_EQ(Get(a, P::DVS), 0u);
  EXPECT_EQ(Set(a, P::DDEX, 0), S_FALSE);
  // The one that is on may be switched off, and that makes way for DVS.
  EXPECT_EQ(Set(a, P::DPL2, 0), S_OK);
  EXPECT_EQ(Set(a, P::DVS, 1), S_OK);
  // A headphone renderer asked for beside it falls back to plain output...
  EXPECT_EQ(Set(a, P::HeadphoneMode, 1), S_FALSE);
  // The refusal leaves 3 in place, not the 1 that was asked for.
  EXPECT_EQ(Get(a, P::HeadphoneMode), 3u);
  // ...unless the output is set to headphones.
  ASSERT_EQ(Set(a, P::OutputSetting, 3), S_OK);
  // DVS is still on here; the output setting of 3 is what makes the difference.
  EXPECT_EQ(Set(a, P::HeadphoneMode, 1), S_OK);
  EXPECT_EQ(Get(a, P::HeadphoneMode), 1u);
  EXPECT_EQ(Set(a, P::DPL2, 1), S_FALSE);
}

TEST_F(CodecSettingsTest, QueriesOfTheInterface) {
  ComPtr<ICodecAPI> api = NewFilter();
  ICodecAPI* a = api.Get();
  const GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  VARIANT value = Int(0xDEAD);
  // Starts as VT_EMPTY to show that an unknown property still gets a full answer, VT_INT and 0,
  // beside its S_FALSE. FirstTimeStampMs further down behaves differently: S_FALSE and an
  // untouched value.
  value.vt = VT_EMPTY;
  EXPECT_EQ(a->GetValue(&unknown, &value), S_FALSE);
  EXPECT_EQ(value.vt, VT_INT);
  EXPECT_EQ(value.intVal, 0);
  EXPECT_EQ(a->SetValue(&unknown, &value), S_FALSE);
  EXPECT_EQ(a->IsSupported(&unknown), E_NOTIMPL);
  EXPECT_EQ(a->IsModifiable(&unknown), S_FALSE);
  EXPECT_EQ(a->GetDefaultValue(&unknown, &value), S_FALSE);

  struct Case {
    P property;
    HRESULT supported, modifiable;
  };
  // These answers do not tell whether a property works: DVS and SaveOneSettingAction say E_NOTIMPL
  // here, yet SetValue accepts both.
  const Case cases[] = {
      {P::HeadphoneMode, S_OK, S_OK},
      {P::SaveAllSettingsAction, S_OK, S_OK},
      {P::InputSampleRate, S_OK, S_FALSE},
      {P::SoundDevices, S_OK, S_FALSE},
      {P::DVS, E_NOTIMPL, S_FALSE},
      {P::SaveOneSettingAction, E_NOTIMPL, S_FALSE},
      {P::FirstTimeStampMs, E_NOTIMPL, S_FALSE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(a->IsSupported(&Info(c.property).guid), c.supported) << Info(c.property).name;
    EXPECT_EQ(a->IsModifiable(&Info(c.property).guid), c.modifiable) << Info(c.property).name;
  }
  // The default column, not the starting value.
  EXPECT_EQ(a->GetDefaultValue(&Info(P::OutputSetting).guid, &value), S_OK);
  // A new filter starts from 9, so GetDefaultValue cannot be used to predict what it holds.
  EXPECT_EQ(value.intVal, 11);
  EXPECT_EQ(a->GetDefaultValue(&Info(P::SpeakerOutputSetting).guid, &value), S_OK);
  EXPECT_EQ(value.intVal, 11);
  // No first time stamp yet: the value is left as it was.
  value = Int(77);
  EXPECT_EQ(a->GetValue(&Info(P::FirstTimeStampMs).guid, &value), S_FALSE);
  EXPECT_EQ(value.intVal, 77);
  // The input's facts without a connection.
  EXPECT_EQ(Get(a, P::InputStreamType), 0u);
  EXPECT_EQ(Get(a, P::OutputPinPresent), 1u);
  // Events are not sent.
  EXPECT_EQ(a->RegisterForEvent(&unknown, 0), E_FAIL);
  EXPECT_EQ(a->SetAllDefaultsWithNotify(nullptr, nullptr), E_FAIL);
}

TEST_F(CodecSettingsTest, NullPointersAreRefused) {
  ComPtr<ICodecAPI> api = NewFilter();
  ICodecAPI* a = api.Get();
  const GUID* g = &Info(P::HeadphoneMode).guid;
  VARIANT v = Int(0), w = Int(0), x = Int(0);
  VARIANT* list = nullptr;
  ULONG count = 0;
  // Each call has one null pointer and is otherwise valid, so E_POINTER can only come from that
  // one.
  EXPECT_EQ(a->IsSupported(nullptr), E_POINTER);
  EXPECT_EQ(a->IsModifiable(nullptr), E_POINTER);
  EXPECT_EQ(a->GetValue(nullptr, &v), E_POINTER);
  EXPECT_EQ(a->GetValue(g, nullptr), E_POINTER);
  EXPECT_EQ(a->SetValue(nullptr, &v), E_POINTER);
  EXPECT_EQ(a->SetValue(g, nullptr), E_POINTER);
  EXPECT_EQ(a->GetDefaultValue(g, nullptr), E_POINTER);
  EXPECT_EQ(a->GetParameterRange(nullptr, &v, &w, &x), E_POINTER);
  EXPECT_EQ(a->GetParameterRange(g, &v, nullptr, &x), E_POINTER);
  EXPECT_EQ(a->GetParameterValues(g, nullptr, &count), E_POINTER);
  EXPECT_EQ(a->GetParameterValues(g, &list, nullptr), E_POINTER);
  EXPECT_EQ(a->GetAllSettings(nullptr), E_POINTER);
  EXPECT_EQ(a->SetAllSettings(nullptr), E_POINTER);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(a->QueryInterface(IID_IPersistStream, persist.ReceiveVoid()), S_OK);
  EXPECT_EQ(persist->Load(nullptr), E_POINTER);
  EXPECT_EQ(persist->Save(nullptr, TRUE), E_POINTER);
  EXPECT_EQ(persist->GetSizeMax(nullptr), E_POINTER);
}

TEST_F(CodecSettingsTest, SettingsStreamRoundTrip) {
  ComPtr<ICodecAPI> api = NewFilter();
  ICodecAPI* a = api.Get();
  ASSERT_EQ(Set(a, P::UseSystemOutputSettings, 0), S_OK);
  ASSERT_EQ(Set(a, P::OutputSetting, 6), S_OK);
  ASSERT_EQ(Set(a, P::VCDChannel, 2), S_OK);
  ASSERT_EQ(Set(a, P::MaxBitsPerSample, 24), S_OK);
  ComPtr<IStream> stream = MemoryStream();
  ASSERT_EQ(a->GetAllSettings(stream.Get()), S_OK);
  // Two bytes of version and 17 little-endian values of four bytes make 70 bytes. Position is all
  // that identifies a value, so a changed order would break streams that were saved before. The
  // output's 6 is the sixth value, at offset 2 + 5 * 4 = 22.
  const std::vector<uint8_t> expected = {
      3,    0,                                           // version
      11,   0,    0,    0,    0,  0, 0, 0, 11, 0, 0, 0,  // LPCM, MPEG, AC-3
      11,   0,    0,    0,    0,  0, 0, 0, 6,  0, 0, 0,  // DTS, format, output
      2,    0,    0,    0,    1,  0, 0, 0, 0,  0, 0, 0,  // compression, LFE
      0,    0,    0,    0,    0,  0, 0, 0, 2,  0, 0, 0,  // system, room, VCD
      9,    0,    0,    0,    3,  0, 0, 0, 0,  0, 0, 0,  // S/PDIF, phones, mute
      0xFF, 0xFF, 0xFF, 0xFF, 24, 0, 0, 0};              // limits
  EXPECT_EQ(Contents(stream.Get()), expected);

  ComPtr<ICodecAPI> other = NewFilter();
  // The new filter still follows the system's speakers, and in the stream the output's 6 comes
  // ahead of the switch that turns them off. The 6 has to hold all the same.
  ASSERT_EQ(other->SetAllSettings(stream.Get()), S_OK);
  EXPECT_EQ(Get(other.Get(), P::OutputSetting), 6u);
  EXPECT_EQ(Get(other.Get(), P::VCDChannel), 2u);
  EXPECT_EQ(Get(other.Get(), P::MaxBitsPerSample), 24u);
  EXPECT_EQ(Get(other.Get(), P::MaxSampleRate), 0xFFFFFFFFu);

  // The stream refuses the bytes: that is reported.
  BrokenStream broken(0);
  // Any failure code will do, as long as the stream's refusal is not lost.
  EXPECT_TRUE(FAILED(a->GetAllSettings(&broken)));
}

TEST_F(CodecSettingsTest, SettingsStreamsShortOldAndNew) {
  ComPtr<ICodecAPI> api = NewFilter();
  ICodecAPI* a = api.Get();
  ASSERT_EQ(Set(a, P::UseSystemOutputSettings, 0), S_OK);
  // One byte is less than the two of the version.
  EXPECT_EQ(a->SetAllSettings(MemoryStream({3}).Get()), E_INVALIDARG);
  // A later version is taken as saying nothing.
  std::vector<uint8_t> later = {4, 0};
  // Seventy bytes are the full length of a version 3 stream, so the version alone decides here and
  // not a lack of data.
  later.resize(70, 1);
  EXPECT_EQ(a->SetAllSettings(MemoryStream(later).Get()), S_OK);
  EXPECT_EQ(Get(a, P::LPCMOuputOptions), 11u);

  // Cut after ten values: those ten are set, and the stream is reported short.
  std::vector<uint8_t> cut = {3, 0};
  // The rows get 0, 1, 2, 3, 0, 1, 2, 3, 0 and then 0. So DTS in row 3 reads 3, the output in row
  // 5 reads 1 and LFEMixType in row 8 reads 0. Row 9 would come out as 1 and switch the system's
  // speakers on, which would hide the output's value.
  for (uint32_t row = 0; row < 10; ++row) {
    const uint8_t value = row == 9 ? 0 : row % 4;  // row 9 keeps the system's speakers off
    cut.insert(cut.end(), {value, 0, 0, 0});
  }
  // Half of an eleventh value: the stream ends after 2 + 40 + 2 = 44 bytes.
  cut.insert(cut.end(), {1, 0});
  // A failure here does not mean that nothing changed. There is no rollback, unlike with a saved
  // graph's record.
  EXPECT_EQ(a->SetAllSettings(MemoryStream(cut).Get()), E_INVALIDARG);
  EXPECT_EQ(Get(a, P::DTSOuputOptions), 3u);
  EXPECT_EQ(Get(a, P::OutputSetting), 1u);
  EXPECT_EQ(Get(a, P::LFEMixType), 0u);

  // Version 0 begins at OutputFormat and leaves the options alone.
  std::vector<uint8_t> v0 = {0, 0};
  // The ninth value, 1, ends up in VCDChannel, followed by 8 for SPDIFMode and 2 for
  // HeadphoneMode. In version 3 VCDChannel is the eighth counted from OutputFormat, so version 0
  // is a layout of its own and not the later one with its beginning cut off.
  const uint32_t values[] = {1, 5, 3, 0, 1, 1, 0, 2, 1, 8, 2};
  for (uint32_t value : values) v0.insert(v0.end(), {uint8_t(value), 0, 0, 0});
  EXPECT_EQ(a->SetAllSettings(MemoryStream(v0).Get()), S_OK);
  EXPECT_EQ(Get(a, P::OutputSetting), 5u);
  EXPECT_EQ(Get(a, P::CompressionMode), 3u);
  EXPECT_EQ(Get(a, P::VCDChannel), 1u);
  EXPECT_EQ(Get(a, P::SPDIFMode), 8u);
  EXPECT_EQ(Get(a, P::HeadphoneMode), 2u);
  // The 3 is left over from the cut stream above.
  EXPECT_EQ(Get(a, P::DTSOuputOptions), 3u);
  // The stream asked for 1, which SetValue refuses for this property. A refused value is skipped
  // without failing the stream.
  EXPECT_EQ(Get(a, P::OutputFormat), 0u);
}

TEST_F(CodecSettingsTest, SetAllDefaultsTouchesItsOwnListOnly) {
  ComPtr<ICodecAPI> api = NewFilter();
  ICodecAPI* a = api.Get();
  ASSERT_EQ(Set(a, P::UseSystemOutputSettings, 0), S_OK);
  ASSERT_EQ(Set(a, P::OutputSetting, 3), S_OK);
  ASSERT_EQ(Set(a, P::HeadphoneMode, 2), S_OK);
  ASSERT_EQ(Set(a, P::CompressionMode, 0), S_OK);
  EXPECT_EQ(a->SetAllDefaults(), S_OK);
  // Back to the 9 a filter starts from, not the 11 that GetDefaultValue reports.
  EXPECT_EQ(Get(a, P::OutputSetting), 9u);
  EXPECT_EQ(Get(a, P::CompressionMode), 2u);
  // The headphone mode and the system switch are not on the list and keep what was set.
  EXPECT_EQ(Get(a, P::HeadphoneMode), 2u);
  EXPECT_EQ(Get(a, P::UseSystemOutputSettings), 0u);
}

// The saved graph's record: the persistence prefix and 44 bytes of the filter's settings.
TEST_F(CodecSettingsTest, PersistedRecordTravelsWithTheGraph) {
  // Has to be in the registry before the filter is made; it is the source of the 2.5 in the record
  // below.
  SettingsKey::Write("DolbyAudioGain", 2500);
  ComPtr<ICodecAPI> api = NewFilter();
  ASSERT_EQ(Set(api.Get(), P::UseSystemOutputSettings, 0), S_OK);
  ASSERT_EQ(Set(api.Get(), P::OutputSetting, 5), S_OK);
  ASSERT_EQ(Set(api.Get(), P::MuteOutput, 1), S_OK);
  ASSERT_EQ(Set(api.Get(), P::SPDIFMode, 0x0F), S_OK);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(api->QueryInterface(IID_IPersistStream, persist.ReceiveVoid()), S_OK);
  // Four settings have just been changed, and the filter still does not report itself as dirty.
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  ULARGE_INTEGER size{};
  EXPECT_EQ(persist->GetSizeMax(&size), S_OK);
  // An upper limit, not the real size: Save writes 68 bytes.
  EXPECT_EQ(size.QuadPart, 120u);

  ComPtr<IStream> stream = MemoryStream();
  ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
  const std::vector<uint8_t> bytes = Contents(stream.Get());
  ASSERT_EQ(bytes.size(), 68u);
  const char prefix[] = "00000000000 ";
  // Twelve UTF-16 units, low byte first, make 24 bytes: eleven digits and a space.
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(bytes[2 * i], prefix[i]);
    EXPECT_EQ(bytes[2 * i + 1], 0);
  }
  const std::vector<uint8_t> record(bytes.begin() + 24, bytes.end());
  // The record has 44 bytes and, like the settings stream, no names in it, so offsets must stay as
  // they are. The gain is a double at offset 8: 2.5 is 0x4004000000000000, and only its last two
  // bytes are not zero.
  const std::vector<uint8_t> expected = {
      0, 1, 0, 1, 0, 0, 0,    0,     // mutes, uprate, LFE, system speakers
      0, 0, 0, 0, 0, 0, 0x04, 0x40,  // gain 2.5
      2, 0, 0, 0, 5, 0, 0,    0,    2,    0, 0, 0, 0, 0, 0, 0,  // cap, output, compression, room
      0, 0, 0, 0, 3, 0, 0,    0,    0x0F, 0, 0, 0};             // VCD, headphones, S/PDIF
  EXPECT_EQ(record, expected);

  ComPtr<ICodecAPI> other = NewFilter();
  ComPtr<IPersistStream> other_persist;
  ASSERT_EQ(other->QueryInterface(IID_IPersistStream, other_persist.ReceiveVoid()), S_OK);
  // Contents left the stream rewound, so Load begins at the prefix.
  ASSERT_EQ(other_persist->Load(stream.Get()), S_OK);
  EXPECT_EQ(Get(other.Get(), P::OutputSetting), 5u);
  // The registry still says 0, as nothing was saved there, so the 1 can only come from the record.
  EXPECT_EQ(Get(other.Get(), P::MuteOutput), 1u);
  EXPECT_EQ(Get(other.Get(), P::SPDIFMode), 0x0Fu);
  EXPECT_EQ(Get(other.Get(), P::UseSystemOutputSettings), 0u);
}

// A record that cannot be read whole changes nothing and fails; one that cannot be written fails.
TEST_F(CodecSettingsTest, BrokenGraphStreamsAreReported) {
  ComPtr<ICodecAPI> api = NewFilter();
  ASSERT_EQ(Set(api.Get(), P::UseSystemOutputSettings, 0), S_OK);
  ASSERT_EQ(Set(api.Get(), P::OutputSetting, 5), S_OK);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(api->QueryInterface(IID_IPersistStream, persist.ReceiveVoid()), S_OK);
  // The prefix alone, the prefix and 6 bytes of the record, and one byte less than the full 68.
  // Even the last must not let a part of the record through.
  for (ULONG readable : {24u, 30u, 67u}) {
    BrokenStream short_stream(readable);
    EXPECT_TRUE(FAILED(persist->Load(&short_stream))) << readable;
    EXPECT_EQ(Get(api.Get(), P::OutputSetting), 5u) << readable;
    EXPECT_EQ(Get(api.Get(), P::UseSystemOutputSettings), 0u) << readable;
  }
  BrokenStream refusing(0);
  EXPECT_TRUE(FAILED(persist->Save(&refusing, TRUE)));
}

TEST_F(CodecSettingsTest, RangesAndValueLists) {
  ComPtr<ICodecAPI> api = NewFilter();
  ICodecAPI* a = api.Get();
  struct RangeCase {
    P property;
    HRESULT result;
    int maximum;
    bool stepped;
  };
  const RangeCase ranges[] = {
      {P::DVS, S_OK, 2, true},
      {P::OutputSetting, S_OK, 12, true},
      {P::HeadphoneMode, S_OK, 3, false},
      {P::VCDChannel, S_OK, 2, false},
      {P::SPDIFMode, S_FALSE, -1, false},
      {P::AC3OuputOptions, S_FALSE, -1, false},
  };
  for (const RangeCase& c : ranges) {
    // Starting values that tell a written result from an untouched one: low must become 0 even
    // where there is no range, and step must keep its 42 unless the property is stepped.
    VARIANT low = Int(99), high = Int(-1), step = Int(42);
    EXPECT_EQ(a->GetParameterRange(&Info(c.property).guid, &low, &high, &step), c.result)
        << Info(c.property).name;
    EXPECT_EQ(low.intVal, 0);
    EXPECT_EQ(high.intVal, c.maximum) << Info(c.property).name;
    EXPECT_EQ(step.intVal, c.stepped ? 1 : 42) << Info(c.property).name;
  }

  const auto values = [a](P property, HRESULT* result) {
    VARIANT* list = nullptr;
    ULONG count = 0;
    *result = a->GetParameterValues(&Info(property).guid, &list, &count);
    // The count is used only after a success; otherwise the vector is empty. The variants are
    // copied bit by bit, so freeing the array leaves their strings alive, and whoever gets the
    // vector has to clear them.
    std::vector<VARIANT> out(list, list + (SUCCEEDED(*result) ? count : 0));
    CoTaskMemFree(list);
    return out;
  };
  HRESULT result = E_UNEXPECTED;
  const std::vector<VARIANT> dts = values(P::DTSOuputOptions, &result);
  EXPECT_EQ(result, S_OK);
  // As many as the layout table has rows, 0 to 12, the same limit that SetValue keeps.
  ASSERT_EQ(dts.size(), 13u);
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(dts[i].vt, VT_INT);
    EXPECT_EQ(dts[i].intVal, i);
  }
  // An input pin of no channels yet: the renderer is offered, the stereo effect is not.
  const std::vector<VARIANT> headphones = values(P::HeadphoneMode, &result);
  // The order counts too: the 3 comes first, then the 1.
  ASSERT_EQ(headphones.size(), 2u);
  EXPECT_EQ(headphones[0].intVal, 3);
  EXPECT_EQ(headphones[1].intVal, 1);
  values(P::MuteOutput, &result);
  EXPECT_EQ(result, E_FAIL);

  std::vector<VARIANT> formats = values(P::OutputFormat, &result);
  EXPECT_EQ(result, S_OK);
  ASSERT_EQ(formats.size(), 5u);
  ASSERT_EQ(formats[0].vt, VT_BSTR);
  EXPECT_STREQ(formats[0].bstrVal, L"696E1D31-548F-4036-825F-7026C60011BD");
  EXPECT_STREQ(formats[4].bstrVal, L"696E1D30-548F-4036-825F-7026C60011BD");
  // Frees the strings, which the lambda did not do when it freed the array.
  for (VARIANT& format : formats) VariantClear(&format);

  std::vector<VARIANT> devices = values(P::SoundDevices, &result);
  EXPECT_EQ(result, S_OK);
  // Only an upper limit, since the number of devices depends on the machine and may be zero.
  EXPECT_LE(devices.size(), 20u);
  for (VARIANT& device : devices) {
    EXPECT_EQ(device.vt, VT_BSTR);
    EXPECT_NE(std::wcschr(device.bstrVal, L'|'), nullptr);
    VariantClear(&device);
  }
}

// Without the headphone renderer module, asking for it on connection falls back to the layout the
// speaker setting gives: here 5.1, as the system's speakers are not followed.
TEST_F(CodecSettingsTest, MissingHeadphoneRendererFallsBack) {
  // All three are written before the graph exists, because its filter reads them when it is made.
  SettingsKey::Write("UseSystemOutputSettings", 0);
  SettingsKey::Write("OutputSetting", 3);
  SettingsKey::Write("HeadphoneMode", 1);
  FilterGraph graph(Module(), DemoLpcmStream(Packaging::kPlain, 100).source, {});
  ASSERT_EQ(graph.connected, S_OK);
  ComPtr<ICodecAPI> api;
  ASSERT_EQ(graph.filter->QueryInterface(IID_ICodecAPI, api.ReceiveVoid()), S_OK);
  // Only the output setting changes, from 3 to 9. The headphone mode still reads back the 1 that
  // was asked for.
  EXPECT_EQ(Get(api.Get(), P::OutputSetting), 9u);
  EXPECT_EQ(Get(api.Get(), P::HeadphoneMode), 1u);
}

// A setting changed on the streaming thread between two deliveries holds for the next one.
TEST_F(CodecSettingsTest, MuteWhileStreaming) {
  DemoStream demo = DemoLpcmStream(Packaging::kPlain, 400);
  // Declared ahead of the sink's callback, which captures it by reference. It is filled only after
  // the graph is connected, so the callback checks it before use.
  ComPtr<ICodecAPI> api;
  constexpr size_t kMuteAfter = 5;
  SinkOptions sink;
  sink.afterReceive = [&api](size_t received) {
    if (received == kMuteAfter && api) Set(api.Get(), P::MuteOutput, 1);
  };
  FilterGraph graph(Module(), demo.source, sink);
  ASSERT_EQ(graph.connected, S_OK);
  ASSERT_EQ(graph.filter->QueryInterface(IID_ICodecAPI, api.ReceiveVoid()), S_OK);
  ASSERT_TRUE(graph.PlayToEnd());
  const auto samples = graph.sink->Samples();
  const std::vector<uint8_t> bytes = graph.sink->Bytes();
  // At least seven samples, so that there is output after the mute to look at.
  ASSERT_GT(samples.size(), kMuteAfter + 1);
  // Muting keeps the length of the stream: the samples are still delivered, with zeros in them.
  ASSERT_EQ(bytes.size(), demo.pcm.size());
  size_t before = 0;
  // The sum of the first five lengths is the byte at which sound must turn into silence. The
  // switch happens after the fifth delivery, so that one is still whole.
  for (size_t i = 0; i < kMuteAfter; ++i) before += samples[i].length;
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + before, demo.pcm.begin()));
  EXPECT_TRUE(std::all_of(bytes.begin() + before, bytes.end(), [](uint8_t b) { return b == 0; }));
  // The pointer was declared before the graph and would outlive it, so its reference to the filter
  // is given up here.
  api.Reset();
}

}  // namespace
}  // namespace kelto
