/*
 * Scans the video folder into a map of media entries, shows them as rows, and starts or stops
 * playback by broadcasting panel messages. Each row's item data is a raw pointer into the shared
 * map, so rows and map have to be replaced together; Refill does this and carries the playing
 * state and the current row across by file name. Mouse events, menu choices and navigation codes
 * end in PlayRow, which treats a request for the current row as a stop. Deletion resolves the
 * entry's path against the configured folder first, and then rebuilds the list. The list stays
 * empty after window creation until Refill runs.
 */
#include "local/UI_List.h"
#include <io.h>
#include <shellapi.h>

#include <cwchar>
#include <vector>

#include "page/CtrlBase.h"
#include "DeviceManager.h"
#include "page/Frame.h"
#include "LogWriter.h"
#include "window/PluginUi.h"
#include "ProductUtility.h"
#include "module/QuillonModule.h"
#include "ScopedCS.h"
#include "UI_MessageBox.h"
#include "ctrls/list/ListCtrl.h"

namespace {

// Column 0 shows its icon on the current row only.
const int kStatusCurrent = HMI_STATUS_NORMAL;
const int kStatusOther = HMI_STATUS_HIDDEN;

std::wstring Lower(std::wstring s)
{
    // The guard keeps &s[0] from being handed over for an empty string.
    if (!s.empty())
        CharLowerBuffW(&s[0], (DWORD)s.size());
    return s;
}

// A full path without a trailing backslash; empty when it cannot be had.
std::wstring FullPath(const std::wstring& path)
{
    // The path is normalised as text, so the file or folder need not exist.
    wchar_t buf[MAX_PATH * 2];
    DWORD n = GetFullPathNameW(path.c_str(), _countof(buf), buf, nullptr);
    // When the buffer is too small the call returns the size it needs, so a count at or above the
    // buffer size is a failure just as 0 is.
    if (n == 0 || n >= _countof(buf))
        return std::wstring();
    std::wstring full(buf, n);
    // Length 3 is where stripping stops, so a drive root such as "C:\" keeps its backslash, while
    // "D:\Video\" becomes "D:\Video".
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
        full.pop_back();
    return full;
}

std::wstring Format(const wchar_t* fmt, const wchar_t* a, const wchar_t* b)
{
    // Big enough for a format with two %s: the placeholders themselves drop out, and the extra
    // element holds the terminator.
    std::vector<wchar_t> buf(wcslen(fmt) + wcslen(a) + wcslen(b) + 1);
    _snwprintf_s(&buf[0], buf.size(), _TRUNCATE, fmt, a, b);
    return &buf[0];
}

}  // namespace

// The map owns its entries: the old ones are deleted before anything else, so pointers taken from
// this map earlier are dead after the call. An empty folder path or a failed search leaves the map
// empty.
void ScanLocalMedia(LocalMediaMap& map, const std::wstring& folder, const std::wstring& key)
{
    for (auto& kv : map)
        delete kv.second;
    map.clear();
    std::string dir = QuillonToAnsi(folder);
    if (dir.empty())
        return;
    const std::wstring wantKey = AnsiToWideText(QuillonToAnsi(key));
    std::string base = dir;
    if (base.back() != '\\' && base.back() != '/')
        base += '\\';
    struct __finddata64_t fd;
    intptr_t h = _findfirst64((base + "*").c_str(), &fd);
    if (h == -1)
        return;
    do {
        const std::string name = fd.name;
        if ((fd.attrib & _A_SUBDIR) || name.find('.') == std::string::npos)
            continue;
        // Matched on wide text: lower-casing the bytes could change a
        // double-byte character's trail byte.
        const std::wstring lower = Lower(AnsiToWideText(name));
        // The last dot decides, so "a.b.MP4" gives "mp4"; names without a dot were skipped above.
        const std::wstring ext = lower.substr(lower.rfind(L'.') + 1);
        if (!wantKey.empty() && lower.find(wantKey) == std::wstring::npos)
            continue;
        if (ext != L"mp4" && ext != L"hikvision")
            continue;
        // Allocating for a name already present would overwrite its pointer and leak the first
        // entry.
        if (map.find(name) == map.end())
            map[name] = new LocalMediaEntry(base, name);
    } while (_findnext64(h, &fd) == 0);
    _findclose(h);
}

// Turns an entry into a full path, provided that its name is a plain file name and its folder is
// the given video folder. On false, out is left untouched; it may also be null when just the check
// is wanted.
bool ResolveLocalMediaFile(const LocalMediaEntry& entry, const std::wstring& videoFolder, std::wstring* out)
{
    const std::wstring name = AnsiToWideText(entry.strName);
    if (name.empty() || name == L"." || name == L".." || name.find_first_of(L"\\/:") != std::wstring::npos)
        return false;
    // Both folders go through FullPath because the scan stores its folder with a trailing
    // backslash and the setting may lack one; compared raw, equal folders could differ.
    const std::wstring folder = FullPath(videoFolder);
    if (folder.empty() || _wcsicmp(FullPath(AnsiToWideText(entry.strFolder)).c_str(), folder.c_str()) != 0)
        return false;
    // Normalising can change the joined path, so its parent is compared again: "D:\Video\a.mp4"
    // has to give back "D:\Video".
    const std::wstring file = FullPath(folder + L"\\" + name);
    const size_t slash = file.rfind(L'\\');
    if (slash == std::wstring::npos || _wcsicmp(file.substr(0, slash).c_str(), folder.c_str()) != 0)
        return false;
    if (out)
        *out = file;
    return true;
}

// The file name carries two hints, a driver prefix and a device code, and both must point to the
// same vendor. An empty device code, an unknown prefix, or a code with no device kind behind the
// second prefix group gives false.
bool IsPlayableMediaName(const std::string& name)
{
    tagMediaFileInfo info = CDeviceManager::SplitMediaFileName(name);
    if (info.strDeviceCode.empty())
        return false;
    const bool dahuaName = info.strPrefix == MEDIA_PREFIX_DAHUA;
    const bool hikName = info.strPrefix == MEDIA_PREFIX_HIK_VEHICLE || info.strPrefix == MEDIA_PREFIX_HIK_PPV ||
                         info.strPrefix == MEDIA_PREFIX_HIK_STD;
    const VideoDeviceKind kind = CDeviceManager::GetDeviceKind(info.strDeviceCode, nullptr);
    if (dahuaName)
        return kind == VIDEO_KIND_DAHUA;
    return hikName && kind != VIDEO_KIND_DAHUA && kind != VIDEO_KIND_NONE;
}

// Row -1 stands for no current row. While m_pSender is null, Broadcast sends in the list's own
// name.
CUI_List::CUI_List()
    : m_pList(nullptr),
      m_pSearch(nullptr),
      m_nCurRow(-1),
      m_nMenuItems(0),
      m_pSender(nullptr),
      m_pfnShellOpen(ShellExecuteW)
{
}

CUI_List::~CUI_List() {}

// A null ctrl means the event belongs to the window itself. Creation returns straight from
// OnListCreate, which calls the base's OnCreate on its own; destruction drops the control pointers
// and then still goes on to the base.
LRESULT CUI_List::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (!ctrl) {
        if (code == XWND_EVENT_CREATE)
            return OnListCreate(wParam, lParam);
        if (code == XWND_EVENT_DESTROY)
            OnListDestroy();
        return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
    }
    const bool button = IsCtrl(ctrl, L"btn_SearchBus") || IsCtrl(ctrl, L"btn_Refresh");
    if (button && code == CTRL_EVENT_CLICK) {
        Refill(GetSearchKey().c_str());
        return 0;
    }
    if (button && code == CTRL_EVENT_MOUSEMOVE)
        SetCursor(LoadCursor(nullptr, IDC_HAND));
    if (m_pList && ctrl == m_pList) {
        if (code == CTRL_EVENT_DBLCLICK) {
            // -1 stands for the selected row, so a double click on the current row stops it.
            PlayRow(-1);
            return 0;
        }
        if (code == CTRL_EVENT_SELCHANGE) {
            int sel = m_pList->GetCurSel();
            if (sel >= 0)
                m_pList->CheckItem(sel, 1);
        }
        if (code == CTRL_EVENT_ITEMRBUTTONUP) {
            OpenMenu();
            return 0;
        }
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

int CUI_List::OnListCreate(UINT wParam, LONG lParam)
{
    XWnd::OnCreate(wParam, lParam);
    CFrame* page = GetFrame();
    CHMICtrlBase* list = page ? page->GetCtrlByName(L"FileList") : nullptr;
    // The type is checked before the cast. A page without a suitable list leaves m_pList null, and
    // the row methods then return early.
    m_pList = list && list->GetCtrlType() == CTRL_TYPE_LIST ? static_cast<CHMIListCtrl*>(list) : nullptr;
    // The list's lock has to exist before Refill takes it.
    if (m_pList)
        m_pList->InitCS();
    m_pSearch = page ? page->GetCtrlByName(L"EX_EDIT_SearchKey") : nullptr;
    RegisterPanelMsg(this);
    m_menu.Clear();
    return 0;
}

void CUI_List::OnListDestroy()
{
    if (m_menu.IsCreate())
        m_menu.Destroy(0, TRUE);
    // Calls arriving after this find null and do nothing with the controls.
    m_pList = nullptr;
    m_pSearch = nullptr;
}

std::wstring CUI_List::GetSearchKey()
{
    const wchar_t* text = m_pSearch ? m_pSearch->GetText() : nullptr;
    return text ? text : L"";
}

// Rebuilds map and rows from disk, filtered by the key; null counts as no filter. Entry pointers
// held from before the call must not be used after it.
void CUI_List::Refill(const wchar_t* key)
{
    if (!m_pList)
        return;
    // The rebuild makes new entries: the file playing and the current row
    // are found again by name, so stop and navigation still reach them.
    LocalMediaMap fresh;
    // Scanned into a separate map so that the old entries stay alive while the playing and current
    // ones are looked up.
    ScanLocalMedia(fresh, GetDeviceManager().GetVideoPath(), key ? key : L"");
    LocalMediaEntry* playing = FindPlayingLocalFile();
    if (playing && fresh.find(playing->strName) == fresh.end()) {
        // Gone from the list (deleted, or left out by the search): stopped
        // while its entry still names it, so the pane comes free.
        Broadcast(PANEL_MSG_STOP_LOCAL_FILE, nullptr);
        playing = FindPlayingLocalFile();
    }
    LocalMediaEntry* current = GetRowEntry(m_nCurRow);
    // Copied as a string because the entry belongs to the map that is cleared below.
    const std::string currentName = current ? current->strName : std::string();
    if (playing) {
        LocalMediaEntry* same = fresh[playing->strName];
        same->bPlaying = playing->bPlaying;
        same->bPaused = playing->bPaused;
        same->nSpeedLevel = playing->nSpeedLevel;
    }
    // Stays -1 when the former current file gets no row, so navigating forward then starts at row
    // 0.
    m_nCurRow = -1;
    {
        // Rows hold raw entry pointers, so the old rows, the old map and the new rows change hands
        // under one lock.
        CScopedCS<CHMIListCtrl> lock(m_pList);
        m_pList->DeleteAll();
        LocalMediaMap& map = GetLocalMediaMap();
        // Cleared before the swap, so the local map ends up empty. Swapped first, it would take
        // the old entries with it, and its destructor does not delete what the pointers refer to.
        ClearLocalMediaMap();
        map.swap(fresh);
        // Copies the pointers, not the entries: the rows refer to the same objects as the shared
        // map.
        const LocalMediaMap copy = map;
        for (const auto& kv : copy) {
            tagMediaFileInfo info = CDeviceManager::SplitMediaFileName(kv.first);
            // A name without a device code gets no row, though its entry stays in the map.
            if (info.strDeviceCode.empty())
                continue;
            const std::string text = info.strPlate + "_" + info.strChannel + "_" + info.strDateTime;
            int row = m_pList->InsertData((unsigned long)(uintptr_t)kv.second, -1);
            if (row < 0)
                continue;
            const bool isCurrent = !currentName.empty() && kv.first == currentName;
            if (isCurrent)
                m_nCurRow = row;
            m_pList->SetSubItemIconCellData(row, 0, 1);
            m_pList->SetSubItemStatus(row, 0, isCurrent ? kStatusCurrent : kStatusOther);
            m_pList->SetSubItemText(row, 1, AnsiToWideText(text).c_str());
            if (isCurrent)
                m_pList->CheckItem(row, 1);
        }
    }
    m_pList->Redraw(nullptr, 1);
}

int CUI_List::GetRowCount() { return m_pList ? m_pList->GetCount() : 0; }

std::wstring CUI_List::GetRowText(int row)
{
    wchar_t text[512] = {0};
    if (!m_pList || !m_pList->GetItemText(row, 1, text, _countof(text)))
        return std::wstring();
    return text;
}

// Rows out of range give null, so callers can pass m_nCurRow or the selection without checking for
// -1. The pointer lasts until the next Refill or until its entry is erased.
LocalMediaEntry* CUI_List::GetRowEntry(int row)
{
    if (!m_pList || row < 0 || row >= m_pList->GetCount())
        return nullptr;
    return reinterpret_cast<LocalMediaEntry*>((uintptr_t)m_pList->GetItemData(row));
}

void CUI_List::SelectRow(int row)
{
    if (m_pList)
        m_pList->SetCurSel(row);
}

LocalMediaEntry* CUI_List::SelectedEntry() { return m_pList ? GetRowEntry(m_pList->GetCurSel()) : nullptr; }

void CUI_List::Broadcast(int code, LocalMediaEntry* entry)
{
    BroadcastPanelMsg(m_pSender ? m_pSender : this, code, 0, (int)(intptr_t)entry);
}

// Starts a row, or stops it when it is already the current one. Returns 1 when a play message went
// out, and 0 for a stop, a refusal or a missing row.
int CUI_List::PlayRow(int row)
{
    if (!m_pList)
        return 0;
    if (row == -1)
        row = m_pList->GetCurSel();
    LocalMediaEntry* entry = GetRowEntry(row);
    if (!entry)
        return 0;
    // With row 3 current, PlayRow(3) clears the mark and a second PlayRow(3) starts the file
    // again. If playback had already ended, the first call just clears the mark without sending a
    // stop.
    if (row == m_nCurRow) {
        m_nCurRow = -1;
        if (entry->bPlaying)
            Broadcast(PANEL_MSG_STOP_LOCAL_FILE, nullptr);
        m_pList->CheckItem(row, 0);
        m_pList->SetSubItemStatus(row, 0, kStatusOther);
        m_pList->Redraw(nullptr, 1);
        return 0;
    }
    // A file named by one vendor's driver with another vendor's device code
    // is refused here: the current file keeps playing.
    if (!IsPlayableMediaName(entry->strName)) {
        CLogWriter::WriteFormat("Local list: %s mixes vendors, not played", entry->strName.c_str());
        return 0;
    }
    // The running file is told to stop before the new one is announced, and its row gives up the
    // status icon.
    if (LocalMediaEntry* current = GetRowEntry(m_nCurRow)) {
        if (current->bPlaying)
            Broadcast(PANEL_MSG_STOP_LOCAL_FILE, nullptr);
        m_pList->SetSubItemStatus(m_nCurRow, 0, kStatusOther);
    }
    Broadcast(PANEL_MSG_PLAY_LOCAL_FILE, entry);
    m_nCurRow = row;
    m_pList->SetCurSel(row);
    m_pList->SetSubItemStatus(row, 0, kStatusCurrent);
    m_pList->CheckItem(row, 1);
    m_pList->Redraw(nullptr, 1);
    return 1;
}

// Moves relative to the current row, not the selected one, and does not wrap around.
void CUI_List::Navigate(int code)
{
    switch (code) {
    case 34:
        // Passing the current row makes PlayRow take its stop branch.
        if (m_nCurRow >= 0)
            PlayRow(m_nCurRow);
        break;
    case 38:
        if (m_nCurRow > 0)
            PlayRow(m_nCurRow - 1);
        break;
    case 39: {
        // No current row starts at 0. With 5 rows and row 4 current, next is 5, which fails the
        // count check, so the last file goes on playing.
        const int next = m_nCurRow < 0 ? 0 : m_nCurRow + 1;
        if (next < GetRowCount())
            PlayRow(next);
        break;
    }
    default:
        break;
    }
}

// Returns 1 once the explorer has been asked for; what the shell call returned is not looked at.
int CUI_List::ShowSelectedFile()
{
    LocalMediaEntry* entry = SelectedEntry();
    if (!entry)
        return 0;
    // Quoted: a name with blanks or commas stays one path for the explorer.
    const std::wstring params = L"/select,\"" + AnsiToWideText(entry->strPath) + L"\"";
    m_pfnShellOpen(nullptr, L"open", L"explorer.exe", params.c_str(), nullptr, SW_SHOWNORMAL);
    return 1;
}

void CUI_List::DeleteSelectedFile()
{
    LocalMediaEntry* entry = SelectedEntry();
    if (!entry)
        return;
    // Copied because the name is still needed for erasing the entry.
    const std::string name = entry->strName;
    const std::wstring wideName = AnsiToWideText(name);
    const std::wstring ask = Format(L"%s %s", QuillonLang(L"Msg_Box_20"), wideName.c_str());
    const bool yes =
        ShowMessageBox(this, ask.c_str(), QuillonLang(L"Msg_Box_21"), MSGBOX_MODE_OKCANCEL, 0) == MSGBOX_RESULT_OK;
    // Stopped before the deletion: the player holds the file open.
    if (entry->bPlaying)
        Broadcast(PANEL_MSG_STOP_LOCAL_FILE, nullptr);
    if (yes) {
        std::wstring file;
        bool deleted = false;
        if (ResolveLocalMediaFile(*entry, GetDeviceManager().GetVideoPath(), &file))
            deleted = DeleteFileW(file.c_str()) != 0;
        else
            CLogWriter::WriteFormat("Local list: %s is not in the video folder, not deleted", entry->strPath.c_str());
        ShowMessageBox(this, QuillonLang(deleted ? L"Msg_Box_22" : L"Msg_Box_23"), QuillonLang(L"Msg_Box_Hint"),
                       MSGBOX_MODE_OK, 0);
    }
    const std::wstring key = GetSearchKey();
    // The rows still point at the erased entry until Refill has rebuilt them, and Refill reads the
    // current row's name first; a mark left here would make it read an entry that is gone.
    if (GetRowEntry(m_nCurRow) == entry)
        m_nCurRow = -1;   // its entry goes now
    EraseLocalMediaEntry(name);
    // The folder is read again with the same search key, so a file that was kept or could not be
    // deleted is listed again.
    Refill(key.c_str());
}

void CUI_List::OpenMenu()
{
    if (!m_pList)
        return;
    const int sel = m_pList->GetCurSel();
    LocalMediaEntry* entry = GetRowEntry(sel);
    if (!entry)
        return;
    m_pList->CheckItem(sel, 1);
    ProductUtility pu;
    m_menu.Clear();
    // The value follows the playing state, 34 while playing and 33 otherwise; RunMenuCommand sends
    // both to PlayRow.
    m_menu.AddItem(QuillonLang(L"btn_RemotePlay"), nullptr, 0, entry->bPlaying ? 34 : 33, 1, entry->bPlaying);
    m_menu.AddIconItem(QuillonLang(L"btn_RemoteDel"),
                       pu.GetPath(ProductUtility::PATH_LAYOUT_IMAGES, L"Quillon\\Button\\DelFile.png").c_str(), nullptr,
                       0, LIST_CMD_DELETE_FILE, 1);
    m_menu.AddIconItem(QuillonLang(L"btn_RemoteOpenFile"),
                       pu.GetPath(ProductUtility::PATH_LAYOUT_IMAGES, L"Quillon\\Button\\OpenFile.png").c_str(),
                       nullptr, 0, LIST_CMD_OPEN_FOLDER, 1);
    m_nMenuItems = m_menu.GetItemCount();
    PlaceMenuAtCursor(m_menu, m_nMenuItems);
    int chosen = m_menu.Show(this);
    MenuItemRecord item;
    // Show's result counts from 1 and 0 or less means no choice, while items count from 0: a
    // result of 2 reads item 1, the delete command.
    if (chosen > 0 && m_menu.GetItem(chosen - 1, &item))
        RunMenuCommand(item.nValue);
}

void CUI_List::RunMenuCommand(int command)
{
    switch (command) {
    case 33:
    case 34:
        PlayRow(-1);
        break;
    case LIST_CMD_OPEN_FOLDER:
        ShowSelectedFile();
        break;
    case LIST_CMD_DELETE_FILE:
        DeleteSelectedFile();
        break;
    default:
        break;
    }
}

// Does nothing before the window exists. The search box is a separate control, so its visibility
// is switched along with the list's.
void CUI_List::ShowList(int show)
{
    if (!IsCreate())
        return;
    ShowWindow(show ? SW_SHOW : SW_HIDE);
    if (m_pSearch)
        m_pSearch->SetVisible(show);
}
