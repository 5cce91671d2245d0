// The control library's own language table (internal, one per agent). It reads
// the common language-file format, keys folded to lower case in ASCII only, and
// hands the file's Fonts element to the agent. Loading adds to the table and
// never empties it: a later file layers its new keys over the earlier ones.
#pragma once
#include <windows.h>
#include <msxml2.h>

#include <map>
#include <string>

class CMuiImpl
{
public:
    CMuiImpl();
    virtual ~CMuiImpl();
    CMuiImpl(const CMuiImpl&) = delete;
    CMuiImpl& operator=(const CMuiImpl&) = delete;

    // 1 loaded, 0 not (the table and its flag unchanged). The thread must have
    // initialised COM. *fonts receives its own reference to the Fonts children.
    int ResetLangFile(const wchar_t* path, int* hasFonts = nullptr, IXMLDOMNodeList** fonts = nullptr);
    // The key's text, or the empty text (never null) before loading, while
    // loading or for an unknown key.
    const wchar_t* GetLangStrByKey(const wchar_t* key);

    bool Add(const wchar_t* key, const wchar_t* text);   // a present key keeps its first text
    const wchar_t* Find(const wchar_t* key);             // null when absent
    void Clear();
    bool IsReady() const { return m_strMap.ready; }

private:
    struct Entry
    {
        wchar_t* key;
        wchar_t* text;
    };
    struct StringMap
    {
        std::map<std::wstring, Entry*> map;   // guarded by lock
        CRITICAL_SECTION* lock;
        volatile bool ready;                  // hides the table while a file loads
    };
    static std::wstring FoldKey(const wchar_t* key);

    StringMap m_strMap;
};
