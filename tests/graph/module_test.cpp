// The module's exports, as a host finds and calls them.
#include <gtest/gtest.h>

#include "DirectShow/KeltoHDAudioDecoder/module_classes.h"
#include "tests/graph/graph_harness.h"

namespace kelto {
namespace {

constexpr CLSID kUnknownClass{
    0x12345678, 0x1234, 0x1234, {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}};

class ModuleTest : public GraphTest {};

TEST_F(ModuleTest, ExportsTheFiveEntriesAtTheirOrdinals) {
  ASSERT_TRUE(Module().Loaded());
  const char* names[] = {"DllCanUnloadNow", "DllGetClassObject", "DllMain", "DllRegisterServer",
                         "DllUnregisterServer"};
  for (int ordinal = 1; ordinal <= 5; ++ordinal) {
    FARPROC by_name = GetProcAddress(Module().Handle(), names[ordinal - 1]);
    EXPECT_NE(by_name, nullptr) << names[ordinal - 1];
    EXPECT_EQ(GetProcAddress(Module().Handle(), MAKEINTRESOURCEA(ordinal)), by_name) << ordinal;
  }
}

TEST_F(ModuleTest, ClassObjectLookup) {
  void* out = reinterpret_cast<void*>(1);
  // The interface is checked before the class.
  EXPECT_EQ(Module().GetClassObject(CLSID_KeltoAudioDecoder, IID_IPersist, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Module().GetClassObject(kUnknownClass, IID_IPersist, &out), E_NOINTERFACE);
  EXPECT_EQ(Module().GetClassObject(kUnknownClass, IID_IClassFactory, &out),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(Module().GetClassObject(kUnknownClass, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(Module().GetClassObject(kUnknownClass, IID_IClassFactory, nullptr), E_POINTER);
}

// Whatever classes the module serves: each factory makes objects, refuses an aggregating outer
// object asking for anything but IUnknown, and a locked factory keeps the module loaded.
TEST_F(ModuleTest, FactoriesOfTheServedClasses) {
  int served = 0;
  for (const CLSID* clsid : {&CLSID_KeltoAudioDecoder, &CLSID_KeltoAudioPropertyPage}) {
    ComPtr<IClassFactory> factory;
    const HRESULT found = Module().GetClassObject(*clsid, IID_IUnknown, factory.ReceiveVoid());
    if (found == CLASS_E_CLASSNOTAVAILABLE) continue;
    ++served;
    ASSERT_EQ(found, S_OK);
    ComPtr<IUnknown> object;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.ReceiveVoid()), S_OK);
    EXPECT_TRUE(object);
    ComPtr<IUnknown> refused;
    EXPECT_EQ(factory->CreateInstance(object.Get(), IID_IPersist, refused.ReceiveVoid()),
              E_NOINTERFACE);
    object.Reset();
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(Module().CanUnloadNow(), S_FALSE);
    ComPtr<IClassFactory> again;
    ASSERT_EQ(Module().GetClassObject(*clsid, IID_IClassFactory, again.ReceiveVoid()), S_OK);
    EXPECT_EQ(again->LockServer(FALSE), S_OK);
  }
  if (served == 0) GTEST_SKIP() << "the module serves no class yet";
}

TEST_F(ModuleTest, RegistrationIsLeftToAnInstaller) {
  using Fn = HRESULT(STDAPICALLTYPE*)();
  for (const char* name : {"DllRegisterServer", "DllUnregisterServer"}) {
    auto fn = Module().Export<Fn>(name);
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), E_FAIL) << name;
  }
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{9F062738-CD84-4F54-A3C4-BD5EB44F416B}", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  if (key) RegCloseKey(key);
}

TEST_F(ModuleTest, RegistrationDataNamesBothPins) {
  const AMOVIESETUP_FILTER& setup = AudioFilterSetup();
  EXPECT_EQ(*setup.clsid, CLSID_KeltoAudioDecoder);
  EXPECT_EQ(setup.merit, 0x5FFFFEu);
  ASSERT_EQ(setup.pin_count, 2u);
  EXPECT_STREQ(setup.pins[0].strName, L"Input");
  EXPECT_FALSE(setup.pins[0].bOutput);
  EXPECT_EQ(setup.pins[0].nMediaTypes, 25u);
  EXPECT_STREQ(setup.pins[1].strName, L"Output");
  EXPECT_TRUE(setup.pins[1].bOutput);
  ASSERT_EQ(setup.pins[1].nMediaTypes, 2u);
  EXPECT_EQ(*setup.pins[1].lpMediaType[0].clsMinorType, MEDIASUBTYPE_PCM);
}

}  // namespace
}  // namespace kelto
