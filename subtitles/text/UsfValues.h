// Text out of XML DOM nodes, and attribute strings into times, colours,
// alignments and margins, as the USF reader needs them. Each function holds
// the node reference it is given only for the call.
#pragma once

#include <string>

#include "platform/com/atlbase.h"
#include "platform/xml/msxml.h"

std::wstring GetXmlText(CComPtr<IXMLDOMNode> node);
// The node's markup on one line: CRs removed, LFs as blanks, runs of blanks as one.
std::wstring GetXmlMarkup(CComPtr<IXMLDOMNode> node);
// The string value of the attribute whose lower-cased name is `name`.
std::wstring GetXmlAttribute(const std::wstring& name, CComPtr<IXMLDOMNode> node);
// "h:m:s.ms" and shorter forms; the last group is whole milliseconds. -1 when unreadable.
int TimeTextToMilliseconds(const std::wstring& text);
// "#RRGGBB" (or AARRGGBB) or a CSS keyword to a colour with red in the low byte.
DWORD ColorFromText(const std::wstring& text);
// "TopLeft" ... "BottomRight" to the numeric keypad; anything else is 2.
int AlignmentFromName(const std::wstring& name);
// A number, or a percentage of `reference`.
int MarginFromText(const std::wstring& text, int reference);
