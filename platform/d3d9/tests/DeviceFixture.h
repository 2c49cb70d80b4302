// A Direct3D 9Ex device on a headless window of its own, for the drawing
// tests; at the end the back buffer is made the target again (the device
// holds its target and every resource holds the device) and everything
// must be released.
#pragma once

#include <gtest/gtest.h>

#include "platform/d3d9/d3d9.h"
#include "platform/user/winuser.h"

class D3D9DeviceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = L"QmvD3D9Fixture";
      return RegisterClassExW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    m_window = CreateWindowExW(0, L"QmvD3D9Fixture", L"", WS_POPUP, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(m_window, nullptr);
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &m_d3d), D3D_OK);
    D3DPRESENT_PARAMETERS parameters{};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_COPY;
    parameters.hDeviceWindow = m_window;
    ASSERT_EQ(m_d3d->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &parameters, nullptr, &m_device),
              D3D_OK);
  }
  void TearDown() override {
    IDirect3DSurface9* back = nullptr;
    if (m_device && m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) == D3D_OK) {
      m_device->SetRenderTarget(0, back);
      back->Release();
    }
    if (m_device) {
      EXPECT_EQ(m_device->Release(), 0u);
    }
    if (m_d3d) {
      EXPECT_EQ(m_d3d->Release(), 0u);
    }
    if (m_window) DestroyWindow(m_window);
  }

  HWND m_window = nullptr;
  IDirect3D9Ex* m_d3d = nullptr;
  IDirect3DDevice9Ex* m_device = nullptr;
};
