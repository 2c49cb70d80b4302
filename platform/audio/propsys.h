// Property stores: IPropertyStore, as devices and endpoints publish their
// properties (PROPERTYKEY itself lives with PROPVARIANT, as the shell's
// item interfaces name it too).
#pragma once

#include "platform/com/objbase.h"
#include "platform/com/propidl.h"

#ifndef STGM_READ
#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
#endif

DECLARE_INTERFACE_IID_(IPropertyStore, IUnknown, "886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99") {
  STDMETHOD(GetCount)(DWORD * cProps) PURE;
  STDMETHOD(GetAt)(DWORD iProp, PROPERTYKEY * pkey) PURE;
  STDMETHOD(GetValue)(REFPROPERTYKEY key, PROPVARIANT * pv) PURE;
  STDMETHOD(SetValue)(REFPROPERTYKEY key, REFPROPVARIANT propvar) PURE;
  STDMETHOD(Commit)() PURE;

 protected:
  ~IPropertyStore() = default;
};
DEFINE_GUID(IID_IPropertyStore, 0x886D8EEB, 0x8CF2, 0x4446, 0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99);
