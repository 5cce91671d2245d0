// CFrameMgr: the manager of one layout file: loads its pages, its language
// file, its image package and font list, and writes the pages back into a
// new layout file. UI thread: the manager initialises COM on the thread that
// constructs it and the DOM objects live on that thread.
#pragma once
#include "page/Agent.h"
#include "page/CtrlContainer.h"
#include "page/Frame.h"

class PALLIDOR_API CFrameMgr : public CAgent, public CEventSink
{
public:
    CFrameMgr();
    virtual ~CFrameMgr();
    // A copy would share the owned reader, pages and caches.
    CFrameMgr(const CFrameMgr&) = delete;
    CFrameMgr& operator=(const CFrameMgr&) = delete;

    using CAgent::OnHMIEvent;
    using CEventSink::OnHMIEvent;

    // 1 loaded (or the same path already loaded), 0 not.
    int LoadFile(const wchar_t* layout, const wchar_t* language);
    // 1 written, 0 not.
    int SaveFile(const wchar_t* path);
    int GetFrameSize() { return m_listFrame.GetCount(); }
    void RemoveFrame(CFrame* frame);
    void RemoveAllFrame();
    const wchar_t* GetLayoutPath() const { return m_pLayoutPath; }

protected:
    void NewParser(const wchar_t* fileName);
    CFrame* NewFrame();
    void AppendSubNodes(const wchar_t* target, CHMICtrlContainer* container);
    void GetRelatePath(const wchar_t* base, wchar_t* path);

    int m_nFrameCount;

private:
    void PrepareRecord(CHMICtrlBase* ctrl, CTRL_INFO* info, const wchar_t* target);
    void ClearLoadedPath();

    wchar_t* m_pLayoutPath;   // owned (_wcsdup / free)
    int m_bComInit;           // this constructor's CoInitialize succeeded
};
