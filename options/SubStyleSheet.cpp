/*
 * Builds one page per style, each working on its own copy, and runs them in a modal sheet. The
 * copies go back into the caller's list only after OK, matched by index.
 */
#include "options/SubStyleSheet.h"

#include <memory>

#include "options/PPageSubStyle.h"
#include "theme/ThemeTabs.h"

namespace {

// A style page of a subtitle's own style: titled with the style's name, and
// its Apply leaves the settings' default style alone.
class CSubtitleStylePage : public CPPageSubStyle {
 public:
  CSubtitleStylePage(const CString& name, const STSStyle& edited, bool hideLibass) : CPPageSubStyle(hideLibass) {
    style = edited;
    editsDefaultStyle = false;
    m_strCaption = name;
    // The title is a bare pointer into m_strCaption, so the caption must be set first and not
    // change afterwards.
    m_psp.pszTitle = m_strCaption.GetString();
    m_psp.dwFlags |= PSP_USETITLE;
  }
};

}  // namespace

bool EditSubtitleStyles(CWnd* parent, const CString& caption, SubtitleStyleList& styles, size_t firstPage,
                        bool hideLibassOptions) {
  if (styles.empty()) return false;
  if (firstPage >= styles.size()) firstPage = 0;
  // Declared before the sheet so that the pages outlive it; the sheet holds raw pointers, which
  // stay valid when the vector grows because each page is allocated separately.
  std::vector<std::unique_ptr<CSubtitleStylePage>> pages;
  CQMVThemePropertySheet sheet(caption.GetString(), parent, static_cast<UINT>(firstPage));
  for (const auto& [name, style] : styles) {
    pages.push_back(std::make_unique<CSubtitleStylePage>(name, style, hideLibassOptions));
    sheet.AddPage(pages.back().get());
  }
  if (sheet.DoModal() != IDOK) return false;
  for (size_t i = 0; i < styles.size(); ++i) styles[i].second = pages[i]->style;
  return true;
}
