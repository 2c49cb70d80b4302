/*
 * Runs the DOM document class through its COM interfaces on real files. A test passes raw bytes to
 * Load, which writes them to a temporary directory, creates a document and loads the file by its
 * Windows-style path. The test then walks the tree from the document node with First and Next, and
 * compares what Name and Text return as plain wide strings. Between them the tests cover the node
 * kinds, attributes, encodings, a malformed file and entities.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com/atlbase.h"
#include "platform/com/oleauto.h"
#include "platform/fs/pathmap.h"
#include "platform/xml/msxml.h"

namespace {

class DomDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    qmv::platform::xml::RegisterDomDocumentClass();
    // The process id keeps test programs that run at the same time out of each other's files.
    dir = std::filesystem::temp_directory_path() / ("dom_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    CoUninitialize();
  }
  // The document comes back even when the parse was expected to fail, and expectOk is compared
  // with load's success flag, not with its HRESULT.
  CComPtr<IXMLDOMDocument> Load(const std::string& bytes, bool expectOk = true) {
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before load opens it. Binary mode keeps the bytes as given.
    std::ofstream(dir / "doc.xml", std::ios::binary) << bytes;
    CComPtr<IXMLDOMDocument> doc;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IXMLDOMDocument),
                                     reinterpret_cast<void**>(&doc)));
    if (!doc) return doc;
    // A synchronous load makes `ok` final by the time load returns.
    doc->put_async(VARIANT_FALSE);
    VARIANT path;
    VariantInit(&path);
    path.vt = VT_BSTR;
    path.bstrVal = SysAllocString(qmv::platform::PosixPathToWindows((dir / "doc.xml").string()).c_str());
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->load(path, &ok);
    VariantClear(&path);
    EXPECT_EQ(expectOk, ok == VARIANT_TRUE);
    return doc;
  }
  static std::wstring Name(IXMLDOMNode* node) {
    BSTR name = nullptr;
    node->get_nodeName(&name);
    // A null BSTR is a valid empty string, but std::wstring cannot be built from a null pointer.
    std::wstring s = name ? name : L"";
    SysFreeString(name);
    return s;
  }
  static std::wstring Text(IXMLDOMNode* node, bool markup = false) {
    BSTR text = nullptr;
    markup ? node->get_xml(&text) : node->get_text(&text);
    std::wstring s = text ? text : L"";
    SysFreeString(text);
    return s;
  }
  static CComPtr<IXMLDOMNode> First(IXMLDOMNode* node) {
    CComPtr<IXMLDOMNode> child;
    node->get_firstChild(&child);
    return child;
  }
  static CComPtr<IXMLDOMNode> Next(IXMLDOMNode* node) {
    CComPtr<IXMLDOMNode> sibling;
    node->get_nextSibling(&sibling);
    return sibling;
  }

  std::filesystem::path dir;
};

TEST_F(DomDocument, WalksNamesAttributesTextAndMarkup) {
  // The single byte E9 is an e-acute in ISO-8859-1 and would be malformed as UTF-8, so the load
  // passes only if the declared encoding is followed.
  auto doc = Load(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Root a=\"1\" B='two'>caf\xE9 &amp; "
      "<b>bold</b><!--c--></Root>");
  ASSERT_TRUE(doc);
  EXPECT_EQ(L"#document", Name(doc));
  auto root = First(doc);
  ASSERT_TRUE(root);
  EXPECT_EQ(L"Root", Name(root));
  DOMNodeType type;
  root->get_nodeType(&type);
  EXPECT_EQ(NODE_ELEMENT, type);
  // An element's text joins that of its descendants and leaves the comment out.
  EXPECT_EQ(L"caf\u00E9 & bold", Text(root));
  auto text = First(root);
  EXPECT_EQ(L"#text", Name(text));
  EXPECT_EQ(L"caf\u00E9 &amp; ", Text(text, true));
  auto bold = Next(text);
  EXPECT_EQ(L"b", Name(bold));
  EXPECT_EQ(L"<b>bold</b>", Text(bold, true));
  auto comment = Next(bold);
  EXPECT_EQ(L"#comment", Name(comment));
  EXPECT_FALSE(Next(comment));

  CComPtr<IXMLDOMNamedNodeMap> attributes;
  ASSERT_EQ(S_OK, root->get_attributes(&attributes));
  long length = 0;
  attributes->get_length(&length);
  EXPECT_EQ(2, length);
  CComPtr<IXMLDOMNode> attribute;
  ASSERT_EQ(S_OK, attributes->get_item(1, &attribute));
  EXPECT_EQ(L"B", Name(attribute));
  EXPECT_EQ(L"two", Text(attribute));
  VARIANT value;
  ASSERT_EQ(S_OK, attribute->get_nodeValue(&value));
  EXPECT_EQ(VT_BSTR, value.vt);
  EXPECT_EQ(std::wstring(L"two"), value.bstrVal);
  VariantClear(&value);
  // The out-parameter below overwrites the raw pointer, so the earlier reference has to be dropped
  // first.
  attribute.Release();
  BSTR a = SysAllocString(L"a");
  EXPECT_EQ(S_OK, attributes->getNamedItem(a, &attribute));
  SysFreeString(a);
  EXPECT_EQ(L"1", Text(attribute));
}

TEST_F(DomDocument, Utf16FilesAndBadInput) {
  std::string utf16 = "\xFF\xFE";
  // Code units are written low byte first to match the byte order mark: U+4E00 becomes 00 4E.
  for (wchar_t c : std::wstring(L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><x>\u4E00</x>"))
    utf16 += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  auto doc = Load(utf16);
  ASSERT_TRUE(doc);
  EXPECT_EQ(L"\u4E00", Text(First(doc)));
  Load("<unclosed>", false);
}

TEST_F(DomDocument, OutsideEntitiesAreNeverRead) {
  // The file really exists, so an empty expansion cannot be put down to a missing target.
  std::ofstream(dir / "secret.txt") << "secret";
  const std::string secret = (dir / "secret.txt").string();
  auto doc = Load("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY inner \"kept\"><!ENTITY outer SYSTEM \"file://" +
                  secret + "\">]><r>&inner;&outer;</r>");
  ASSERT_TRUE(doc);
  CComPtr<IXMLDOMNode> root = First(doc);
  ASSERT_TRUE(root);
  EXPECT_EQ(L"r", Name(root));
  EXPECT_EQ(L"kept", Text(root));
}

}  // namespace
