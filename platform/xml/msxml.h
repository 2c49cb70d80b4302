// MSXML's DOM document as the player uses it: CLSID_DOMDocument with
// IXMLDOMDocument, IXMLDOMNode and IXMLDOMNamedNodeMap in their documented slot
// order, over libxml2. Files are read with their declared encoding (UTF-16
// with a byte-order mark too); no DTD, external entity or network access is
// made. Navigation and reading are implemented; editing, XPath, XSLT and
// scripting answer E_NOTIMPL.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/oaidl.h"
#include "platform/com/objbase.h"

// The values 1 to 12 are the W3C DOM's node type numbers. libxml2 uses the same ones for these
// kinds but has more of its own, so get_nodeType maps them by name: its DTD node, 14, becomes
// NODE_DOCUMENT_TYPE, 10.
enum DOMNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12,
};

// The interfaces that stay incomplete here appear only in signatures whose implementation answers
// E_NOTIMPL, so a pointer to the type is all that is needed.
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMDocument;
struct IXMLDOMDocumentType;
struct IXMLDOMImplementation;
struct IXMLDOMElement;
struct IXMLDOMDocumentFragment;
struct IXMLDOMText;
struct IXMLDOMComment;
struct IXMLDOMCDATASection;
struct IXMLDOMProcessingInstruction;
struct IXMLDOMAttribute;
struct IXMLDOMEntityReference;
struct IXMLDOMParseError;

// The order of the methods is the binary contract. IUnknown takes 3 slots and IDispatch 4, so
// get_nodeName is slot 7. Methods that answer E_NOTIMPL still hold their place and can't be
// removed.
DECLARE_INTERFACE_IID_(IXMLDOMNode, IDispatch, "2933BF80-7B36-11D2-B20E-00C04F983E60") {
  STDMETHOD(get_nodeName)(BSTR * name) PURE;
  // The caller clears the VARIANT. Elements and loaded documents give VT_NULL with S_FALSE.
  STDMETHOD(get_nodeValue)(VARIANT * value) PURE;
  STDMETHOD(put_nodeValue)(VARIANT value) PURE;
  STDMETHOD(get_nodeType)(DOMNodeType * type) PURE;
  STDMETHOD(get_parentNode)(IXMLDOMNode * *parent) PURE;
  STDMETHOD(get_childNodes)(IXMLDOMNodeList * *childList) PURE;
  // Children are visited by calling this once and then get_nextSibling on each result until it
  // gives S_FALSE and null. That is a success code, so a loop testing only SUCCEEDED would go on
  // with a null pointer. Each node received needs its own Release.
  STDMETHOD(get_firstChild)(IXMLDOMNode * *firstChild) PURE;
  STDMETHOD(get_lastChild)(IXMLDOMNode * *lastChild) PURE;
  STDMETHOD(get_previousSibling)(IXMLDOMNode * *previousSibling) PURE;
  STDMETHOD(get_nextSibling)(IXMLDOMNode * *nextSibling) PURE;
  // The map holds the parsed document alive by itself, so the node it came from may be released
  // first.
  STDMETHOD(get_attributes)(IXMLDOMNamedNodeMap * *attributeMap) PURE;
  STDMETHOD(insertBefore)(IXMLDOMNode * newChild, VARIANT refChild, IXMLDOMNode * *outNewChild) PURE;
  STDMETHOD(replaceChild)(IXMLDOMNode * newChild, IXMLDOMNode * oldChild, IXMLDOMNode * *outOldChild) PURE;
  STDMETHOD(removeChild)(IXMLDOMNode * childNode, IXMLDOMNode * *oldChild) PURE;
  STDMETHOD(appendChild)(IXMLDOMNode * newChild, IXMLDOMNode * *outNewChild) PURE;
  STDMETHOD(hasChildNodes)(VARIANT_BOOL * hasChild) PURE;
  STDMETHOD(get_ownerDocument)(IXMLDOMDocument * *document) PURE;
  STDMETHOD(cloneNode)(VARIANT_BOOL deep, IXMLDOMNode * *cloneRoot) PURE;
  STDMETHOD(get_nodeTypeString)(BSTR * nodeType) PURE;
  // The string belongs to the caller, who frees it with SysFreeString.
  STDMETHOD(get_text)(BSTR * text) PURE;
  STDMETHOD(put_text)(BSTR text) PURE;
  STDMETHOD(get_specified)(VARIANT_BOOL * isSpecified) PURE;
  STDMETHOD(get_definition)(IXMLDOMNode * *definitionNode) PURE;
  STDMETHOD(get_nodeTypedValue)(VARIANT * typedValue) PURE;
  STDMETHOD(put_nodeTypedValue)(VARIANT typedValue) PURE;
  STDMETHOD(get_dataType)(VARIANT * dataTypeName) PURE;
  STDMETHOD(put_dataType)(BSTR dataTypeName) PURE;
  STDMETHOD(get_xml)(BSTR * xmlString) PURE;
  STDMETHOD(transformNode)(IXMLDOMNode * stylesheet, BSTR * xmlString) PURE;
  STDMETHOD(selectNodes)(BSTR queryString, IXMLDOMNodeList * *resultList) PURE;
  STDMETHOD(selectSingleNode)(BSTR queryString, IXMLDOMNode * *resultNode) PURE;
  STDMETHOD(get_parsed)(VARIANT_BOOL * isParsed) PURE;
  STDMETHOD(get_namespaceURI)(BSTR * namespaceURI) PURE;
  STDMETHOD(get_prefix)(BSTR * prefix) PURE;
  STDMETHOD(get_baseName)(BSTR * nameString) PURE;
  STDMETHOD(transformNodeToObject)(IXMLDOMNode * stylesheet, VARIANT outputObject) PURE;

 protected:
  // Being protected, it makes delete through an interface pointer a compile error, so lifetime
  // goes through Release. Being non-virtual, it adds no entry to the table of methods, which would
  // shift the slots of derived interfaces.
  ~IXMLDOMNode() = default;
};

// Derives from IDispatch and not from IXMLDOMNode, so its own methods also start at slot 7. A map
// pointer can't be cast to a node pointer; QueryInterface is the way between them.
DECLARE_INTERFACE_IID_(IXMLDOMNamedNodeMap, IDispatch, "2933BF83-7B36-11D2-B20E-00C04F983E60") {
  STDMETHOD(getNamedItem)(BSTR name, IXMLDOMNode * *namedItem) PURE;
  STDMETHOD(setNamedItem)(IXMLDOMNode * newItem, IXMLDOMNode * *nameItem) PURE;
  STDMETHOD(removeNamedItem)(BSTR name, IXMLDOMNode * *namedItem) PURE;
  // The index counts from 0 in document order, up to get_length minus 1. It does not move the
  // position used by nextNode.
  STDMETHOD(get_item)(long index, IXMLDOMNode** listItem) PURE;
  STDMETHOD(get_length)(long* listLength) PURE;
  STDMETHOD(getQualifiedItem)(BSTR baseName, BSTR namespaceURI, IXMLDOMNode * *qualifiedItem) PURE;
  STDMETHOD(removeQualifiedItem)(BSTR baseName, BSTR namespaceURI, IXMLDOMNode * *qualifiedItem) PURE;
  // Advances a position kept in the map object; reset puts it back to the first attribute. Two
  // maps of the same element advance independently.
  STDMETHOD(nextNode)(IXMLDOMNode * *nextItem) PURE;
  STDMETHOD(reset)() PURE;
  STDMETHOD(get__newEnum)(IUnknown * *ppUnk) PURE;

 protected:
  ~IXMLDOMNamedNodeMap() = default;
};

// Extends IXMLDOMNode, whose 36 methods follow the 7 inherited ones, so get_doctype is slot 43. A
// change in the node interface therefore moves these too.
DECLARE_INTERFACE_IID_(IXMLDOMDocument, IXMLDOMNode, "2933BF81-7B36-11D2-B20E-00C04F983E60") {
  STDMETHOD(get_doctype)(IXMLDOMDocumentType * *documentType) PURE;
  STDMETHOD(get_implementation)(IXMLDOMImplementation * *impl) PURE;
  STDMETHOD(get_documentElement)(IXMLDOMElement * *DOMElement) PURE;
  STDMETHOD(putref_documentElement)(IXMLDOMElement * DOMElement) PURE;
  STDMETHOD(createElement)(BSTR tagName, IXMLDOMElement * *element) PURE;
  STDMETHOD(createDocumentFragment)(IXMLDOMDocumentFragment * *docFrag) PURE;
  STDMETHOD(createTextNode)(BSTR data, IXMLDOMText * *text) PURE;
  STDMETHOD(createComment)(BSTR data, IXMLDOMComment * *comment) PURE;
  STDMETHOD(createCDATASection)(BSTR data, IXMLDOMCDATASection * *cdata) PURE;
  STDMETHOD(createProcessingInstruction)(BSTR target, BSTR data, IXMLDOMProcessingInstruction * *pi) PURE;
  STDMETHOD(createAttribute)(BSTR name, IXMLDOMAttribute * *attribute) PURE;
  STDMETHOD(createEntityReference)(BSTR name, IXMLDOMEntityReference * *entityRef) PURE;
  STDMETHOD(getElementsByTagName)(BSTR tagName, IXMLDOMNodeList * *resultList) PURE;
  STDMETHOD(createNode)(VARIANT Type, BSTR name, BSTR namespaceURI, IXMLDOMNode * *node) PURE;
  STDMETHOD(nodeFromID)(BSTR idString, IXMLDOMNode * *node) PURE;
  // The source must be a VT_BSTR holding a file path; other types give E_INVALIDARG. A file that
  // can't be read or parsed gives S_FALSE, so check isSuccessful or compare with S_OK.
  STDMETHOD(load)(VARIANT xmlSource, VARIANT_BOOL * isSuccessful) PURE;
  // Reports 4 at any time, even before the first load, so it does not show whether a document is
  // present.
  STDMETHOD(get_readyState)(long* value) PURE;
  STDMETHOD(get_parseError)(IXMLDOMParseError * *errorObj) PURE;
  STDMETHOD(get_url)(BSTR * urlString) PURE;
  STDMETHOD(get_async)(VARIANT_BOOL * isAsync) PURE;
  // Accepted and reported back, but load has finished by the time it returns whichever value is
  // set.
  STDMETHOD(put_async)(VARIANT_BOOL isAsync) PURE;
  STDMETHOD(abort)() PURE;
  // Takes the XML text itself, not a path. An empty string is not a document and gives S_FALSE,
  // while a null one gives E_INVALIDARG.
  STDMETHOD(loadXML)(BSTR bstrXML, VARIANT_BOOL * isSuccessful) PURE;
  STDMETHOD(save)(VARIANT destination) PURE;
  STDMETHOD(get_validateOnParse)(VARIANT_BOOL * isValidating) PURE;
  STDMETHOD(put_validateOnParse)(VARIANT_BOOL isValidating) PURE;
  STDMETHOD(get_resolveExternals)(VARIANT_BOOL * isResolving) PURE;
  // Accepts false and answers E_NOTIMPL to true, so a caller that treats this as fatal has to pass
  // false.
  STDMETHOD(put_resolveExternals)(VARIANT_BOOL isResolving) PURE;
  STDMETHOD(get_preserveWhiteSpace)(VARIANT_BOOL * isPreserving) PURE;
  STDMETHOD(put_preserveWhiteSpace)(VARIANT_BOOL isPreserving) PURE;
  STDMETHOD(put_onreadystatechange)(VARIANT readystatechangeSink) PURE;
  STDMETHOD(put_ondataavailable)(VARIANT ondataavailableSink) PURE;
  STDMETHOD(put_ontransformnode)(VARIANT ontransformnodeSink) PURE;

 protected:
  ~IXMLDOMDocument() = default;
};

// The id of the class to create, passed with one of the interface ids above. It differs from them
// only in its first field: 2933BF90 against 2933BF80, BF81 and BF83.
DEFINE_GUID(CLSID_DOMDocument, 0x2933BF90, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60);

namespace qmv::platform::xml {
// Makes CLSID_DOMDocument creatable with CoCreateInstance. Done when the
// library loads; a program that may not have loaded it yet (nothing else of
// it referenced) calls this first.
void RegisterDomDocumentClass();
}  // namespace qmv::platform::xml
