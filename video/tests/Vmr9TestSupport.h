// Shared pieces of the presenters' tests: a headless window, a fixture with
// the video window and the main window the presenters post to, and the
// VMR-9's side of the surface contract as far as the presenter uses it (the
// device named, surfaces made on it and remembered).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/objbase.h"
#include "platform/dshow/vmr9.h"
#include "platform/mfc/afxwin.h"
#include "platform/user/winuser.h"
#include "video/tests/VideoTestSupport.h"

namespace video_test {

inline HWND MakeWindow(int width, int height) {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QmvVmr9PresenterTest";
    return RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, L"QmvVmr9PresenterTest", L"", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                         nullptr, nullptr);
}

// A video window of the given size and an application main window, which
// receives what the presenters post.
class PresenterWindowTest : public ::testing::Test {
 protected:
  PresenterWindowTest(int width, int height) : m_width(width), m_height(height) {}
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EnsureD3DX();
    m_window = MakeWindow(m_width, m_height);
    ASSERT_NE(m_window, nullptr);
    m_main = MakeWindow(8, 8);
    m_mainWnd.Attach(m_main);
    m_app.App().m_pMainWnd = &m_mainWnd;
  }
  void TearDown() override {
    m_app.App().m_pMainWnd = nullptr;
    m_mainWnd.Detach();
    DestroyWindow(m_main);
    DestroyWindow(m_window);
  }
  // Messages of one kind posted to the main window since the last call.
  int Posted(UINT message) {
    int count = 0;
    MSG msg;
    while (PeekMessageW(&msg, m_main, message, message, PM_REMOVE)) ++count;
    return count;
  }

  AppWithSettings m_app;
  int m_width, m_height;
  HWND m_window = nullptr;
  HWND m_main = nullptr;
  CWnd m_mainWnd;
};

class FakeNotify final : public qmv::platform::ComObject<IVMRSurfaceAllocatorNotify9> {
 public:
  ~FakeNotify() override {
    if (m_device) m_device->Release();
  }
  STDMETHODIMP AdviseSurfaceAllocator(DWORD_PTR, IVMRSurfaceAllocator9*) override { return S_OK; }
  STDMETHODIMP SetD3DDevice(IDirect3DDevice9* device, HMONITOR) override {
    if (!device) return E_POINTER;
    device->AddRef();
    if (m_device) m_device->Release();
    m_device = device;
    return S_OK;
  }
  STDMETHODIMP ChangeD3DDevice(IDirect3DDevice9* device, HMONITOR monitor) override {
    ++m_changes;
    return SetD3DDevice(device, monitor);
  }
  STDMETHODIMP AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* count, IDirect3DSurface9** surfaces) override {
    if (!m_device) return E_FAIL;
    for (DWORD i = 0; i < *count; ++i) {
      HRESULT hr = m_device->CreateOffscreenPlainSurface(info->dwWidth, info->dwHeight, info->Format, D3DPOOL_DEFAULT,
                                                         &surfaces[i], nullptr);
      if (FAILED(hr)) return hr;
      m_made.push_back(surfaces[i]);
    }
    return S_OK;
  }
  STDMETHODIMP NotifyEvent(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

  IDirect3DDevice9* m_device = nullptr;
  std::vector<IDirect3DSurface9*> m_made;  // compared only
  int m_changes = 0;
};

}  // namespace video_test
