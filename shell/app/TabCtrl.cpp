/*
 * Builds, places, scrolls and closes the tabs of a strip from one set of template controls on the
 * page. The first tab of an empty strip uses the template itself and later ones use copies, told
 * apart by the key stored on their buttons. AddTab only records a hidden tab; ShowTabs selects one
 * and lays the strip out. Clicks enter through OnXWndEvent, are matched by control name and reach
 * the owner through Fire or AskClose; for a close, the owner calls CloseTab later. Fire runs with
 * the tab lock held, which the same thread can enter again.
 */
#include "TabCtrl.h"

#include <cstring>

#include "page/Agent.h"
#include "page/CtrlBase.h"
#include "page/Frame.h"
#include "LogWriter.h"
#include "ScopedCS.h"
#include "XApp.h"
#include "ctrls/CtrlBtn.h"

namespace {

// Template geometry, taken from the first tab built in the process.
struct TemplateGeometry
{
    // False until a tab with a button has been built; HideTab, LayoutTabs and RemoveTab test it
    // because the rectangles mean nothing before that.
    bool taken = false;
    RECT tab, close, icon, text;
};
TemplateGeometry g_template;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Changes the place and keeps the template's size: a rectangle from 10 to 130 moved to x = 242
// spans 242 to 362. A tab may lack some controls, so null is let through.
void MoveTo(CHMICtrlBase* c, const RECT& like, int x, int y)
{
    if (!c) return;
    RECT r = {x, y, x + Width(like), y + Height(like)};
    c->SetCtrlRect(&r, false);
}

// An empty name matches nothing, so a part left out in the constructor cannot claim an event.
bool NameIs(CHMICtrlBase* c, const std::wstring& name)
{
    const wchar_t* n = c ? c->GetCtrlName() : nullptr;
    return n && !name.empty() && name == n;
}

}  // namespace

// A null name becomes an empty string, which TemplateCtrl and NameIs both read as a part this
// strip does not have.
CUITP_TabCtrl::CUITP_TabCtrl(void* user, TabCallback onEvent, TabCallback queryClose, const wchar_t* icon,
                             const wchar_t* tab, const wchar_t* text, const wchar_t* close, const wchar_t* next,
                             const wchar_t* prev, const wchar_t* frame)
    : m_pUser(user), m_pfnEvent(onEvent), m_pfnQueryClose(queryClose), m_strIcon(icon ? icon : L""),
      m_strTab(tab ? tab : L""), m_strText(text ? text : L""), m_strClose(close ? close : L""),
      m_strNext(next ? next : L""), m_strPrev(prev ? prev : L""), m_strFrame(frame ? frame : L""),
      m_pBtnPre(nullptr), m_pBtnNext(nullptr), m_pCurrent(nullptr), m_pPrevious(nullptr), m_nGap(1),
      m_nFirstShown(0), m_rcLayout()
{
    InitializeCriticalSection(&m_csTabs);
    InitializeCriticalSection(&m_csFree);
}

CUITP_TabCtrl::~CUITP_TabCtrl()
{
    // Must come before the locks are deleted, since it enters both of them.
    RemoveAllTabs();
    DeleteCriticalSection(&m_csFree);
    DeleteCriticalSection(&m_csTabs);
}

LRESULT CUITP_TabCtrl::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    // A null control marks an event of the strip's window itself.
    if (!ctrl) {
        if (code == XWND_EVENT_CREATE) return OnTabCtrlCreate(wParam, lParam);
        if (code == XWND_EVENT_DESTROY) {
            XWnd::OnDestroy(wParam, lParam);
            RemoveAllTabs();
            return 0;
        }
        return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
    }
    if (code == CTRL_EVENT_CLICK || code == CTRL_EVENT_DBLCLICK) {
        DispatchTabControlEvent(ctrl, code);
        return 0;
    }
    if (code == CTRL_EVENT_RESIZED && NameIs(ctrl, m_strFrame)) {
        RelayoutTabs();
        return 0;
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

int CUITP_TabCtrl::OnTabCtrlCreate(UINT wParam, LONG lParam)
{
    XWnd::OnCreate(wParam, lParam);
    // Without a page both scroll button pointers stay null, and the methods that use them test for
    // that.
    if (m_pFrame) {
        m_pBtnNext = m_pFrame->GetCtrlByName(m_strNext.c_str());
        m_pBtnPre = m_pFrame->GetCtrlByName(m_strPrev.c_str());
        if (m_pBtnNext) m_pBtnNext->SetVisible(0);
        if (m_pBtnPre) m_pBtnPre->SetVisible(0);
        // The template of a tab is not a tab: it shows once a module opens one.
        for (const std::wstring* n : {&m_strTab, &m_strClose, &m_strIcon, &m_strText})
            if (CHMICtrlBase* c = n->empty() ? nullptr : m_pFrame->GetCtrlByName(n->c_str())) c->SetVisible(0);
        m_rcLayout = m_pFrame->GetCtrlRect();
    }
    return 0;
}

// Without copy this returns the page's own control, with copy a newly inserted one. BuildTab asks
// for the original only while the strip is empty, so no two tabs share controls.
CHMICtrlBase* CUITP_TabCtrl::TemplateCtrl(const std::wstring& name, bool copy)
{
    if (name.empty() || !m_pFrame) return nullptr;
    if (!copy) return m_pFrame->GetCtrlByName(name.c_str());
    CAgent* agent = XApp::GetInstance(m_hModule);
    return m_pFrame->InsertCtrlByName(name.c_str(), m_pFrame, agent);
}

// Fills a record but leaves the listing to AddTab, which holds the tab lock meanwhile. Returns
// null only when there is no page.
TabEntry* CUITP_TabCtrl::BuildTab(const wchar_t* title, const wchar_t* iconPath, DWORD_PTR key, WORD style)
{
    if (!m_pFrame) return nullptr;
    TabEntry* e = nullptr;
    {
        CScopedCS l(&m_csFree);
        // Records parked by RemoveTab are used again before a new one is allocated; each field is
        // set afresh below.
        if (!m_vecFree.empty()) {
            e = m_vecFree.back();
            m_vecFree.pop_back();
        }
    }
    if (!e) {
        e = new TabEntry;
        memset(e, 0, sizeof *e);
        e->style = 0xFFFF;
    }
    e->key = key;
    e->style = style;
    const bool copy = !m_vecTabs.empty();
    CHMICtrlBase* tab = TemplateCtrl(m_strTab, copy);
    e->tab = (tab && tab->GetCtrlType() == CTRL_TYPE_BUTTON) ? static_cast<CHMICtrlBtn*>(tab) : nullptr;
    e->close = TemplateCtrl(m_strClose, copy);
    e->icon = TemplateCtrl(m_strIcon, copy);
    e->text = TemplateCtrl(m_strText, copy);
    // A style bit survives only if its control exists: 0xFFFF without an icon control becomes
    // 0xFFFB. Without a close control the tab counts as fixed in IsTabFixed.
    if (!e->close) e->style &= ~TAB_STYLE_CLOSE;
    if (!e->icon) e->style &= ~TAB_STYLE_ICON;
    if (!e->text) e->style &= ~TAB_STYLE_TEXT;
    // Measured whenever a strip starts from empty. RemoveTab sends the controls home through
    // HideTab first, so a later measurement reads the same rectangles. A missing part borrows the
    // button's rectangle.
    if (!copy && e->tab) {
        g_template.taken = true;
        g_template.tab = e->tab->GetCtrlRect();
        g_template.close = e->close ? e->close->GetCtrlRect() : g_template.tab;
        g_template.icon = e->icon ? e->icon->GetCtrlRect() : g_template.tab;
        g_template.text = e->text ? e->text->GetCtrlRect() : g_template.tab;
    }
    const wchar_t* t = title ? title : L"";
    if (e->tab) e->tab->SetText(t, 0);
    if (e->text) e->text->SetText(t, 0);
    if (e->icon && iconPath && *iconPath) {
        if (CAgent* agent = XApp::GetInstance(m_hModule))
            if (XBMP* img = agent->GetLibImage().NewBmp(iconPath)) {
                // In place of the template's image, which a copied icon brings
                // along (an added image would come after it and never show).
                XBMP* images[1] = {img};
                e->icon->SetImage(images, 1);
            }
    }
    // DispatchTabControlEvent reads the key back from these two controls; icon and text carry none
    // and are traced to their tab by pointer.
    if (e->tab) e->tab->SetExtraData((DWORD)key);
    if (e->close) e->close->SetExtraData((DWORD)key);
    HideTab(e);
    return e;
}

void CUITP_TabCtrl::HideTab(TabEntry* e)
{
    if (g_template.taken) {
        MoveTo(e->tab, g_template.tab, g_template.tab.left, g_template.tab.top);
        MoveTo(e->close, g_template.close, g_template.close.left, g_template.close.top);
        MoveTo(e->icon, g_template.icon, g_template.icon.left, g_template.icon.top);
        MoveTo(e->text, g_template.text, g_template.text.left, g_template.text.top);
    }
    for (CHMICtrlBase* c : {(CHMICtrlBase*)e->tab, e->close, e->icon, e->text})
        if (c) c->SetVisible(0);
}

// Returns 1, or 0 without a page. Duplicate keys are not refused and FindTab returns the first
// match, so the owner must keep keys distinct. Key 0 is best avoided: GetCurrentKey returns it for
// no tab and ShowTabs reads it as the first tab.
int CUITP_TabCtrl::AddTab(const wchar_t* title, const wchar_t* iconPath, DWORD_PTR key, WORD style)
{
    CScopedCS l(&m_csTabs);
    TabEntry* e = BuildTab(title, iconPath, key, style);
    if (!e) return 0;
    m_vecTabs.push_back(e);
    return 1;
}

int CUITP_TabCtrl::GetTabCount()
{
    CScopedCS l(&m_csTabs);
    return (int)m_vecTabs.size();
}

// Writes index only on a hit. The returned record is not pinned: after RemoveTab it may serve
// another key, and RemoveAllTabs deletes it.
TabEntry* CUITP_TabCtrl::FindTab(DWORD_PTR key, int* index)
{
    CScopedCS l(&m_csTabs);
    for (size_t i = 0; i < m_vecTabs.size(); ++i)
        if (m_vecTabs[i]->key == key) {
            if (index) *index = (int)i;
            return m_vecTabs[i];
        }
    return nullptr;
}

TabEntry* CUITP_TabCtrl::TabAt(int index)
{
    CScopedCS l(&m_csTabs);
    return index >= 0 && index < (int)m_vecTabs.size() ? m_vecTabs[index] : nullptr;
}

DWORD_PTR CUITP_TabCtrl::GetCurrentKey()
{
    CScopedCS l(&m_csTabs);
    return m_pCurrent ? m_pCurrent->key : 0;
}

void CUITP_TabCtrl::ShowTabs(const RECT& rect, DWORD_PTR key)
{
    CScopedCS l(&m_csTabs);
    if (m_vecTabs.empty()) return;
    m_rcLayout = rect;
    int index = 0;
    // An unknown key leaves index at 0, so the first tab is shown instead.
    if (key) FindTab(key, &index);
    SelectTab(m_vecTabs[index]->key);
    TabEntry* e = m_vecTabs[index];
    // Scrolls only if the selected tab is out of sight. LayoutTabs then corrects the start: with 8
    // tabs and room for 6, index 7 becomes 2 and tabs 2 to 7 show.
    if (!e->tab || !e->tab->IsVisible()) m_nFirstShown = index;
    UpdateScrollButtons();
    LayoutTabs();
}

// Returns the index the tab had, or -1 for an unknown key. It neither selects a neighbour nor lays
// out again; CloseTab does both.
int CUITP_TabCtrl::RemoveTab(DWORD_PTR key)
{
    CScopedCS l(&m_csTabs);
    int index = -1;
    TabEntry* e = FindTab(key, &index);
    if (!e) return -1;
    m_vecTabs.erase(m_vecTabs.begin() + index);
    // The record will be reused, so a pointer kept here would later mean a different tab.
    if (m_pCurrent == e) m_pCurrent = nullptr;
    if (m_pPrevious == e) m_pPrevious = nullptr;
    HideTab(e);
    // The template's own controls stay on the page; copies go with the tab.
    if (m_pFrame && g_template.taken) {
        for (CHMICtrlBase* c : {(CHMICtrlBase*)e->tab, e->close, e->icon, e->text}) {
            if (!c) continue;
            const wchar_t* n = c->GetCtrlName();
            // Relies on a copy having the template's name: the lookup yields the template's
            // control, so a control that differs from it is a copy.
            if (n && m_pFrame->GetCtrlByName(n) != c) m_pFrame->RemoveCtrl(c);
        }
    }
    e->key = 0;
    e->tab = nullptr;
    e->close = e->icon = e->text = nullptr;
    // Taken inside the tab lock, the same order as AddTab through BuildTab; the reverse order
    // elsewhere could deadlock.
    CScopedCS f(&m_csFree);
    m_vecFree.push_back(e);
    return index;
}

void CUITP_TabCtrl::SetTabText(DWORD_PTR key, const wchar_t* text)
{
    CScopedCS l(&m_csTabs);
    TabEntry* e = FindTab(key);
    if (!e) return;
    if (e->tab) e->tab->SetText(text ? text : L"", 1);
    if (e->text) e->text->SetText(text ? text : L"", 1);
}

// Deletes the records of both lists and leaves the controls on the page. Record pointers obtained
// earlier dangle afterwards.
void CUITP_TabCtrl::RemoveAllTabs()
{
    {
        CScopedCS l(&m_csTabs);
        for (TabEntry* e : m_vecTabs) delete e;
        m_vecTabs.clear();
        m_pCurrent = m_pPrevious = nullptr;
        m_nFirstShown = 0;
    }
    CScopedCS f(&m_csFree);
    for (TabEntry* e : m_vecFree) delete e;
    m_vecFree.clear();
}

int CUITP_TabCtrl::GetVisibleTabCount()
{
    CScopedCS l(&m_csTabs);
    if (m_vecTabs.empty() || !m_vecTabs[0]->tab) return 0;
    // The span of the scroll buttons and 10 more pixels are taken off. With a width of 800,
    // previous starting at 740 and next ending at 790, 740 remain; tabs of 120 plus a gap of 1
    // give 740 / 121 = 6.
    int available = Width(m_rcLayout);
    if (m_pBtnPre && m_pBtnNext)
        available += m_pBtnPre->GetCtrlRect().left - m_pBtnNext->GetCtrlRect().right - 10;
    int pitch = m_nGap + Width(m_vecTabs[0]->tab->GetCtrlRect());
    if (pitch <= 0 || available <= 0) return 0;
    return available / pitch;
}

void CUITP_TabCtrl::UpdateScrollButtons()
{
    CScopedCS l(&m_csTabs);
    if (!m_pBtnPre || !m_pBtnNext || m_vecTabs.empty()) return;
    const int n = (int)m_vecTabs.size();
    const int visible = GetVisibleTabCount();
    const int show = visible < n ? 1 : 0;
    m_pBtnPre->SetVisible(show);
    m_pBtnNext->SetVisible(show);
    m_pBtnPre->SetEnable(m_nFirstShown > 0 ? 1 : 0);
    // With 8 tabs and 6 visible, a first index of 1 gives 7 < 8 and next is enabled; an index of 2
    // gives 8 < 8 and it is disabled.
    m_pBtnNext->SetEnable(visible + m_nFirstShown < n ? 1 : 0);
}

// Each part keeps its template offset from the button: with the button at 10 and the close control
// at 110, a tab placed at 131 has its close control at 231.
void CUITP_TabCtrl::PlaceTabControls(TabEntry* e, int x, int y)
{
    const RECT& t = g_template.tab;
    MoveTo(e->tab, t, x, y);
    MoveTo(e->close, g_template.close, x + g_template.close.left - t.left, y + g_template.close.top - t.top);
    MoveTo(e->icon, g_template.icon, x + g_template.icon.left - t.left, y + g_template.icon.top - t.top);
    MoveTo(e->text, g_template.text, x + g_template.text.left - t.left, y + g_template.text.top - t.top);
}

void CUITP_TabCtrl::LayoutTabs()
{
    CScopedCS l(&m_csTabs);
    const int n = (int)m_vecTabs.size();
    if (n == 0 || !g_template.taken) return;
    int v = GetVisibleTabCount();
    if (v > n) v = n;
    // Leaves no empty room at the right end while earlier tabs are hidden: with 8 tabs, 6 fitting
    // and a start of 4, the start becomes 2.
    if (m_nFirstShown + v > n) m_nFirstShown = n - v;
    if (m_nFirstShown < 0) m_nFirstShown = 0;
    const int pitch = m_nGap + Width(g_template.tab);
    int x = m_rcLayout.left;
    for (int i = 0; i < n; ++i) {
        TabEntry* e = m_vecTabs[i];
        if (i < m_nFirstShown || i >= m_nFirstShown + v) {
            HideTab(e);
            continue;
        }
        PlaceTabControls(e, x, m_rcLayout.top);
        // Only shown tabs advance x, so from 0 with a pitch of 121 they stand at 0, 121, 242. When
        // none fits, the loop hides them all.
        x += pitch;
        if (e->tab) e->tab->SetVisible(1);
        if (e->close) e->close->SetVisible((e->style & TAB_STYLE_CLOSE) ? 1 : 0);
        if (e->icon) e->icon->SetVisible((e->style & TAB_STYLE_ICON) ? 1 : 0);
        if (e->text) e->text->SetVisible((e->style & TAB_STYLE_TEXT) ? 1 : 0);
    }
    if (m_pFrame) m_pFrame->Redraw(nullptr, 0);
}

// Moves the check mark without telling the owner; callers fire the event where one is due. An
// unknown key leaves no current tab and returns -1.
int CUITP_TabCtrl::SelectTab(DWORD_PTR key)
{
    CScopedCS l(&m_csTabs);
    m_pPrevious = m_pCurrent;
    if (m_pPrevious && m_pPrevious->tab) m_pPrevious->tab->SetCheck(0);
    int index = -1;
    m_pCurrent = FindTab(key, &index);
    if (m_pCurrent && m_pCurrent->tab) m_pCurrent->tab->SetCheck(1);
    return index;
}

// An unknown key counts as fixed. CloseTab asks this only for a double click.
int CUITP_TabCtrl::IsTabFixed(DWORD_PTR key)
{
    TabEntry* e = FindTab(key);
    return !e || !(e->style & TAB_STYLE_CLOSE);
}

void CUITP_TabCtrl::Fire(int kind, DWORD_PTR key)
{
    if (m_pfnEvent) m_pfnEvent(m_pUser, kind, key);
}

void CUITP_TabCtrl::DispatchTabControlEvent(CHMICtrlBase* ctrl, int code)
{
    if (NameIs(ctrl, m_strFrame)) {
        if (code == CTRL_EVENT_DBLCLICK && ctrl->GetCtrlType() == CTRL_TYPE_RECT) {
            CScopedCS l(&m_csTabs);
            Fire(TAB_EVENT_FRAMEDBLCLICK, 0);
        }
        return;
    }
    // A tab's icon and title lie over its button and take the press: a
    // click on them is a click on the tab.
    if (NameIs(ctrl, m_strIcon) || NameIs(ctrl, m_strText)) {
        TabEntry* owner = nullptr;
        {
            CScopedCS l(&m_csTabs);
            for (TabEntry* e : m_vecTabs)
                if (e->icon == ctrl || e->text == ctrl) owner = e;
        }
        if (owner && owner->tab) ctrl = owner->tab;
        else return;
    }
    // The cast to CHMICtrlBtn below needs this test. Names choose the action and the key chooses
    // the tab.
    if (ctrl->GetCtrlType() != CTRL_TYPE_BUTTON) return;
    const DWORD_PTR key = ctrl->GetExtraData();
    if (NameIs(ctrl, m_strTab)) {
        if (code == CTRL_EVENT_DBLCLICK) AskClose(key, true);
        else OnTabClicked(key, static_cast<CHMICtrlBtn*>(ctrl));
    } else if (NameIs(ctrl, m_strClose)) {
        if (code == CTRL_EVENT_CLICK) AskClose(key, false);
    } else if (NameIs(ctrl, m_strPrev)) {
        if (code == CTRL_EVENT_CLICK) ScrollTabsBack();
    } else if (NameIs(ctrl, m_strNext)) {
        if (code == CTRL_EVENT_CLICK) ScrollTabsForward();
    }
}

void CUITP_TabCtrl::OnTabClicked(DWORD_PTR key, CHMICtrlBtn* button)
{
    CScopedCS l(&m_csTabs);
    // Until a tab has been selected, clicks on tabs are ignored.
    if (!m_pCurrent) return;
    if (button != m_pCurrent->tab) {
        SelectTab(key);
        Fire(TAB_EVENT_SELECTED, key);
    } else if (m_pCurrent->tab) {
        m_pCurrent->tab->SetCheck(1);   // a click never unchecks the current tab
    }
}

void CUITP_TabCtrl::AskClose(DWORD_PTR key, bool byDoubleClick)
{
    // Called from the click of one of the controls a close deletes (and the
    // close may end the tab's module): only the owner's later call closes.
    if (!m_pfnEvent) return;
    const int kind = byDoubleClick ? TAB_EVENT_CLOSEASKED_DBLCLICK : TAB_EVENT_CLOSEASKED;
    if (m_pfnEvent(m_pUser, kind, key) != TAB_CLOSE_TAKEN)
        CLogWriter::WriteFormat(L"CUITP_TabCtrl: a tab's close was asked for and its owner did not take it");
}

void CUITP_TabCtrl::CloseTab(DWORD_PTR key, bool byDoubleClick)
{
    CScopedCS l(&m_csTabs);
    if (!FindTab(key)) return;   // closed meanwhile (a logout closes every tab but the home page)
    // The last tab stays, so a neighbour is left to select below.
    if (m_vecTabs.size() <= 1) return;
    if (byDoubleClick && IsTabFixed(key)) return;
    // An answer of 1 vetoes the close, before the owner has been told of it.
    if (m_pfnQueryClose && m_pfnQueryClose(m_pUser, TAB_EVENT_CLOSED, key) == 1) return;
    // The owner ends the tab's module first: the tab stays, showing the end,
    // until it is over (the key is only compared from here on).
    if (m_pfnEvent) Fire(TAB_EVENT_CLOSED, key);
    // Looks the key up again, because the owner's callback may already have removed the tab.
    int index = RemoveTab(key);
    if (index < 0) return;
    UpdateScrollButtons();
    LayoutTabs();
    if (m_pfnEvent) {
        int remaining = (int)m_vecTabs.size();
        if (remaining == 0) return;
        // The tab that moves into the gap is selected, or the new last one: closing index 2 of 3
        // leaves 2 tabs, so index 1 is taken; closing index 0 selects the new index 0.
        int neighbour = index == remaining ? index - 1 : index;
        DWORD_PTR next = m_vecTabs[neighbour]->key;
        SelectTab(next);
        Fire(TAB_EVENT_SELECTED, next);
    }
}

void CUITP_TabCtrl::ScrollTabsBack()
{
    CScopedCS l(&m_csTabs);
    if (m_nFirstShown <= 0) return;
    --m_nFirstShown;
    UpdateScrollButtons();
    LayoutTabs();
    // Scrolling leaves the selection alone; the event carries the key of the new leftmost tab.
    Fire(TAB_EVENT_SCROLLBACK, m_vecTabs[m_nFirstShown]->key);
}

void CUITP_TabCtrl::ScrollTabsForward()
{
    CScopedCS l(&m_csTabs);
    const int n = (int)m_vecTabs.size();
    // Stays on a real tab even when not one fits.
    if (m_nFirstShown >= n - 1) return;
    ++m_nFirstShown;
    UpdateScrollButtons();
    LayoutTabs();
    if (m_nFirstShown >= n) m_nFirstShown = n - 1;
    // Read after LayoutTabs, which may have pulled the start back, so the key is that of the tab
    // really shown first.
    Fire(TAB_EVENT_SCROLLFORWARD, m_vecTabs[m_nFirstShown]->key);
}

void CUITP_TabCtrl::RelayoutTabs()
{
    CScopedCS l(&m_csTabs);
    // Replaces the rectangle given to ShowTabs or SetLayoutRect with the page's present one.
    if (m_pFrame) m_rcLayout = m_pFrame->GetCtrlRect();
    UpdateScrollButtons();
    LayoutTabs();
}
