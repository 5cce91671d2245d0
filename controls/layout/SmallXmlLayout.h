// Layout elements of the small XML parser seen through LayoutCore's node
// interfaces, so the second layout reader applies the same file rules as the
// DOM reader. Plain C++: the native fuzz build compiles it unchanged.
#pragma once
#include <string>

#include "layout/LayoutCore.h"
#include "layout/SmallXml.h"

namespace SmallXmlLayout {

// UTF-8 to wide text; malformed bytes become U+FFFD.
std::wstring Widen(const char* utf8);

// Reads a control or page element the way the second reader does: as the DOM
// reader would, but without the track attribute and the item spacing; an
// element that is no control is read all the same, with type 0. fonts is the
// Fonts element (its child elements are the font list), or null.
int ReadCtrl(SmallXmlElement* el, SmallXmlElement* fonts, LayoutCore::Record* rec, LayoutCore::LogFn log);

// Depth-first in document order below under: the first element whose name
// attribute equals name (ASCII case folded); elements without a name are
// searched inside as well.
SmallXmlElement* FindByName(SmallXmlElement* under, const wchar_t* name);

// The element's name attribute as wide text (empty when it has none).
std::wstring NameOf(SmallXmlElement* el);

}  // namespace SmallXmlLayout
