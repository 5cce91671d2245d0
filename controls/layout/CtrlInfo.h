// CTRL_INFO: the flat creation record of a control or page as a layout reader
// fills it; CParserBase: the layout reader interface with the lock that callers
// hold around multi-step reads.
#pragma once
#include <windows.h>

#include "page/CtrlBase.h"
#include "PallidorDef.h"

enum { CTRL_INFO_SLOTS = 8, CTRL_INFO_NAME_LEN = 260, CTRL_INFO_TRACK_LEN = 30 };

class PALLIDOR_API CTRL_INFO
{
public:
    CTRL_INFO() { Init(); }
    virtual ~CTRL_INFO() {}
    CTRL_INFO(const CTRL_INFO&) = default;
    CTRL_INFO& operator=(const CTRL_INFO&) = default;
    void Init();
    void Clean() { Init(); }

    int type;
    UINT id;
    RECT rect;
    DWORD style;
    BYTE sync_type;
    int stretch;
    wchar_t name[CTRL_INFO_NAME_LEN];
    wchar_t images[CTRL_INFO_SLOTS][CTRL_INFO_NAME_LEN];
    Action_Info action;
    LOGFONTW fonts[CTRL_INFO_SLOTS];
    XCOLOR colors[CTRL_INFO_SLOTS];
    int item_count;
    int item_offset;
    int text_offset_x;
    int text_offset_y;
    int text_enabled;
    DWORD ex_Style;
    XCOLOR shadow_colors[CTRL_INFO_SLOTS];
    int shadow_offset_x;
    int shadow_offset_y;
    int margins[4];
    int font_no;
    int font_indexes[CTRL_INFO_SLOTS];
    wchar_t track[CTRL_INFO_TRACK_LEN];
    int* item_offsets;   // the caller's array (item_count entries); not owned
};

class PALLIDOR_API CParserBase
{
public:
    CParserBase();
    virtual ~CParserBase();
    CParserBase(const CParserBase&) = delete;
    CParserBase& operator=(const CParserBase&) = delete;

    virtual int Load(const wchar_t* path, int* hasFontList);
    virtual int Save(const wchar_t* path);
    virtual void AddFrame(CTempList<CTRL_INFO>* infos);
    virtual void AddSubNodes(const wchar_t* container, CTempList<CTRL_INFO>* infos);
    virtual int GetFrameCount();
    virtual int GetFontCount();
    virtual void GetFont(int index, LOGFONTW* font);
    virtual int GetFrameName(int index, wchar_t* name);
    virtual int GetCtrlCount();
    virtual int GetCtrlInfo(int index, CTRL_INFO* info);
    virtual int GetCtrlInfoByName(const wchar_t* name, CTRL_INFO* info);
    virtual int SelectFrame(const wchar_t* name);
    virtual int SelectFrameByIndex(int index);
    virtual int GetFrameInfo(CTRL_INFO* info);
    virtual int SelectSubNode(const wchar_t* name);
    virtual int GetSubCtrlCount();
    virtual int GetSubCtrlInfo(int index, CTRL_INFO* info);

    // Held by callers around a sequence of reads (select, count, read).
    void Lock() { EnterCriticalSection(m_pLock); }
    void Unlock() { LeaveCriticalSection(m_pLock); }

private:
    CRITICAL_SECTION* m_pLock;   // owned
};
