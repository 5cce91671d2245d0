// The layout file readers. CParserXML reads and writes layout files through
// the MSXML DOM (the thread must have initialised COM); the file's rules live
// in LayoutCore. CParserCCF stands for the ".ccf" format and loads nothing.
#pragma once
#include <windows.h>
#include <msxml2.h>

#include "layout/CtrlInfo.h"
#include "layout/LayoutCore.h"

class PALLIDOR_API CParserCCF : public CParserBase
{
public:
    CParserCCF() {}
    virtual ~CParserCCF() {}
};

class PALLIDOR_API CParserXML : public CParserBase
{
public:
    CParserXML();
    virtual ~CParserXML();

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

    // A language file's Fonts children replace the layout's font list; the
    // parser takes its own reference.
    void SetFontList(IXMLDOMNodeList* fonts);
    // The writer's Fonts element after the pages: one entry per font.
    void AppendFonts(const LOGFONTW* fonts, int count);

private:
    int ReadNode(IXMLDOMNode* node, CTRL_INFO* info);
    int ReadListItem(IXMLDOMNodeList* list, int index, CTRL_INFO* info);
    bool CreateDocument();
    IXMLDOMElement* FindBelowPage(const wchar_t* name);   // a new reference, or null
    void WriteInto(IXMLDOMElement* el, CTempList<CTRL_INFO>* infos);

    IXMLDOMDocument* m_pDoc;
    IXMLDOMElement* m_pFrame;          // the selected page
    IXMLDOMNodeList* m_pFrameList;
    IXMLDOMNodeList* m_pCtrlList;      // children of the selected page
    IXMLDOMNodeList* m_pSubList;       // children of the selected container
    IXMLDOMNodeList* m_pFontList;      // children of the Fonts element
};

// Conversions between the creation record and the file's record.
PALLIDOR_API void CtrlInfoToLayoutRecord(const CTRL_INFO& info, LayoutCore::Record* rec);
PALLIDOR_API void LayoutRecordToCtrlInfo(const LayoutCore::Record& rec, CTRL_INFO* info);
