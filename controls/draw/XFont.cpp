/*
 * Wraps GDI font handles in two ways: an object that holds one handle made from a caller's
 * LOGFONTW, with a counted variant on top of it, and a static table that is filled and emptied as
 * a whole. The counter is plain bookkeeping: reaching zero deletes nothing here. The table has to
 * be filled before its handles are drawn with, and a slot whose font could not be created stays
 * null.
 */
#include "draw/XFont.h"

#include <cstring>

XFONT::XFONT() : m_hFont(nullptr) {}

XFONT::~XFONT()
{
    if (m_hFont)
        DeleteObject(m_hFont);
}

XFONT::XFONT(const XFONT& other) : m_hFont(other.m_hFont) {}

XFONT& XFONT::operator=(const XFONT& other)
{
    m_hFont = other.m_hFont;
    return *this;
}

int XFONT::createFont(LOGFONTW& lf)
{
    // The caller's record is normalised in place: every font of the library is
    // horizontal, uses the default character set and the default pitch.
    lf.lfEscapement = 0;
    lf.lfOrientation = 0;
    lf.lfStrikeOut = 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_CHARACTER_PRECIS;
    lf.lfPitchAndFamily = DEFAULT_PITCH;
    m_hFont = CreateFontIndirectW(&lf);
    return m_hFont ? 1 : 0;
}

int XFONT::GetLOGFONT(LOGFONTW& lf)
{
    if (!m_hFont)
        return 0;
    return GetObjectW(m_hFont, sizeof(LOGFONTW), &lf);
}

HFONT XFONT::GetFont()
{
    return m_hFont;
}

CComXFont::CComXFont() : m_ref(0) {}

CComXFont::~CComXFont() {}

int CComXFont::AddRef()
{
    return ++m_ref;
}

int CComXFont::Release()
{
    // The count stops at 0, so a surplus release yields -1 instead of driving it negative.
    if (m_ref <= 0)
        return -1;
    return --m_ref;
}

HFONT UIDEF::m_font[UIDEF::FONT_COUNT] = {};

void UIDEF::CreateStaticFont(int)
{
    // Pairs of normal and bold; the last pair repeats 13 pixels.
    static const int kHeights[FONT_COUNT / 2] = {11, 12, 13, 14, 15, 16, 18, 20, 22, 13};
    // Even slots are normal and odd slots bold: i = 7 takes kHeights[3], 14 pixels, in bold.
    for (int i = 0; i < FONT_COUNT; ++i) {
        LOGFONTW lf;
        memset(&lf, 0, sizeof(lf));
        // A positive lfHeight asks GDI for a cell height; a negative one would mean character
        // height.
        lf.lfHeight = kHeights[i / 2];
        lf.lfWeight = (i % 2) ? FW_BOLD : FW_NORMAL;
        lf.lfCharSet = CHINESEBIG5_CHARSET;
        lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
        lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
        lf.lfQuality = DEFAULT_QUALITY;
        lf.lfPitchAndFamily = FF_SWISS;
        wcscpy(lf.lfFaceName, L"Gulim");
        m_font[i] = CreateFontIndirectW(&lf);
    }
}

void UIDEF::DeleteStaticFont()
{
    for (int i = 0; i < FONT_COUNT; ++i) {
        if (m_font[i]) {
            DeleteObject(m_font[i]);
            // A cleared slot is skipped by a second call, so no handle is deleted twice.
            m_font[i] = nullptr;
        }
    }
}

UIDEF& UIDEF::operator=(const UIDEF&)
{
    return *this;
}
