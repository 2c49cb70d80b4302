// The encoders a recording may use: the filters registered in the system's
// video or audio compressor category, in a drop-down list behind a fixed
// "Uncompressed" entry, with the user's choice kept by the encoder's moniker
// display name.
#pragma once

#include <vector>

#include "capture/CaptureFormats.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/strmif.h"
#include "platform/text/atlstr.h"

struct EncoderEntry {
  CComPtr<IMoniker> moniker;
  CComPtr<IBaseFilter> filter;  // none until bound from the moniker
  CString label;
  CString displayName;
};

class CEncoderList {
 public:
  // Fills the list and the control from `category`, then restores the choice.
  void Enumerate(HWND list, REFGUID category);
  // Selects the stored choice ("Uncompressed" when there is none or it is
  // gone) and binds its filter.
  void RestoreChoice(HWND list, REFGUID category);
  // Keeps the present choice; "Uncompressed" leaves nothing stored.
  void SaveChoice(HWND list, REFGUID category) const;

  // Shows the configuration of the selected encoder (its filter bound first
  // when it has none), modally over `parent`: its property pages in a frame
  // with the entry's label as caption when it names pages, else the Video
  // for Windows configuration dialog when it offers one. Returns the entry's
  // index; -1 for "Uncompressed" or no selection.
  int ShowProperties(HWND list, HWND parent);

  // Makes the selected entry the dialog's encoder: its filter as bound so
  // far (or none) and its moniker; lists the formats of the encoder's first
  // output pin (the lists emptied and disabled, `chosen` kept, without one)
  // and stores the choice.
  void TakeEncoder(HWND list, REFGUID category, CVidFormatArray& formats, HWND typeList, HWND sizeList,
                   CComPtr<IBaseFilter>& encoder, CComPtr<IMoniker>& moniker, CMediaType& chosen);
  void TakeEncoder(HWND list, REFGUID category, CAudFormatArray& formats, HWND typeList, HWND sizeList,
                   CComPtr<IBaseFilter>& encoder, CComPtr<IMoniker>& moniker, CMediaType& chosen);

  // The entry of the control's selection; null for "Uncompressed" or none.
  EncoderEntry* Selected(HWND list);
  const std::vector<EncoderEntry>& Entries() const { return m_entries; }

  // The item data of "Uncompressed".
  static constexpr LPARAM kUncompressed = -1;

 private:
  std::vector<EncoderEntry> m_entries;
};

// The profile section of a category's choice: "Capture\{category}".
CString EncoderChoiceSection(REFGUID category);
