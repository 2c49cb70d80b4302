// The device manager: handles opened against a device, made stale by a new
// one, and the lock one handle holds at a time.
#include <gtest/gtest.h>

#include <thread>

#include "platform/d3d9/tests/DeviceFixture.h"
#include "platform/dxva2/dxva2api.h"
#include "platform/modules/libloaderapi.h"

namespace {

// The fixture's device is the first; a second stands in for a device made
// again after a reset.
class DeviceManagerTest : public D3D9DeviceFixture {
 protected:
  void SetUp() override {
    D3D9DeviceFixture::SetUp();
    // A fatal assertion inside the base SetUp would return only from that function, so the device
    // is checked again before it is used.
    ASSERT_NE(m_device, nullptr);
    m_first = m_device;
    D3DPRESENT_PARAMETERS parameters{};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_COPY;
    parameters.hDeviceWindow = m_window;
    ASSERT_EQ(m_d3d->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &parameters, nullptr, &m_second),
              D3D_OK);
    ASSERT_EQ(S_OK, DXVA2CreateDirect3DDeviceManager9(&m_token, &m_manager));
  }
  // Also runs when SetUp stopped early, hence the null checks. A count of 0 from the manager's
  // Release shows that the test leaked no reference to it.
  void TearDown() override {
    // The manager holds its device: it goes first.
    if (m_manager) EXPECT_EQ(0u, m_manager->Release());
    if (m_second) m_second->Release();
    D3D9DeviceFixture::TearDown();
  }

  // Borrowed from the fixture without a reference of its own, so TearDown here releases m_second
  // but not this one.
  IDirect3DDevice9Ex* m_first = nullptr;
  IDirect3DDevice9Ex* m_second = nullptr;
  UINT m_token = 0;
  IDirect3DDeviceManager9* m_manager = nullptr;
};

TEST_F(DeviceManagerTest, HandlesLockTheDeviceOneAtATimeAndGoStaleWithANewDevice) {
  HANDLE handle = nullptr;
  EXPECT_EQ(DXVA2_E_NOT_INITIALIZED, m_manager->OpenDeviceHandle(&handle));
  // A wrong token and a null device are both refused before anything changes, so the manager still
  // has no device and its generation stays 0.
  EXPECT_EQ(E_INVALIDARG, m_manager->ResetDevice(m_first, m_token + 1));
  EXPECT_EQ(E_INVALIDARG, m_manager->ResetDevice(nullptr, m_token));
  ASSERT_EQ(S_OK, m_manager->ResetDevice(m_first, m_token));

  HANDLE mixer = nullptr, presenter = nullptr;
  ASSERT_EQ(S_OK, m_manager->OpenDeviceHandle(&mixer));
  ASSERT_EQ(S_OK, m_manager->OpenDeviceHandle(&presenter));
  EXPECT_NE(mixer, presenter);
  EXPECT_EQ(S_OK, m_manager->TestDevice(mixer));

  IDirect3DDevice9* locked = nullptr;
  ASSERT_EQ(S_OK, m_manager->LockDevice(mixer, &locked, FALSE));
  EXPECT_EQ(static_cast<IDirect3DDevice9*>(m_first), locked);
  // LockDevice adds a reference for the caller. Dropping it does not unlock: the mixer still owns
  // the lock in the next check.
  locked->Release();
  IDirect3DDevice9* other = nullptr;
  EXPECT_EQ(DXVA2_E_VIDEO_DEVICE_LOCKED, m_manager->LockDevice(presenter, &other, FALSE));
  EXPECT_EQ(nullptr, other);
  // The presenter's handle is valid but does not own the lock, which gives E_INVALIDARG; an
  // unknown handle would give E_HANDLE.
  EXPECT_EQ(E_INVALIDARG, m_manager->UnlockDevice(presenter, FALSE));

  // A blocking lock waits for the unlock.
  std::thread waiter([&] {
    // The thread may get here before or after the unlock below. It then either waits or finds the
    // lock free, and both orders pass.
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(S_OK, m_manager->LockDevice(presenter, &device, TRUE));
    if (device) device->Release();
    EXPECT_EQ(S_OK, m_manager->UnlockDevice(presenter, FALSE));
  });
  EXPECT_EQ(S_OK, m_manager->UnlockDevice(mixer, FALSE));
  // Joining first makes sure the presenter's lock is released and the manager is idle before the
  // device is replaced.
  waiter.join();

  void* service = nullptr;
  EXPECT_EQ(E_NOINTERFACE, m_manager->GetVideoService(mixer, IID_IUnknown, &service));
  EXPECT_EQ(nullptr, service);

  // A new device: the old handles are stale until reopened.
  ASSERT_EQ(S_OK, m_manager->ResetDevice(m_second, m_token));
  // Both handles were opened under generation 1 and the second successful reset made it 2, so the
  // comparison in Check fails for them.
  EXPECT_EQ(DXVA2_E_NEW_VIDEO_DEVICE, m_manager->TestDevice(mixer));
  EXPECT_EQ(DXVA2_E_NEW_VIDEO_DEVICE, m_manager->LockDevice(mixer, &locked, FALSE));
  // A stale handle stays registered until it is closed, so closing works once and the second
  // attempt finds nothing.
  EXPECT_EQ(S_OK, m_manager->CloseDeviceHandle(mixer));
  EXPECT_EQ(E_HANDLE, m_manager->CloseDeviceHandle(mixer));
  EXPECT_EQ(E_HANDLE, m_manager->TestDevice(mixer));
  // Reopening gives a new number, recorded under generation 2, and so reaches the second device.
  ASSERT_EQ(S_OK, m_manager->OpenDeviceHandle(&mixer));
  ASSERT_EQ(S_OK, m_manager->LockDevice(mixer, &locked, FALSE));
  EXPECT_EQ(static_cast<IDirect3DDevice9*>(m_second), locked);
  locked->Release();
  EXPECT_EQ(S_OK, m_manager->UnlockDevice(mixer, TRUE));
  EXPECT_EQ(S_OK, m_manager->CloseDeviceHandle(mixer));
  EXPECT_EQ(S_OK, m_manager->CloseDeviceHandle(presenter));
  // Handle numbers start at 1, so null can never match an open one.
  EXPECT_EQ(E_HANDLE, m_manager->TestDevice(nullptr));
}

TEST_F(DeviceManagerTest, ProgramsFindTheCreationInDxva2ByName) {
  HMODULE module = LoadLibraryW(L"dxva2.dll");
  ASSERT_NE(module, nullptr);
  using Create = HRESULT(WINAPI*)(UINT*, IDirect3DDeviceManager9**);
  auto create = reinterpret_cast<Create>(GetProcAddress(module, "DXVA2CreateDirect3DDeviceManager9"));
  ASSERT_NE(create, nullptr);
  UINT token = 0;
  IDirect3DDeviceManager9* manager = nullptr;
  ASSERT_EQ(S_OK, create(&token, &manager));
  // Tokens come from one counter for the whole process, so two managers get different ones.
  EXPECT_NE(token, m_token);
  // The null token pointer is rejected before the output is cleared, so manager still holds the
  // object released next.
  EXPECT_EQ(E_POINTER, create(nullptr, &manager));
  manager->Release();
  FreeLibrary(module);
}

}  // namespace
