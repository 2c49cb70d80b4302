// Device control on a device handle (DeviceIoControl). The layer's devices are
// the CD drives (platform/fs/ntddcdrm.h); other handles and codes answer
// ERROR_INVALID_FUNCTION.
#pragma once

#include "platform/base/types.h"
#include "platform/fs/fileapi.h"

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                     DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped);
