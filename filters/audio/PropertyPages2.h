// ISpecifyPropertyPages2: the property pages of the player's internal
// filters, which create their page objects themselves (without COM classes).
#pragma once

#include "platform/com/ocidl.h"
#include "platform/dshow/strmif.h"

DECLARE_INTERFACE_IID_(ISpecifyPropertyPages2, ISpecifyPropertyPages, "03481710-D73E-4674-839F-03EDE2D60ED8") {
  STDMETHOD(CreatePage)(const GUID& guid, IPropertyPage** ppPage) PURE;

 protected:
  ~ISpecifyPropertyPages2() = default;
};
