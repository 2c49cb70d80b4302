// The two control interfaces through which a host steers the matrix filters.
// The player and the filter libraries share no code: both sides declare these
// from the same IIDs and method order, so the layout below must never change.
#pragma once

#include "platform/com/unknwn.h"

// Offered by the three matrix sources. The mode is a word ("bypass",
// "stereo", "sq", "qs", "surround", "ds", "pl1", "pl2") set before Load; the
// stream keeps the mode it had when its file was loaded.
DECLARE_INTERFACE_IID_(IQuorMatrixModeControl, IUnknown, "FA97CDA4-DAB7-4CE1-9B3A-A2FF110C59A4") {
  STDMETHOD(SetMode)(LPCWSTR mode) PURE;
  STDMETHOD(GetMode)(LPWSTR buffer, UINT bufferLength) PURE;
};

// Offered by the PCM transform filter. SetMode takes a MatrixMode number
// (0 bypass, 1 pl1, 2 pl2, 3 sq, 4 qs, 5 surround) and may be called while
// streaming; SetBassManagement only while stopped.
DECLARE_INTERFACE_IID_(IQuorMatrixControl, IUnknown, "B767FD90-2C30-48A6-991E-713981A65741") {
  STDMETHOD(SetMode)(UINT mode) PURE;
  STDMETHOD(SetEngineFlag)(BOOL enable) PURE;
  STDMETHOD(SetBassManagement)
  (BOOL enable, UINT crossoverHz, float trimDb, BOOL redirectFronts, BOOL redirectSurrounds) PURE;
};
