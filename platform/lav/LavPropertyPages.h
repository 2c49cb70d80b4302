// The property pages of the three filters: one page each that shows and
// edits the filter's settings through its settings interface. A page is a
// dialog made from a template laid out from a table of fields: check boxes,
// choices, numbers and texts in the left column, lists of things to switch
// on and off (formats, codecs, pixel and sample formats) in the right one.
#pragma once

// The page base first: its user headers name the page interface's
// TranslateAccelerator.
#include "platform/dshow/baseclasses/cprop.h"
// (after the page base)
#include <functional>
#include <string>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/com/ocidl.h"
#include "platform/dshow/baseclasses/combase.h"
#include "platform/lav/LavPageIds.h"

namespace qmv::lav {

// One setting on a page. Values are read and written through the two
// functions: a check box's 0 or 1, a choice's index, a number, or for a
// list the state of item `item`; texts through the text functions.
struct PageField {
  enum Kind { Check, Choice, Number, Text, List } kind;
  std::wstring label;
  std::vector<std::wstring> items{};  // a choice's or a list's entries
  std::function<int(int item)> get{};
  std::function<HRESULT(int item, int value)> set{};
  std::function<std::wstring()> getText{};
  std::function<HRESULT(const std::wstring&)> setText{};
};

// The first control's identifier; field i's control is kFirstFieldId + i.
constexpr int kFirstFieldId = 1000;

class CLavSettingsPage : public CTemplatePropertyPage {
 public:
  CLavSettingsPage(LPCWSTR title, REFIID settings, LPUNKNOWN outer);

  STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
  STDMETHODIMP IsPageDirty() override;
  STDMETHODIMP Apply() override;

 protected:
  // The fields of the page over the filter's settings interface (the object
  // queried for the page's interface).
  virtual std::vector<PageField> MakeFields(IUnknown* settings) = 0;

  std::vector<BYTE> PageTemplate() const override;
  bool CanActivate() const override { return m_settings != nullptr; }
  void OnPageCreated() override;
  INT_PTR OnPageMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void Load();
  void SetDirty(bool dirty);

  IID m_settingsIid;
  CComPtr<IUnknown> m_settings;
  std::vector<PageField> m_fields;
  bool m_dirty = false;
  bool m_loading = false;
};

// The fields of each page, for a settings interface given as IUnknown.
std::vector<PageField> SplitterPageFields(IUnknown* settings);
std::vector<PageField> VideoPageFields(IUnknown* settings);
std::vector<PageField> AudioPageFields(IUnknown* settings);

}  // namespace qmv::lav
