// Shows the filter's property page in a window of its own for a while, as a property frame would:
// for looking at the page and taking pictures of it.
//
//   page_preview [MILLISECONDS]
#include <cstdlib>
#include <string>

#include "DirectShow/BaseClasses/com_ptr.h"
#include "DirectShow/KeltoHDAudioDecoder/module_classes.h"
#include "platform/win32.h"

namespace {

using kelto::ComPtr;

constexpr int kFrameWidth = 420;
constexpr int kFrameHeight = 320;

// Gets an object straight from the module's own class factory, so the classes need not be
// registered for the preview to work.
template <class T>
HRESULT Create(HMODULE module, REFCLSID clsid, REFIID iid, ComPtr<T>* object) {
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  if (!get) return E_FAIL;
  ComPtr<IClassFactory> factory;
  HRESULT result = get(clsid, IID_IClassFactory, factory.ReceiveVoid());
  if (FAILED(result)) return result;
  return factory->CreateInstance(nullptr, iid, object->ReceiveVoid());
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number parses as 0, which closes the window almost at once.
  const DWORD show_ms = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5000;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  wchar_t own[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring path(own);
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"QuorvantelAudio.dll";
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return 1;
  int status = 0;
  {
    // These pointers live in an inner block so that both objects are released before FreeLibrary
    // unloads the code that their Release calls run in.
    ComPtr<IUnknown> filter;
    ComPtr<IPropertyPage> page;
    if (FAILED(Create(module, kelto::CLSID_KeltoAudioDecoder, IID_IUnknown, &filter)) ||
        FAILED(Create(module, kelto::CLSID_KeltoAudioPropertyPage, IID_IPropertyPage, &page))) {
      status = 2;
    } else {
      PROPPAGEINFO info{};
      page->GetPageInfo(&info);
      // "#32770" is the system's own dialog window class, so no class has to be registered for the
      // frame.
      HWND frame = CreateWindowExW(0, L"#32770", info.pszTitle, WS_OVERLAPPED | WS_CAPTION,
                                   CW_USEDEFAULT, CW_USEDEFAULT, kFrameWidth, kFrameHeight, nullptr,
                                   nullptr, nullptr, nullptr);
      // The strings from GetPageInfo belong to the caller, and the title is freed only now that
      // the window has its copy.
      CoTaskMemFree(info.pszTitle);
      CoTaskMemFree(info.pszDocString);
      CoTaskMemFree(info.pszHelpFile);
      IUnknown* objects[] = {filter.Get()};
      // The page gets its filter before it is activated, so that it has an object to show when its
      // window is made.
      page->SetObjects(1, objects);
      RECT client{};
      GetClientRect(frame, &client);
      page->Activate(frame, &client, FALSE);
      page->Show(SW_SHOW);
      ShowWindow(frame, SW_SHOW);
      UpdateWindow(frame);
      const DWORD end = GetTickCount() + show_ms;
      MSG message;
      while (GetTickCount() < end) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        // The loop polls for messages, and the pause keeps it from using a whole processor core.
        Sleep(20);
      }
      // Teardown mirrors the set-up: the page's window goes before the frame that is its parent,
      // and SetObjects(0) makes the page let go of the filter.
      page->Deactivate();
      page->SetObjects(0, nullptr);
      DestroyWindow(frame);
    }
  }
  FreeLibrary(module);
  CoUninitialize();
  return status;
}
