/*
 * Fills a settings popup from the live values and writes the operator's changes back. Creation
 * loads the overlay field mask, polling period and two folders into the page's controls, and
 * nothing typed or browsed there takes effect until Save reads those controls again. Save applies
 * each value to the running program and collects it in a map that goes to the database in one
 * call. Closing by a button or by losing the focus discards the edits. m_pDevices and m_pDB may
 * stay null, in which case the global device manager and database instance are used.
 */
#include "window/UI_Set.h"
#include <shlobj.h>
#include <shellapi.h>

#include <cwchar>

#include "CtrlExEdit.h"
#include "DeviceManager.h"
#include "page/Frame.h"
#include "LogWriter.h"
#include "module/OverlayStatusCache.h"
#include "window/PluginUi.h"
#include "module/QuillonModule.h"
#include "UI_MessageBox.h"
#include "module/UserSettings.h"
#include "module/VideoState.h"
#include "ctrls/CtrlBtn.h"

namespace {

// Ties a check button on the page to its bit in the overlay field mask. Loading and saving both
// walk this one table, so a new overlay line needs just one more row here.
struct FieldBox
{
    const wchar_t* name;
    int bit;
};
const FieldBox kFieldBoxes[] = {
    {L"btn_cbx_Driver", OSD_FIELD_DRIVER},
    {L"btn_cbx_Speed", OSD_FIELD_SPEED},
    {L"btn_cbx_Department", OSD_FIELD_DEPARTMENT},
    {L"btn_cbx_Address", OSD_FIELD_ADDRESS},
    {L"btn_cbx_Temperature", OSD_FIELD_TEMPERATURE},
};

}  // namespace

CUI_Set::CUI_Set() : m_pDevices(nullptr), m_pDB(nullptr) {}

CUI_Set::~CUI_Set() {}

LRESULT CUI_Set::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (!ctrl) {
        if (code == XWND_EVENT_CREATE)
            return OnSetCreate(wParam, lParam);
        if (code == WM_KILLFOCUS) {
            POINT pt;
            RECT rc;
            HWND h = GetSafeHwnd();
            // The focus also leaves this window when a native edit inside it takes it. The cursor
            // is then normally still within the rectangle, so the popup stays open; it closes only
            // when the cursor is outside. Both the point and the rectangle are in screen
            // coordinates.
            if (h && GetCursorPos(&pt) && GetWindowRect(h, &rc) && !PtInRect(&rc, pt)) {
                ReleaseCapture();
                Destroy(0, 0);
                // The popup is already destroyed here, so the base handler is not run for this
                // message.
                return 0;
            }
        }
        return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
    }
    if (code == CTRL_EVENT_CLICK) {
        if (IsCtrl(ctrl, L"btn_Save")) {
            Save();
            return 0;
        }
        if (IsCtrl(ctrl, L"btn_Cancel") || IsCtrl(ctrl, L"btn_CloseTip")) {
            Destroy(0, 0);
            return 0;
        }
        if (IsCtrl(ctrl, L"btn_ViewPhotoPath")) {
            BrowseFolder(L"EX_EDIT_PhotoPath", L"Msg_Box_26");
            return 0;
        }
        if (IsCtrl(ctrl, L"btn_ViewVideoPath")) {
            BrowseFolder(L"EX_EDIT_VideoPath", L"Msg_Box_27");
            return 0;
        }
        if (IsCtrl(ctrl, L"btn_OpenPhotoPath")) {
            OpenFolder(L"EX_EDIT_PhotoPath");
            return 0;
        }
        if (IsCtrl(ctrl, L"btn_OpenVideoPath")) {
            OpenFolder(L"EX_EDIT_VideoPath");
            return 0;
        }
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

int CUI_Set::OnSetCreate(UINT wParam, LONG lParam)
{
    XWnd::OnCreate(wParam, lParam);
    CFrame* page = GetFrame();
    const int mask = GetOverlayStatusCache().GetFieldMask();
    for (const FieldBox& f : kFieldBoxes) {
        CHMICtrlBase* box = page->GetCtrlByName(f.name);
        // The type is checked before the cast because GetCtrlByName finds a control by name alone.
        if (box && box->GetCtrlType() == CTRL_TYPE_BUTTON)
            static_cast<CHMICtrlBtn*>(box)->SetCheck((mask & f.bit) ? 1 : 0);
    }
    wchar_t poll[16];
    swprintf(poll, 16, L"%d", g_nPollSeconds);
    if (CHMICtrlBase* edit = page->GetCtrlByName(L"EX_EDIT_PollingTime"))
        edit->SetText(poll, 1);
    // The same fallback is used in Save, so the folders are read from and written to the same
    // manager.
    CDeviceManager& devices = m_pDevices ? *m_pDevices : GetDeviceManager();
    const struct
    {
        const wchar_t* name;
        std::wstring text;
    } folders[] = {{L"EX_EDIT_PhotoPath", devices.GetPhotoPath()}, {L"EX_EDIT_VideoPath", devices.GetVideoPath()}};
    for (const auto& f : folders) {
        CHMICtrlBase* edit = page->GetCtrlByName(f.name);
        if (!edit)
            continue;
        // Read-only stops typing, while SetText still works, so the folder changes only through
        // the browse button.
        if (CHMICtrl_EX_Edit* native = dynamic_cast<CHMICtrl_EX_Edit*>(edit))
            native->SetReadOnly(TRUE);
        edit->SetText(f.text.c_str(), 1);
    }
    return 0;
}

// A missing page, control or text gives an empty string, so callers need no null checks.
std::wstring CUI_Set::EditText(const wchar_t* name)
{
    CHMICtrlBase* edit = GetFrame() ? GetFrame()->GetCtrlByName(name) : nullptr;
    const wchar_t* text = edit ? edit->GetText() : nullptr;
    return text ? text : L"";
}

void CUI_Set::Save()
{
    // _wtoi reads "12x" as 12 and text without leading digits as 0. The check comes before
    // anything is changed, so a refused period leaves all settings as they were and the popup
    // open.
    const int period = _wtoi(EditText(L"EX_EDIT_PollingTime").c_str());
    if (!IsValidPollSeconds(period)) {
        ShowMessageBox(this, QuillonLang(L"Msg_Box_25"), QuillonLang(L"Msg_Box_Hint"), MSGBOX_MODE_OK, 0);
        return;
    }
    CUserSetMap map;
    g_nPollSeconds = period;
    map.Insert(USERSET_POLL_SECONDS, MakeUserSet(USERSET_POLL_SECONDS, period, L""), nullptr);
    // The mask is rebuilt from zero: with only Driver and Speed ticked it becomes OSD_FIELD_DRIVER
    // | OSD_FIELD_SPEED. A box the page lacks counts as unticked.
    int mask = 0;
    for (const FieldBox& f : kFieldBoxes) {
        CHMICtrlBase* box = GetFrame()->GetCtrlByName(f.name);
        if (box && box->GetCtrlType() == CTRL_TYPE_BUTTON && static_cast<CHMICtrlBtn*>(box)->IsChecked())
            mask |= f.bit;
    }
    GetOverlayStatusCache().SetFieldMask(mask);
    map.Insert(USERSET_FIELD_MASK, MakeUserSet(USERSET_FIELD_MASK, mask, L""), nullptr);
    CDeviceManager& devices = m_pDevices ? *m_pDevices : GetDeviceManager();
    // A folder the stored settings would refuse at the next start is neither used nor stored.
    const struct
    {
        const wchar_t* edit;
        int id;
        bool photo;
    } folders[] = {{L"EX_EDIT_PhotoPath", USERSET_PHOTO_PATH, true}, {L"EX_EDIT_VideoPath", USERSET_VIDEO_PATH, false}};
    for (const auto& f : folders) {
        // Without its edit a folder would read as empty, so it is skipped and keeps its present
        // value.
        if (!GetFrame()->GetCtrlByName(f.edit))
            continue;
        const std::wstring text = EditText(f.edit);
        if (!IsUsableFolderSetting(text)) {
            CLogWriter::WriteFormat(L"CUI_Set: folder %d refused", f.id);
            continue;
        }
        if (f.photo)
            devices.SetPhotoPath(text);
        else
            devices.SetVideoPath(text);
        map.Insert(f.id, MakeUserSet(f.id, -1, text), nullptr);
    }
    // With no database the new values still hold for the running program, but they are not stored.
    if (CDBQuillon* db = m_pDB ? m_pDB : CDBQuillon::m_pInstance)
        db->SaveUserSet(map);
    Destroy(0, 0);
}

void CUI_Set::BrowseFolder(const wchar_t* editName, const wchar_t* titleKey)
{
    CHMICtrlBase* edit = GetFrame()->GetCtrlByName(editName);
    if (!edit)
        return;
    // This string must outlive the dialog, because bi.lpszTitle points into it.
    const std::wstring title = QuillonLang(titleKey);
    BROWSEINFOW bi = {};
    bi.hwndOwner = GetSafeHwnd();
    bi.lpszTitle = title.c_str();
    bi.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&bi);
    // Null means the operator cancelled; the edit keeps its text.
    if (!list)
        return;
    wchar_t path[MAX_PATH] = {0};
    // A selection with no file system path leaves the edit unchanged. The new path is only shown
    // here; Save puts it to use.
    if (SHGetPathFromIDListW(list, path))
        edit->SetText(path, 1);
    CoTaskMemFree(list);
}

void CUI_Set::OpenFolder(const wchar_t* editName)
{
    if (!GetFrame()->GetCtrlByName(editName))
        return;
    // Quoted: a folder with blanks is one argument, never several.
    const std::wstring folder = L"\"" + EditText(editName) + L"\"";
    ShellExecuteW(nullptr, L"open", L"explorer.exe", folder.c_str(), nullptr, SW_SHOWNORMAL);
}
