// Real windows for the page tests: a top-level window whose procedure hands
// mouse and keyboard messages to its page and paints through it, a control
// that uses the base input handlers, and a sink that records what it hears.
#pragma once
#include "TestSupport.h"

#include <string>
#include <vector>

#include "page/Agent.h"
#include "page/CtrlContainer.h"
#include "page/Frame.h"

struct SinkRecord
{
    CHMICtrlBase* ctrl;
    int event;
    UINT wParam;
    LONG lParam;
    int form;   // 4: four-argument call, 2: two-argument call
};

class RecordingSink : public CEventSink
{
public:
    long OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT w, LONG l) override
    {
        log.push_back({ctrl, (int)event, w, l, 4});
        if (order)
            order->push_back((int)event);
        return 0;
    }
    long OnHMIEvent(UINT ctrl, LONG event) override
    {
        log.push_back({reinterpret_cast<CHMICtrlBase*>(ctrl), (int)event, 0, 0, 2});
        return 0;
    }
    // The four-argument events of one control, in order.
    std::vector<int> EventsOf(CHMICtrlBase* ctrl) const
    {
        std::vector<int> out;
        for (const auto& r : log)
            if (r.form == 4 && r.ctrl == ctrl)
                out.push_back(r.event);
        return out;
    }
    int Count(CHMICtrlBase* ctrl, int event) const
    {
        int n = 0;
        for (const auto& r : log)
            if (r.form == 4 && r.ctrl == ctrl && r.event == event)
                ++n;
        return n;
    }
    std::vector<SinkRecord> log;
    std::vector<int>* order = nullptr;   // event codes, shared with controls
};

enum { ORDER_CHILD_WHEEL = -1 };

// A control with the base input behaviour; it paints its colour 0.
class TestCtrl : public CHMICtrlBase
{
public:
    explicit TestCtrl(int type = CTRL_TYPE_BUTTON) : m_type(type) {}
    int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps) override
    {
        if (!IsVisible() || !xdc)
            return 0;
        RECT r = ps ? ps->rcPaint : m_rcCtrl;
        xdc->fillRect(&r, GetColor(0));
        return 1;
    }
    int GetCtrlType() const override { return m_type; }
    int OnMouseWheel(UINT flags, short delta, const POINT& pt) override
    {
        if (order)
            order->push_back(ORDER_CHILD_WHEEL);
        ++wheels;
        return CHMICtrlBase::OnMouseWheel(flags, delta, pt);
    }
    int OnLButtonDown(int flags, const POINT& pt) override
    {
        lastDownFlags = flags;
        return CHMICtrlBase::OnLButtonDown(flags, pt);
    }
    std::vector<int>* order = nullptr;
    int wheels = 0;
    int lastDownFlags = -1;

private:
    int m_type;
};

TestCtrl* MakeCtrl(HWND hwnd, UINT id, RECT rc, const wchar_t* name, XCOLOR color,
                   DWORD style = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE, int type = CTRL_TYPE_BUTTON);

class PageWindow
{
public:
    PageWindow(int w, int h);
    ~PageWindow();
    PageWindow(const PageWindow&) = delete;
    PageWindow& operator=(const PageWindow&) = delete;

    HWND hwnd() const { return m_hwnd; }
    void Attach(CFrame* page) { m_page = page; }
    LRESULT Send(UINT msg, WPARAM w, LPARAM l) { return SendMessageW(m_hwnd, msg, w, l); }
    LRESULT Down(int x, int y) { return Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); }
    LRESULT Up(int x, int y) { return Send(WM_LBUTTONUP, 0, MAKELPARAM(x, y)); }
    LRESULT Move(int x, int y, WPARAM keys = 0) { return Send(WM_MOUSEMOVE, keys, MAKELPARAM(x, y)); }
    LRESULT Key(UINT msg, WPARAM vk) { return Send(msg, vk, 1); }

private:
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l);
    HWND m_hwnd = nullptr;
    CFrame* m_page = nullptr;
};

// The shared bounded pumps: PumpPosted() runs the thread's messages until
// those posted so far have run; PumpUntil(done, boundMs) until done() or the
// bound, false on time-out.
using testsupport::PumpPosted;
using testsupport::PumpUntil;

XFONT* NewTestFont(int height, const wchar_t* face = L"Tahoma");
