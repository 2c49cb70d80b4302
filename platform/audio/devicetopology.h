// Device topology: an endpoint's topology has one connector, joined to its
// adapter device when the endpoint knows its adapter's node. Parts,
// subunits and signal paths are not offered.
#pragma once

#include "platform/com/objbase.h"
#include "platform/com/unknwn.h"

// Declares the COM interfaces through which a caller walks from an audio endpoint to the device
// behind it. IDeviceTopology hands out connectors by index up to its count, and each connector
// tells its type, its data flow and the connector and device joined to it. ISubunit, IPart and
// IPartsList are only forward-declared, so code can pass pointers to them but cannot call through
// them.
enum ConnectorType {
  Unknown_Connector = 0,
  Physical_Internal = 1,
  Physical_External = 2,
  Software_IO = 3,
  Software_Fixed = 4,
  Network = 5,
};

enum DataFlow { In = 0, Out = 1 };

struct ISubunit;
struct IPart;
struct IPartsList;

// The order of the methods is the vtable layout that callers are compiled against, so moving or
// inserting one breaks them.
DECLARE_INTERFACE_IID_(IConnector, IUnknown, "9C2C4058-23F5-41DE-877A-DF3AF236A09E") {
  STDMETHOD(GetType)(ConnectorType * pType) PURE;
  STDMETHOD(GetDataFlow)(DataFlow * pFlow) PURE;
  STDMETHOD(ConnectTo)(IConnector * pConnectTo) PURE;
  STDMETHOD(Disconnect)() PURE;
  STDMETHOD(IsConnected)(BOOL * pbConnected) PURE;
  STDMETHOD(GetConnectedTo)(IConnector * *ppConTo) PURE;
  STDMETHOD(GetConnectorIdConnectedTo)(LPWSTR * ppwstrConnectorId) PURE;
  STDMETHOD(GetDeviceIdConnectedTo)(LPWSTR * ppwstrDeviceId) PURE;
};

DECLARE_INTERFACE_IID_(IDeviceTopology, IUnknown, "2A07407E-6497-4A18-9787-32F79BD0D98F") {
  STDMETHOD(GetConnectorCount)(UINT * pCount) PURE;
  STDMETHOD(GetConnector)(UINT nIndex, IConnector * *ppConnector) PURE;
  STDMETHOD(GetSubunitCount)(UINT * pCount) PURE;
  STDMETHOD(GetSubunit)(UINT nIndex, ISubunit * *ppSubunit) PURE;
  STDMETHOD(GetPartById)(UINT nId, IPart * *ppPart) PURE;
  STDMETHOD(GetDeviceId)(LPWSTR * ppwstrDeviceId) PURE;
  STDMETHOD(GetSignalPath)(IPart * pIPartFrom, IPart * pIPartTo, BOOL bRejectMixedPaths, IPartsList * *ppParts) PURE;
};
