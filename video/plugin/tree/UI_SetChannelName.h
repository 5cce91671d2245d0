// CUI_SetChannelName: the dialog that renames one channel of a vehicle on the
// server (page "Cons_SetChannelName"). Runs modally; 1 when the server took
// the name, which is then in the caller's string. The server's answer arrives
// on the receive thread and is posted to the dialog, which alone touches its
// controls.
#pragma once
#include <windows.h>

#include <string>

#include "QuillonDef.h"
#include "XWnd.h"

class CBaseBusInfo;
class CHMICtrl_EX_Edit;
struct tagNotifyAppAdditionData;
struct tagWarn_ReponseDataResult;
class CRFCFunction;
class CRemoteFuncMgr;

class QUILLON_API CUI_SetChannelName : public XWnd
{
public:
    CUI_SetChannelName(CBaseBusInfo* bus, int channel, std::string* result);
    ~CUI_SetChannelName() override;
    CUI_SetChannelName(const CUI_SetChannelName&) = delete;
    CUI_SetChannelName& operator=(const CUI_SetChannelName&) = delete;
    // Where the dialog opens: centred on this screen rectangle (kept on its
    // monitor's work area) instead of on the nearest window the framework knows.
    void CentreOn(const RECT& screen) { m_rcOver = screen; }
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;

    // The session's manager; the module's session unless set (tests).
    static void SetRemoteFuncMgr(CRemoteFuncMgr* mgr);

    // Save as the button does (UI thread).
    void Save();
    int GetPendingPackID() const { return m_nPendingPack; }

    CHMICtrlBase* m_pLbChannel;
    CHMICtrl_EX_Edit* m_pEdit;
    CHMICtrlBase* m_pBtnSave;
    CHMICtrlBase* m_pLbStatus;
    UINT m_nClearTimer;
    UINT m_nReplyTimer;
    CBaseBusInfo* m_pBus;
    int m_nChannel;
    std::string* m_pResult;
    std::wstring m_strName;
    volatile LONG m_nPendingPack;

private:
    void SetBusy(bool busy);
    void OnAnswer(int result);
    void StopPending();
    static int Answer(void* wnd, int code, tagNotifyAppAdditionData* data, tagWarn_ReponseDataResult* header,
                      CRFCFunction* function);
    static LRESULT CALLBACK PostProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
    HWND m_hPostWnd;
    RECT m_rcOver = {0, 0, 0, 0};
};
