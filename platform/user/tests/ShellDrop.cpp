// What the shell does with a verb whose class is a local server, for the
// tests: `qmv_shell_drop <out> <{class}> <file>...` creates the class's drop
// target (CLSCTX_LOCAL_SERVER), drags the files over it and drops them, then
// offers it a drag without files and asks its factory for what it cannot
// give, and writes each answer (HRESULT and effect) as a line to <out>.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/oleidl.h"
#include "platform/user/DragSession.h"

namespace {

std::string Hex(HRESULT hr) {
  std::ostringstream text;
  text << std::hex << static_cast<std::uint32_t>(hr);
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  CLSID clsid{};
  if (FAILED(CLSIDFromString(qmv::platform::Utf8ToWide(argv[2]).c_str(), &clsid))) return 2;
  std::vector<std::wstring> names;
  for (int i = 3; i < argc; ++i) names.push_back(qmv::platform::Utf8ToWide(argv[i]));
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::ofstream out(argv[1]);
  IDropTarget* target = nullptr;
  HRESULT hr =
      CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDropTarget, reinterpret_cast<void**>(&target));
  out << "create " << Hex(hr) << "\n";
  if (SUCCEEDED(hr)) {
    IDataObject* files = nullptr;
    IDataObject* text = nullptr;
    qmv::platform::user::CreateFileDataObject(names, &files);
    qmv::platform::user::CreateTextDataObject(L"just text", &text);
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    hr = target->DragEnter(files, MK_LBUTTON, {10, 20}, &effect);
    out << "enter " << Hex(hr) << " " << effect << "\n";
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    hr = target->DragOver(MK_LBUTTON, {11, 21}, &effect);
    out << "over " << Hex(hr) << " " << effect << "\n";
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    hr = target->Drop(files, 0, {12, 22}, &effect);
    out << "drop " << Hex(hr) << " " << effect << "\n";
    effect = DROPEFFECT_COPY;
    hr = target->DragEnter(text, MK_LBUTTON, {1, 2}, &effect);
    out << "enter text " << Hex(hr) << " " << effect << "\n";
    out << "leave " << Hex(target->DragLeave()) << "\n";
    IClassFactory* factory = nullptr;
    if (SUCCEEDED(CoGetClassObject(clsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)))) {
      IUnknown* other = nullptr;
      out << "aggregated " << Hex(factory->CreateInstance(target, IID_IUnknown, reinterpret_cast<void**>(&other)))
          << "\n";
      out << "stream " << Hex(factory->CreateInstance(nullptr, IID_IStream, reinterpret_cast<void**>(&other))) << "\n";
      factory->Release();
    }
    files->Release();
    text->Release();
    target->Release();
  }
  out.close();
  CoUninitialize();
  return 0;
}
