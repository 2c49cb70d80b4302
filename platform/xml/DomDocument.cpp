/*
 * Implements a read-only XML DOM over libxml2 behind MSXML's COM interfaces. One class, DomNode,
 * plays the document, a node and an element's attribute map; which role it has depends on its node
 * pointer and a flag. Loading turns a file or a string into bytes, parses them and stores the
 * result in a reference-counted Tree. Navigation wraps a neighbouring libxml2 node in a new
 * DomNode that shares the Tree, so the parsed document lives as long as some wrapper holds it. A
 * document object can be asked things before a load, but it has no content until one succeeds.
 */
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/com/comclasses.h"
#include "platform/com/oleauto.h"
#include "platform/fs/fileapi.h"
#include "platform/xml/msxml.h"

namespace qmv::platform::xml {
namespace {

// The parsed tree, shared by the document object and every node handed out.
struct Tree {
  explicit Tree(xmlDocPtr d) : doc(d) {}
  // Frees the whole document, including each node that wrappers point into. It must run once per
  // document, so a Tree is shared through shared_ptr and not copied.
  ~Tree() {
    if (doc) xmlFreeDoc(doc);
  }
  xmlDocPtr doc;
};

// The explicit length keeps characters after an embedded null. The caller owns the BSTR; empty
// text gives an allocated BSTR of length 0.
BSTR ToBstr(const std::wstring& text) { return SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size())); }

// libxml2 keeps its strings in UTF-8 whatever the source encoding was. Null, which it uses for
// absent text, becomes an empty string.
std::wstring FromXml(const xmlChar* text) {
  return text ? Utf8ToWide(reinterpret_cast<const char*>(text)) : std::wstring();
}

// The bytes of a file named by a Windows path, through the layer's file API.
bool ReadWholeFile(const std::wstring& path, std::string& out) {
  // Sharing for both reading and writing lets the open succeed while another handle has the file
  // open for writing.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The file is appended in blocks until a read succeeds with zero bytes. A file of 150000 bytes
  // takes reads of 65536, 65536, 18928 and 0.
  char buffer[65536];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof(buffer), &got, nullptr) != FALSE) && got > 0) out.append(buffer, got);
  // Both the end of the file and a failed read arrive here, so the handle is closed either way.
  // After a failure, out may hold the blocks read so far; only the return value tells whether it
  // is complete.
  CloseHandle(file);
  return ok;
}

// Documents never reach outside themselves: every outside DTD or entity
// resolves to nothing.
xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// The loader is a process-wide setting of libxml2, so it applies to other users of the library in
// the same process as well. The static initialiser runs once, even when several threads parse
// their first document together.
void RefuseExternalEntities() {
  static const bool once = [] {
    xmlSetExternalEntityLoader(RefuseExternalEntity);
    return true;
  }();
  (void)once;
}

// The commas within a signature sit inside its parentheses, so the whole signature counts as one
// macro argument. Methods made this way leave their out parameters untouched.
#define QMV_NOT_IMPLEMENTED(signature) \
  STDMETHODIMP signature override { return E_NOTIMPL; }

// Both bases derive from IDispatch, so a DomNode contains two IUnknowns and a cast to a shared
// base must name the path, here through IXMLDOMDocument. The single override of each shared method
// serves both paths, so there is one reference count.
class DomNode : public IXMLDOMDocument, public IXMLDOMNamedNodeMap {
 public:
  // A node of a tree; with a null node, the document itself (before a load too).
  DomNode(std::shared_ptr<Tree> tree, xmlNodePtr node, bool isDocument)
      : m_tree(std::move(tree)), m_node(node), m_isDocument(isDocument) {}
  virtual ~DomNode() = default;

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IUnknown is always taken through the document base, even when asked for through the map
    // pointer. COM compares these pointers to decide whether two interfaces belong to the same
    // object. The document interface and the map are offered only in their roles: a map needs an
    // element node.
    if (riid == IID_IUnknown || riid == __uuidof(IDispatch) || riid == __uuidof(IXMLDOMNode)) {
      *ppv = static_cast<IXMLDOMNode*>(static_cast<IXMLDOMDocument*>(this));
    } else if (riid == __uuidof(IXMLDOMDocument) && m_isDocument) {
      *ppv = static_cast<IXMLDOMDocument*>(this);
    } else if (riid == __uuidof(IXMLDOMNamedNodeMap) && !m_isDocument && m_node && m_node->type == XML_ELEMENT_NODE) {
      *ppv = static_cast<IXMLDOMNamedNodeMap*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG refs = --m_refs;
    // Deleting the wrapper also drops its share of the Tree; the last wrapper to go frees the
    // parsed document.
    if (refs == 0) delete this;
    return refs;
  }

  // IDispatch: no type information; callers use the interfaces directly.
  QMV_NOT_IMPLEMENTED(GetTypeInfoCount(UINT*))
  QMV_NOT_IMPLEMENTED(GetTypeInfo(UINT, LCID, ITypeInfo**))
  QMV_NOT_IMPLEMENTED(GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*))
  QMV_NOT_IMPLEMENTED(Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*))

  // IXMLDOMNode
  STDMETHODIMP get_nodeName(BSTR* name) override {
    if (!name) return E_INVALIDARG;
    std::wstring text;
    // A document with nothing loaded has no node and is treated as XML_DOCUMENT_NODE. The default
    // branch can therefore use Node() without a null check.
    switch (Node() ? Node()->type : XML_DOCUMENT_NODE) {
      case XML_TEXT_NODE:
        text = L"#text";
        break;
      case XML_CDATA_SECTION_NODE:
        text = L"#cdata-section";
        break;
      case XML_COMMENT_NODE:
        text = L"#comment";
        break;
      case XML_DOCUMENT_NODE:
      case XML_HTML_DOCUMENT_NODE:
        text = L"#document";
        break;
      default:
        text = FromXml(Node()->name);
        // libxml2 stores the local name and the namespace apart, so the prefix is put back: an
        // element written as a:b has the name b and yields "a:b".
        if (Node()->ns && Node()->ns->prefix) text = FromXml(Node()->ns->prefix) + L":" + text;
        break;
    }
    *name = ToBstr(text);
    return S_OK;
  }
  STDMETHODIMP get_nodeValue(VARIANT* value) override {
    if (!value) return E_INVALIDARG;
    // Sets the VARIANT to VT_EMPTY without releasing what it held, so a caller reusing one must
    // clear it first.
    VariantInit(value);
    xmlNodePtr node = Node();
    if (!node) return S_FALSE;
    switch (node->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
      case XML_ATTRIBUTE_NODE: {
        // Returns a copy that belongs to us; it has to go back through xmlFree once converted.
        xmlChar* content = xmlNodeGetContent(node);
        value->vt = VT_BSTR;
        value->bstrVal = ToBstr(FromXml(content));
        xmlFree(content);
        return S_OK;
      }
      default:
        // An element has no value of its own: its text is in its child nodes or in get_text.
        value->vt = VT_NULL;
        return S_FALSE;
    }
  }
  QMV_NOT_IMPLEMENTED(put_nodeValue(VARIANT))
  STDMETHODIMP get_nodeType(DOMNodeType* type) override {
    if (!type) return E_INVALIDARG;
    xmlNodePtr node = Node();
    // A document before its first load still reports itself as a document.
    if (!node) {
      *type = NODE_DOCUMENT;
      return S_OK;
    }
    switch (node->type) {
      case XML_ELEMENT_NODE:
        *type = NODE_ELEMENT;
        break;
      case XML_ATTRIBUTE_NODE:
        *type = NODE_ATTRIBUTE;
        break;
      case XML_TEXT_NODE:
        *type = NODE_TEXT;
        break;
      case XML_CDATA_SECTION_NODE:
        *type = NODE_CDATA_SECTION;
        break;
      case XML_ENTITY_REF_NODE:
        *type = NODE_ENTITY_REFERENCE;
        break;
      case XML_ENTITY_NODE:
        *type = NODE_ENTITY;
        break;
      case XML_PI_NODE:
        *type = NODE_PROCESSING_INSTRUCTION;
        break;
      case XML_COMMENT_NODE:
        *type = NODE_COMMENT;
        break;
      case XML_DOCUMENT_NODE:
        *type = NODE_DOCUMENT;
        break;
      case XML_DOCUMENT_TYPE_NODE:
      case XML_DTD_NODE:
        *type = NODE_DOCUMENT_TYPE;
        break;
      case XML_DOCUMENT_FRAG_NODE:
        *type = NODE_DOCUMENT_FRAGMENT;
        break;
      case XML_NOTATION_NODE:
        *type = NODE_NOTATION;
        break;
      // Covers libxml2 node kinds that have no counterpart in the DOM numbering.
      default:
        *type = NODE_INVALID;
        break;
    }
    return S_OK;
  }
  STDMETHODIMP get_parentNode(IXMLDOMNode** parent) override {
    xmlNodePtr node = Node();
    // libxml2 links an attribute to its element as parent, but in the DOM an attribute has none,
    // so it answers S_FALSE. The parent of the root element is the document, which HandOut wraps
    // as such.
    return HandOut(node && node->type != XML_ATTRIBUTE_NODE ? node->parent : nullptr, parent);
  }
  QMV_NOT_IMPLEMENTED(get_childNodes(IXMLDOMNodeList**))
  STDMETHODIMP get_firstChild(IXMLDOMNode** child) override {
    xmlNodePtr node = Node();
    // For <!DOCTYPE a><a/> the first child in libxml2 is the DTD; Visible steps past it to the
    // element a.
    return HandOut(node ? Visible(node->children, true) : nullptr, child);
  }
  STDMETHODIMP get_lastChild(IXMLDOMNode** child) override {
    xmlNodePtr node = Node();
    return HandOut(node ? Visible(node->last, false) : nullptr, child);
  }
  STDMETHODIMP get_previousSibling(IXMLDOMNode** sibling) override {
    xmlNodePtr node = Node();
    // libxml2's document structure has sibling links of its own; the flag keeps them from being
    // followed.
    return HandOut(node && !m_isDocument ? Visible(node->prev, false) : nullptr, sibling);
  }
  STDMETHODIMP get_nextSibling(IXMLDOMNode** sibling) override {
    xmlNodePtr node = Node();
    return HandOut(node && !m_isDocument ? Visible(node->next, true) : nullptr, sibling);
  }
  STDMETHODIMP get_attributes(IXMLDOMNamedNodeMap** map) override {
    if (!map) return E_INVALIDARG;
    *map = nullptr;
    xmlNodePtr node = Node();
    // Only elements have a map. An element without attributes still gets one, with length 0,
    // whereas other nodes give S_FALSE and null.
    if (!node || node->type != XML_ELEMENT_NODE) return S_FALSE;
    // The map is a second wrapper over the same element, with its own cursor at 0. Its initial
    // reference passes to the caller, so no AddRef is needed.
    auto* attributes = new DomNode(m_tree, node, false);
    *map = static_cast<IXMLDOMNamedNodeMap*>(attributes);
    return S_OK;
  }
  QMV_NOT_IMPLEMENTED(insertBefore(IXMLDOMNode*, VARIANT, IXMLDOMNode**))
  QMV_NOT_IMPLEMENTED(replaceChild(IXMLDOMNode*, IXMLDOMNode*, IXMLDOMNode**))
  QMV_NOT_IMPLEMENTED(removeChild(IXMLDOMNode*, IXMLDOMNode**))
  QMV_NOT_IMPLEMENTED(appendChild(IXMLDOMNode*, IXMLDOMNode**))
  STDMETHODIMP hasChildNodes(VARIANT_BOOL* has) override {
    if (!has) return E_INVALIDARG;
    xmlNodePtr node = Node();
    *has = node && Visible(node->children, true) ? VARIANT_TRUE : VARIANT_FALSE;
    // S_FALSE also counts as success, so SUCCEEDED does not answer the question; compare with S_OK
    // or read the flag.
    return *has ? S_OK : S_FALSE;
  }
  STDMETHODIMP get_ownerDocument(IXMLDOMDocument** document) override {
    if (!document) return E_INVALIDARG;
    *document = nullptr;
    // The document has no owner. Other nodes get a fresh wrapper on each call, so comparing its
    // pointer with that of the object originally loaded does not match.
    if (m_isDocument) return S_FALSE;
    *document = new DomNode(m_tree, nullptr, true);
    return S_OK;
  }
  QMV_NOT_IMPLEMENTED(cloneNode(VARIANT_BOOL, IXMLDOMNode**))
  QMV_NOT_IMPLEMENTED(get_nodeTypeString(BSTR*))
  STDMETHODIMP get_text(BSTR* text) override {
    if (!text) return E_INVALIDARG;
    xmlNodePtr node = Node();
    // Joins the text of all descendants: <a>x<b>y</b></a> gives "xy". Without a loaded document
    // the result is an empty string.
    xmlChar* content = node ? xmlNodeGetContent(node) : nullptr;
    *text = ToBstr(FromXml(content));
    if (content) xmlFree(content);
    return S_OK;
  }
  QMV_NOT_IMPLEMENTED(put_text(BSTR))
  QMV_NOT_IMPLEMENTED(get_specified(VARIANT_BOOL*))
  QMV_NOT_IMPLEMENTED(get_definition(IXMLDOMNode**))
  QMV_NOT_IMPLEMENTED(get_nodeTypedValue(VARIANT*))
  QMV_NOT_IMPLEMENTED(put_nodeTypedValue(VARIANT))
  QMV_NOT_IMPLEMENTED(get_dataType(VARIANT*))
  QMV_NOT_IMPLEMENTED(put_dataType(BSTR))
  STDMETHODIMP get_xml(BSTR* xmlString) override {
    if (!xmlString) return E_INVALIDARG;
    xmlNodePtr node = Node();
    std::wstring text;
    if (node) {
      xmlBufferPtr buffer = xmlBufferCreate();
      // Level 0 and format 0 add no indentation. The text must be copied out before the buffer is
      // freed, as the content pointer belongs to the buffer.
      xmlNodeDump(buffer, m_tree->doc, node, 0, 0);
      text = FromXml(xmlBufferContent(buffer));
      xmlBufferFree(buffer);
    }
    *xmlString = ToBstr(text);
    return S_OK;
  }
  QMV_NOT_IMPLEMENTED(transformNode(IXMLDOMNode*, BSTR*))
  QMV_NOT_IMPLEMENTED(selectNodes(BSTR, IXMLDOMNodeList**))
  QMV_NOT_IMPLEMENTED(selectSingleNode(BSTR, IXMLDOMNode**))
  QMV_NOT_IMPLEMENTED(get_parsed(VARIANT_BOOL*))
  QMV_NOT_IMPLEMENTED(get_namespaceURI(BSTR*))
  QMV_NOT_IMPLEMENTED(get_prefix(BSTR*))
  QMV_NOT_IMPLEMENTED(get_baseName(BSTR*))
  QMV_NOT_IMPLEMENTED(transformNodeToObject(IXMLDOMNode*, VARIANT))

  // IXMLDOMDocument
  QMV_NOT_IMPLEMENTED(get_doctype(IXMLDOMDocumentType**))
  QMV_NOT_IMPLEMENTED(get_implementation(IXMLDOMImplementation**))
  QMV_NOT_IMPLEMENTED(get_documentElement(IXMLDOMElement**))
  QMV_NOT_IMPLEMENTED(putref_documentElement(IXMLDOMElement*))
  QMV_NOT_IMPLEMENTED(createElement(BSTR, IXMLDOMElement**))
  QMV_NOT_IMPLEMENTED(createDocumentFragment(IXMLDOMDocumentFragment**))
  QMV_NOT_IMPLEMENTED(createTextNode(BSTR, IXMLDOMText**))
  QMV_NOT_IMPLEMENTED(createComment(BSTR, IXMLDOMComment**))
  QMV_NOT_IMPLEMENTED(createCDATASection(BSTR, IXMLDOMCDATASection**))
  QMV_NOT_IMPLEMENTED(createProcessingInstruction(BSTR, BSTR, IXMLDOMProcessingInstruction**))
  QMV_NOT_IMPLEMENTED(createAttribute(BSTR, IXMLDOMAttribute**))
  QMV_NOT_IMPLEMENTED(createEntityReference(BSTR, IXMLDOMEntityReference**))
  QMV_NOT_IMPLEMENTED(getElementsByTagName(BSTR, IXMLDOMNodeList**))
  QMV_NOT_IMPLEMENTED(createNode(VARIANT, BSTR, BSTR, IXMLDOMNode**))
  QMV_NOT_IMPLEMENTED(nodeFromID(BSTR, IXMLDOMNode**))
  STDMETHODIMP load(VARIANT source, VARIANT_BOOL* ok) override {
    // Cleared first, so each early return below reports failure; only Parse sets it to true.
    if (ok) *ok = VARIANT_FALSE;
    if (source.vt != VT_BSTR || !source.bstrVal) return E_INVALIDARG;
    std::string bytes;
    // An unreadable file gives S_FALSE, the same answer as malformed XML, and not an error code.
    if (!ReadWholeFile(source.bstrVal, bytes)) return S_FALSE;
    return Parse(bytes, ok);
  }
  STDMETHODIMP get_readyState(long* value) override {
    if (!value) return E_INVALIDARG;
    *value = 4;  // complete: loading is always synchronous here
    return S_OK;
  }
  QMV_NOT_IMPLEMENTED(get_parseError(IXMLDOMParseError**))
  QMV_NOT_IMPLEMENTED(get_url(BSTR*))
  STDMETHODIMP get_async(VARIANT_BOOL* isAsync) override {
    if (!isAsync) return E_INVALIDARG;
    *isAsync = m_async ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  STDMETHODIMP put_async(VARIANT_BOOL isAsync) override {
    // The setting is only remembered for get_async; it does not change how load works.
    m_async = isAsync != VARIANT_FALSE;
    return S_OK;
  }
  STDMETHODIMP abort() override { return S_OK; }
  STDMETHODIMP loadXML(BSTR xml, VARIANT_BOOL* ok) override {
    if (ok) *ok = VARIANT_FALSE;
    if (!xml) return E_INVALIDARG;
    // The text is already characters: any encoding its declaration names is moot.
    return Parse(WideToUtf8(xml), ok, "UTF-8");
  }
  QMV_NOT_IMPLEMENTED(save(VARIANT))
  QMV_NOT_IMPLEMENTED(get_validateOnParse(VARIANT_BOOL*))
  QMV_NOT_IMPLEMENTED(put_validateOnParse(VARIANT_BOOL))
  STDMETHODIMP get_resolveExternals(VARIANT_BOOL* value) override {
    if (!value) return E_INVALIDARG;
    *value = VARIANT_FALSE;
    return S_OK;
  }
  // Outside entities and DTDs are never fetched, whatever the caller asks.
  STDMETHODIMP put_resolveExternals(VARIANT_BOOL value) override { return value ? E_NOTIMPL : S_OK; }
  QMV_NOT_IMPLEMENTED(get_preserveWhiteSpace(VARIANT_BOOL*))
  QMV_NOT_IMPLEMENTED(put_preserveWhiteSpace(VARIANT_BOOL))
  QMV_NOT_IMPLEMENTED(put_onreadystatechange(VARIANT))
  QMV_NOT_IMPLEMENTED(put_ondataavailable(VARIANT))
  QMV_NOT_IMPLEMENTED(put_ontransformnode(VARIANT))

  // IXMLDOMNamedNodeMap (an element's attributes)
  STDMETHODIMP getNamedItem(BSTR name, IXMLDOMNode** item) override {
    if (!name || !item) return E_INVALIDARG;
    // Names are compared as UTF-8 bytes, so case matters: "Name" does not find name.
    const std::string wanted = WideToUtf8(name);
    // properties is valid only in element nodes. The map interface is handed out for elements
    // alone, which is what makes this access correct.
    for (xmlAttrPtr a = m_node ? m_node->properties : nullptr; a; a = a->next) {
      // The cast works because xmlAttr begins with the same fields as xmlNode, up to and including
      // the links and the namespace.
      if (wanted == reinterpret_cast<const char*>(a->name)) return HandOut(reinterpret_cast<xmlNodePtr>(a), item);
    }
    *item = nullptr;
    return S_FALSE;
  }
  QMV_NOT_IMPLEMENTED(setNamedItem(IXMLDOMNode*, IXMLDOMNode**))
  QMV_NOT_IMPLEMENTED(removeNamedItem(BSTR, IXMLDOMNode**))
  STDMETHODIMP get_item(long index, IXMLDOMNode** item) override {
    if (!item) return E_INVALIDARG;
    // The list is walked from its head on each call. A negative index or one past the end never
    // matches and gives S_FALSE with null.
    long i = 0;
    for (xmlAttrPtr a = m_node ? m_node->properties : nullptr; a; a = a->next, ++i) {
      if (i == index) return HandOut(reinterpret_cast<xmlNodePtr>(a), item);
    }
    *item = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP get_length(long* length) override {
    if (!length) return E_INVALIDARG;
    *length = 0;
    // Counted afresh each time. libxml2 keeps namespace declarations in a separate list, so <a
    // xmlns="u" b="1"/> has length 1.
    for (xmlAttrPtr a = m_node ? m_node->properties : nullptr; a; a = a->next) ++*length;
    return S_OK;
  }
  QMV_NOT_IMPLEMENTED(getQualifiedItem(BSTR, BSTR, IXMLDOMNode**))
  QMV_NOT_IMPLEMENTED(removeQualifiedItem(BSTR, BSTR, IXMLDOMNode**))
  STDMETHODIMP nextNode(IXMLDOMNode** item) override {
    const HRESULT hr = get_item(m_cursor, item);
    // The cursor moves only when an item was delivered. With two attributes it goes 0, 1, 2; the
    // third call gives S_FALSE, and so do later ones until reset.
    if (hr == S_OK) ++m_cursor;
    return hr;
  }
  STDMETHODIMP reset() override {
    m_cursor = 0;
    return S_OK;
  }
  QMV_NOT_IMPLEMENTED(get__newEnum(IUnknown**))

 private:
  xmlNodePtr Node() const {
    // The document looks up its root through m_tree on each call, so it follows a later load.
    // xmlDoc starts with the same fields as xmlNode, which allows the cast for type, children and
    // links.
    if (m_isDocument) return m_tree && m_tree->doc ? reinterpret_cast<xmlNodePtr>(m_tree->doc) : nullptr;
    return m_node;
  }
  // The DTD and the entity declarations are not part of the tree callers walk.
  static xmlNodePtr Visible(xmlNodePtr node, bool forward) {
    // Loops because several hidden nodes can stand side by side. The direction must match the
    // caller's walk, and the result is null when nothing visible remains.
    while (node && (node->type == XML_DTD_NODE || node->type == XML_ENTITY_DECL || node->type == XML_XINCLUDE_START ||
                    node->type == XML_XINCLUDE_END))
      node = forward ? node->next : node->prev;
    return node;
  }
  // Every navigation step ends here. A missing node becomes S_FALSE with a null pointer, which is
  // how callers see the end of a walk. A found node gets a new wrapper owned by the caller, so
  // visiting the same node twice gives two different pointers.
  HRESULT HandOut(xmlNodePtr node, IXMLDOMNode** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!node) return S_FALSE;
    // Wrapped with the document flag set, so that the caller can query it for IXMLDOMDocument.
    if (node->type == XML_DOCUMENT_NODE) {
      *out = static_cast<IXMLDOMDocument*>(new DomNode(m_tree, nullptr, true));
      return S_OK;
    }
    *out = static_cast<IXMLDOMDocument*>(new DomNode(m_tree, node, false));
    return S_OK;
  }
  HRESULT Parse(const std::string& bytes, VARIANT_BOOL* ok, const char* encoding = nullptr) {
    if (!m_isDocument) return E_NOTIMPL;
    // No network, no DTD loading, no substitution of entities: a document
    // cannot make us read anything but itself.
    RefuseExternalEntities();
    // The two message flags silence libxml2's own output. Blank text is not dropped, so in <a>
    // <b/></a> the first child of a is a text node holding the space.
    const int options = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding, options);
    // Malformed input yields no partial tree, and the document keeps what it had loaded before.
    if (!doc) return S_FALSE;
    // Nodes handed out earlier still hold the previous Tree, so they stay valid and go on showing
    // the old content.
    m_tree = std::make_shared<Tree>(doc);
    if (ok) *ok = VARIANT_TRUE;
    return S_OK;
  }

  // Starts at 1: whoever creates the object owns that reference.
  std::atomic<ULONG> m_refs{1};
  std::shared_ptr<Tree> m_tree;
  // Borrowed from m_tree, which must be held as long as this is used. Null for a document.
  xmlNodePtr m_node;
  bool m_isDocument;
  bool m_async = true;
  long m_cursor = 0;
};

#undef QMV_NOT_IMPLEMENTED

}  // namespace

// Registers a factory under the class id. It returns failures as HRESULTs.
void RegisterDomDocumentClass() {
  RegisterBuiltinClass(CLSID_DOMDocument, [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
    if (outer) return CLASS_E_NOAGGREGATION;
    // The non-throwing new turns a failed allocation into E_OUTOFMEMORY instead of an exception
    // crossing the COM boundary.
    auto* document = new (std::nothrow) DomNode(nullptr, nullptr, true);
    if (!document) return E_OUTOFMEMORY;
    // The query raises the count from 1 to 2 and the Release brings it back to 1, the caller's. If
    // the interface is refused, the same Release takes it from 1 to 0 and the object deletes
    // itself.
    const HRESULT hr = static_cast<IXMLDOMDocument*>(document)->QueryInterface(riid, ppv);
    static_cast<IXMLDOMDocument*>(document)->Release();
    return hr;
  });
}

namespace {
// Its initialiser runs during static initialisation, before main in a linked program. Nothing
// reads the value, hence the attribute.
[[maybe_unused]] const bool g_registered = [] {
  RegisterDomDocumentClass();
  return true;
}();
}  // namespace

}  // namespace qmv::platform::xml
