/*
 * Gives a control record its default state and supplies the do-nothing base of the layout reader
 * interface. The base methods return 0 or nothing and leave their output parameters untouched, so
 * a derived reader overrides what it supports. The base itself owns just the critical section
 * behind Lock and Unlock.
 */
#include "layout/CtrlInfo.h"

#include <cstring>

// Resets field by field because the class has a virtual destructor: a memset over the whole object
// would wipe its vtable pointer. item_offsets is dropped, not freed, since the caller owns it.
void CTRL_INFO::Init()
{
    type = 0;
    id = 0;
    SetRectEmpty(&rect);
    style = 0;
    sync_type = 3;
    stretch = 1;
    memset(name, 0, sizeof(name));
    memset(images, 0, sizeof(images));
    memset(&action, 0, sizeof(action));
    memset(fonts, 0, sizeof(fonts));
    for (int i = 0; i < CTRL_INFO_SLOTS; ++i) {
        colors[i] = XCOLOR();
        shadow_colors[i] = XCOLOR();
    }
    item_count = 0;
    item_offset = 0;
    text_offset_x = 0;
    text_offset_y = 0;
    text_enabled = 0;
    ex_Style = 0;
    shadow_offset_x = 0;
    shadow_offset_y = 0;
    memset(margins, 0, sizeof(margins));
    font_no = 0;
    memset(font_indexes, 0, sizeof(font_indexes));
    memset(track, 0, sizeof(track));
    item_offsets = nullptr;
}

CParserBase::CParserBase() : m_pLock(new CRITICAL_SECTION)
{
    InitializeCriticalSection(m_pLock);
}

// No thread may still hold the lock here.
CParserBase::~CParserBase()
{
    DeleteCriticalSection(m_pLock);
    delete m_pLock;
}

int CParserBase::Load(const wchar_t*, int*) { return 0; }
int CParserBase::Save(const wchar_t*) { return 0; }
void CParserBase::AddFrame(CTempList<CTRL_INFO>*) {}
void CParserBase::AddSubNodes(const wchar_t*, CTempList<CTRL_INFO>*) {}
int CParserBase::GetFrameCount() { return 0; }
int CParserBase::GetFontCount() { return 0; }
void CParserBase::GetFont(int, LOGFONTW*) {}
int CParserBase::GetFrameName(int, wchar_t*) { return 0; }
int CParserBase::GetCtrlCount() { return 0; }
int CParserBase::GetCtrlInfo(int, CTRL_INFO*) { return 0; }
int CParserBase::GetCtrlInfoByName(const wchar_t*, CTRL_INFO*) { return 0; }
int CParserBase::SelectFrame(const wchar_t*) { return 0; }
int CParserBase::SelectFrameByIndex(int) { return 0; }
int CParserBase::GetFrameInfo(CTRL_INFO*) { return 0; }
int CParserBase::SelectSubNode(const wchar_t*) { return 0; }
int CParserBase::GetSubCtrlCount() { return 0; }
int CParserBase::GetSubCtrlInfo(int, CTRL_INFO*) { return 0; }
