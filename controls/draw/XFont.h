// Fonts of the drawing context: XFONT, the shared CComXFont and UIDEF's static fonts.
#pragma once
#include <windows.h>

#include "PallidorDef.h"

class PALLIDOR_API XFONT
{
public:
    XFONT();
    virtual ~XFONT();
    // Copies share the handle value; nothing in the system copies a font.
    XFONT(const XFONT& other);
    XFONT& operator=(const XFONT& other);

    // Normalises the caller's record (see the .cpp) and creates the font; 1 or 0.
    int createFont(LOGFONTW& lf);
    // Bytes written into lf, 0 without a handle.
    int GetLOGFONT(LOGFONTW& lf);
    HFONT GetFont();

protected:
    HFONT m_hFont;   // owned
};

// The reference-counted form shared by the agent's font cache; the count
// operations never delete: the cache decides when the object goes.
class PALLIDOR_API CComXFont : public XFONT
{
public:
    CComXFont();
    virtual ~CComXFont();
    int AddRef();    // new count
    int Release();   // -1 when the count is already 0 or less, else the new count
    int GetRefCount() const { return m_ref; }

private:
    int m_ref;
};

// Twenty static fonts in one face; created once and paired with DeleteStaticFont.
class PALLIDOR_API UIDEF
{
public:
    enum { FONT_COUNT = 20 };
    static HFONT m_font[FONT_COUNT];
    static void CreateStaticFont(int unused);
    static void DeleteStaticFont();
    UIDEF& operator=(const UIDEF&);
};
