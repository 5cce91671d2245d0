#include "WindowFixture.h"

#include <gtest/gtest.h>

#include <cwchar>

#include "Frame.h"

CTRL_INFO MakeInfo(int type, UINT id, RECT rc, const wchar_t* name, XCOLOR color)
{
    CTRL_INFO info;
    info.type = type;
    info.id = id;
    info.rect = rc;
    info.style = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE | CTRL_STYLE_BKCOLOR;
    wcsncpy(info.name, name, CTRL_INFO_NAME_LEN - 1);
    for (int i = 0; i < CTRL_INFO_SLOTS; ++i)
        info.colors[i] = color;
    return info;
}

std::wstring TestParser::Key(const wchar_t* name)
{
    std::wstring k(name ? name : L"");
    for (auto& c : k)
        c = (wchar_t)towlower(c);
    return k;
}

void TestParser::AddPage(const wchar_t* name, RECT rc, const std::vector<CTRL_INFO>& ctrls, DWORD exStyle)
{
    TestPage p;
    p.frame = MakeInfo(CTRL_TYPE_FRAME, 0, rc, name);
    p.frame.ex_Style = exStyle;
    p.ctrls = ctrls;
    m_pages[Key(name)] = p;
    m_order.push_back(name);
}

int TestParser::GetFrameName(int index, wchar_t* name)
{
    if (index < 0 || index >= (int)m_order.size())
        return 0;
    wcscpy(name, m_order[(size_t)index].c_str());
    return 1;
}

int TestParser::SelectFrame(const wchar_t* name)
{
    auto it = m_pages.find(Key(name));
    if (it == m_pages.end())
        return 0;
    m_cur = &it->second;
    return 1;
}

int TestParser::SelectFrameByIndex(int index)
{
    m_cur = nullptr;
    if (index < 0 || index >= (int)m_order.size())
        return 0;
    return SelectFrame(m_order[(size_t)index].c_str());
}

int TestParser::GetFrameInfo(CTRL_INFO* info)
{
    if (!m_cur || !info)
        return 0;
    int* offsets = info->item_offsets;
    *info = m_cur->frame;
    info->item_offsets = offsets;
    return 1;
}

int TestParser::GetCtrlInfo(int index, CTRL_INFO* info)
{
    if (!m_cur || !info || index < 0 || index >= (int)m_cur->ctrls.size())
        return 0;
    int* offsets = info->item_offsets;
    *info = m_cur->ctrls[(size_t)index];
    info->item_offsets = offsets;
    return 1;
}

void WindowTest::SetUp()
{
    CoInitialize(nullptr);
    ASSERT_EQ(1, XApp::InitInstance());
    app = XApp::GetInstance(nullptr);
    ASSERT_NE(nullptr, app);
    parser = new TestParser();
    parser->AddPage(L"Tp_Main", {0, 0, 300, 200},
                    {MakeInfo(CTRL_TYPE_RECT, 10, {0, 0, 300, 40}, L"Rect_Back", XCOLOR(0x30, 0x60, 0xA0)),
                     MakeInfo(CTRL_TYPE_LABEL, 11, {10, 150, 150, 170}, L"lb_Title", XCOLOR(0, 0, 0))});
    parser->AddPage(L"Tp_Child", {0, 0, 120, 80},
                    {MakeInfo(CTRL_TYPE_RECT, 20, {0, 0, 120, 80}, L"Rect_Child", XCOLOR(0xE0, 0xB0, 0x20))});
    parser->AddPage(L"Tp_NoTip", {0, 0, 100, 60}, {}, 0x20);
    app->SetParser(parser);
    for (const wchar_t* name : {L"Tp_Main", L"Tp_NoTip"})
        app->GetFrameList().AddTail(new CFrame(app, name), true);
}

void WindowTest::TearDown()
{
    if (app)
        app->SetParser(nullptr);
    XApp::DeleteInstance();
    delete parser;
    CoUninitialize();
}

LRESULT ScriptWnd::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT w, LONG l)
{
    heard.push_back({ctrl != nullptr, ctrl, code, w, l});
    if (!ctrl && code == (int)kStep) {
        if (next < steps.size()) {
            auto step = steps[next++];
            step();
            if (GetSafeHwnd() && next < steps.size())
                PostMessageW(GetSafeHwnd(), kStep, 0, 0);
        }
        return 0;
    }
    if (!ctrl && code == XWND_EVENT_CREATE && onCreate) {
        XWnd::OnXWndEvent(ctrl, code, w, l);   // keep the default (tooltip)
        return onCreate();
    }
    if (!ctrl) {
        auto it = answers.find(code);
        if (it != answers.end()) {
            if (code == XWND_EVENT_QUERYCLOSE)
                XWnd::OnXWndEvent(ctrl, code, w, l);
            return it->second;
        }
    }
    return XWnd::OnXWndEvent(ctrl, code, w, l);
}

void ScriptWnd::Then(std::function<void()> step)
{
    steps.push_back(step);
}

void ScriptWnd::Start()
{
    if (GetSafeHwnd())
        PostMessageW(GetSafeHwnd(), kStep, 0, 0);
}

int ScriptWnd::Count(int code, bool withCtrl) const
{
    int n = 0;
    for (const auto& h : heard)
        if (h.code == code && h.withCtrl == withCtrl)
            ++n;
    return n;
}

int ScriptWnd::CountCtrl(CHMICtrlBase* ctrl, int code) const
{
    int n = 0;
    for (const auto& h : heard)
        if (h.withCtrl && h.ctrl == ctrl && h.code == code)
            ++n;
    return n;
}

bool LoopWatchdog::fired = false;

LoopWatchdog::LoopWatchdog(DWORD ms)
{
    fired = false;
    m_id = SetTimer(nullptr, 0, ms, Fire);
}

LoopWatchdog::~LoopWatchdog()
{
    KillTimer(nullptr, m_id);
}

void CALLBACK LoopWatchdog::Fire(HWND, UINT, UINT_PTR, DWORD)
{
    fired = true;
    PostQuitMessage(-99);
}

void Pump(DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(2);
    } while (GetTickCount() - start < ms);
}

LPARAM CentreOf(CHMICtrlBase* ctrl)
{
    RECT rc = ctrl->GetCtrlRect();
    return MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
}
