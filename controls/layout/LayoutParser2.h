// CParserXML2: the reading half of the layout reader interface over the
// library's small XML parser instead of the DOM. It reads the whole file into
// memory and keeps the parsed tree for its lifetime. The frame manager does
// not create it; callers that want it construct it themselves.
#pragma once
#include <windows.h>

#include "layout/CtrlInfo.h"

struct SmallXmlElement;

class PALLIDOR_API CParserXML2 : public CParserBase
{
public:
    CParserXML2();
    virtual ~CParserXML2();

    virtual int Load(const wchar_t* path, int* hasFontList);
    virtual int GetFrameCount();
    virtual int GetFrameName(int index, wchar_t* name);
    virtual int GetCtrlCount();
    virtual int GetCtrlInfo(int index, CTRL_INFO* info);
    virtual int SelectFrame(const wchar_t* name);
    virtual int SelectFrameByIndex(int index);
    virtual int GetFrameInfo(CTRL_INFO* info);
    virtual int SelectSubNode(const wchar_t* name);
    virtual int GetSubCtrlCount();
    virtual int GetSubCtrlInfo(int index, CTRL_INFO* info);

private:
    int ReadElement(SmallXmlElement* el, CTRL_INFO* info);
    void Reset();

    SmallXmlElement* m_pDoc;        // owned: the document's root
    SmallXmlElement* m_pFrameMgr;
    SmallXmlElement* m_pFrame;      // the selected page
    SmallXmlElement* m_pContainer;  // the selected container
    SmallXmlElement* m_pFonts;
};
