// The language string table: CMuiImpl loads one language file (root TEXT,
// one res element per key) into a CPT_Map of key-text pairs.
#pragma once
#include "ElvarinDef.h"

// Language-file names shared by the writer of test files and the reader.
#define MUI_ROOT_ELEMENT L"TEXT"
#define MUI_RES_ELEMENT L"res"
#define MUI_FONTS_ELEMENT L"Fonts"
#define MUI_KEY_ATTRIBUTE L"keyname"
#define MUI_VALUE_ATTRIBUTE L"value"

class ELVARIN_API CPT_Map
{
public:
    struct PAIR
    {
        wchar_t* key;    // heap copy, owned by the table
        wchar_t* text;   // heap copy, owned by the table
    };
    enum { GROW_PAIRS = 1024 };   // initial room and growth step, in pairs

    CPT_Map();
    void InitMap(unsigned long capacity);
    void RemoveAll(bool freeArray);
    bool Add(const wchar_t* key, const wchar_t* text);
    const wchar_t* operator[](const wchar_t* key) const;
    // Shares the other table's storage: tables are not copied in the system.
    CPT_Map& operator=(const CPT_Map& other);

    // for diagnostics and tests
    unsigned long GetCapacity() const { return m_nCapacity; }
    int GetCount() const { return m_nCount; }

private:
    PAIR* m_pPairs;
    unsigned long m_nCapacity;
    int m_nCount;
};

class ELVARIN_API CMuiImpl
{
public:
    CMuiImpl();
    CMuiImpl(const CMuiImpl& other);
    CMuiImpl& operator=(const CMuiImpl& other);
    virtual ~CMuiImpl();   // frees nothing: the owner calls Release(true) first

    // Loads a language file through the MSXML DOM; the calling thread must
    // have initialised COM. A file that does not load or whose root is not
    // TEXT leaves the table as it was and gives false.
    bool ResetLangFile(const wchar_t* path);
    // Never null: the empty text when not loaded or the key is missing.
    const wchar_t* GetLangStrByKey(const wchar_t* key) const;
    bool HasLoadLangFile() const;
    void Release(bool freeArray);

private:
    CPT_Map m_map;
    bool m_bLoaded;
};
