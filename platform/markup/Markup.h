// CMarkup: the system's small XML document class. The common utilities export
// it; other modules read PluginConfig.xml, Config\UserSet.xml, the menu XML and
// vendor record lists with it.
//
// The document is held as a tree; navigation keeps three positions as the
// callers expect: the parent element, the main element (the one FindElem
// found) and the child element (the one FindChildElem found). Texts are wide
// and already unescaped; entities and numeric character references are decoded
// when parsing and written back escaped.
//
// Not thread-safe: one object belongs to the thread that uses it.
// The core (this header, Markup.cpp) is plain C++ so the native fuzz build can
// compile it; file loading and saving with code pages live in MarkupFile.cpp.
#pragma once
#include <string>

#ifndef MARKUP_API
#define MARKUP_API
#endif

struct MarkupDoc;   // the tree, private to Markup.cpp

class MARKUP_API CMarkup
{
public:
    CMarkup();
    explicit CMarkup(const wchar_t* doc);
    CMarkup(const CMarkup& other);              // deep copy, positions included
    CMarkup& operator=(const CMarkup& other);
    ~CMarkup();

    // Parses a document text. On bad XML the document is empty, the result is
    // false and GetError says where parsing stopped.
    bool SetDoc(const wchar_t* doc);
    bool SetDoc(const std::wstring& doc);
    std::wstring GetDoc() const;
    bool IsWellFormed() const;
    std::wstring GetError() const;

    // Files: the encoding comes from a byte-order mark, else from the XML
    // declaration, else UTF-8 (a file that is not valid UTF-8 is read in the
    // system code page). Save writes the declaration's encoding (UTF-8 when
    // none) and refuses to write text that encoding cannot hold.
    bool Load(const wchar_t* path);
    bool Load(const std::wstring& path) { return Load(path.c_str()); }
    bool Save(const wchar_t* path) const;
    bool Save(const std::wstring& path) const { return Save(path.c_str()); }

    // Navigation. A null or empty name matches any element.
    void ResetPos();        // back to before the root element
    void ResetMainPos();    // before the first element under the current parent
    void ResetChildPos();   // before the first child of the main element
    bool FindElem(const wchar_t* name = nullptr);        // next sibling after the main position
    bool FindChildElem(const wchar_t* name = nullptr);   // next child after the child position
    bool IntoElem();        // the main element becomes the parent
    bool OutOfElem();       // the parent becomes the main element

    std::wstring GetTagName() const;
    std::wstring GetChildTagName() const;
    // Text of the element (text and CDATA children joined); empty when the
    // element has child elements.
    std::wstring GetData() const;
    std::wstring GetChildData() const;
    // Attribute value; empty when missing. HasAttrib tells a missing attribute
    // from an empty one.
    std::wstring GetAttrib(const wchar_t* name) const;
    std::wstring GetChildAttrib(const wchar_t* name) const;
    bool HasAttrib(const wchar_t* name) const;

    // Editing. Names must be XML names; other names are refused.
    bool SetAttrib(const wchar_t* name, const wchar_t* value);
    bool SetAttrib(const wchar_t* name, int value);
    bool SetChildAttrib(const wchar_t* name, const wchar_t* value);
    bool SetChildAttrib(const wchar_t* name, int value);
    bool SetData(const wchar_t* text);          // false when the element has child elements
    bool SetChildData(const wchar_t* text);
    // Adds an element after the main position under the parent (at the end when
    // there is no main position); it becomes the main element. Only one root.
    bool AddElem(const wchar_t* name, const wchar_t* data = nullptr);
    // Adds a child after the child position of the main element; it becomes the child element.
    bool AddChildElem(const wchar_t* name, const wchar_t* data = nullptr);

private:
    void SetLoadError(const std::wstring& error);   // empties the document

    MarkupDoc* m_doc;   // owned
};
