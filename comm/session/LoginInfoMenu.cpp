// The session's menu rights download: requests (commands 54 and 55), the
// pack table, the analysis of the joined menu XML into CMenuRight nodes and
// their tree.
//
// Threads: packs arrive and are analysed on the receive thread; the
// re-requests run on the connection thread. The pack table has its own lock.
// The new menu nodes are built off to the side and installed and linked in
// one step under the session lock, so a reader holding that lock sees either
// the old tree or the whole new one, never freed nodes.
#include "session/BaseLoginInfo.h"
#include "ScopedCS.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CodePageText.h"
#include "LogWriter.h"
#include "menu/MenuData.h"
#include "session/LoginInfoText.h"

namespace {

const int kCmdMenu = 54;
const int kCmdMenuReRequest = 55;
const char kMenuDumpFile[] = "MenuXML.log";

// Handed to ParseMenuXml as its text converter, so the signature has to match what the parser
// expects.
std::string NarrowAcp(const std::wstring& text) { return codepage::WideToAnsi(text); }

std::wstring WideAcp(const std::string& text) { return codepage::AnsiToWide(text); }

std::wstring Wide(const char* field, size_t size) { return codepage::FieldToWide(field, size); }

void Debug(const wchar_t* text) { CBaseLoginInfo::OutputStringToDebugView(text); }

}  // namespace

// The table lives as long as the session; made on first use under the
// session lock because two threads may ask first.
static menu::CMenuPackTable* MenuPacks(void*& slot, CBaseLoginInfo* session)
{
    // The lock covers only the creation; callers use the returned pointer after it is released.
    // ReleaseMenuPackMemory must therefore not run while another thread is still working with the
    // table.
    CScopedCS lock(*session);
    if (!slot) slot = new menu::CMenuPackTable;
    menu::CMenuPackTable* table = static_cast<menu::CMenuPackTable*>(slot);
    return table;
}

void CBaseLoginInfo::ReleaseMenuPackMemory()
{
    CScopedCS lock(*this);
    // Deleting a null pointer does nothing, so this may be called twice. The slot is cleared so
    // that the next MenuPacks call makes a fresh table instead of using the freed one.
    delete static_cast<menu::CMenuPackTable*>(m_pMenuPackTable);
    m_pMenuPackTable = nullptr;
    m_nMenuPackCount = 0;
}

void CBaseLoginInfo::NewRecvMenuPack(int count)
{
    menu::CMenuPackTable* table = MenuPacks(m_pMenuPackTable, this);
    if (!table->NewRecvMenuPack(count))
        CLogWriter::WriteFormat(L"menu pack total %d refused (allowed 1 to %d)", count, menu::MENU_MAX_PACKS);
    // Read back from the table rather than taken from the argument, so a refused total is not
    // recorded as if it were in force.
    m_nMenuPackCount = table->GetTotalDownMenuPackCount();
}

bool CBaseLoginInfo::AddRecvMenuPack(int number, const unsigned char* data, int length)
{
    return MenuPacks(m_pMenuPackTable, this)->AddRecvMenuPack(number, data, length);
}

void CBaseLoginInfo::ClearRecvMenuPackMemory()
{
    // Unlike ReleaseMenuPackMemory this keeps the table object itself, so a table pointer held by
    // ProcessMenuPack stays valid across the call.
    MenuPacks(m_pMenuPackTable, this)->ClearRecvMenuPackMemory();
    m_nMenuPackCount = 0;
}

int CBaseLoginInfo::GetRemainMenuCount() { return MenuPacks(m_pMenuPackTable, this)->GetRemainMenuCount(); }

int CBaseLoginInfo::GetTotalDownMenuPackCount()
{
    return MenuPacks(m_pMenuPackTable, this)->GetTotalDownMenuPackCount();
}

int CBaseLoginInfo::SendDownMenuCmd()
{
    std::vector<unsigned char> payload = menu::BuildMenuRequest(m_szMenuVersion);
    // The first payload byte is left out of the logged text. The payload must not be empty, or the
    // range would start beyond its end.
    std::string text(payload.begin() + 1, payload.end());
    CLogWriter::WriteFormat(L"已发送获取菜单请求 %hs", text.c_str());
    return SendData(kCmdMenu, 0, payload.data(), (int)payload.size());
}

int CBaseLoginInfo::ReSendQuestDownMenu(const int* packNumbers, int count)
{
    // Stamped before sending, so the wait for data is counted from this request.
    SetLastDataTimeNow();
    std::vector<unsigned char> payload = menu::BuildMenuReRequest(packNumbers, count);
    return SendData(kCmdMenuReRequest, 0, payload.data(), (int)payload.size());
}

int CBaseLoginInfo::CalResetNoRecvMenuPack()
{
    SetLastDataTimeNow();
    menu::CMenuPackTable* table = MenuPacks(m_pMenuPackTable, this);
    // Three outcomes, shown for a total of 5: with 5 received nothing is sent and the result is 0;
    // with none received the whole menu is requested; with 3 received only the two missing numbers
    // go out. A total that is not yet known also leads to the full request.
    const int total = table->GetTotalDownMenuPackCount();
    const int received = table->GetRecvCount();
    if (total > 0 && received == total)
    {
        CLogWriter::WriteFormat("CalResetNoRecvMenuPack() ,[1] nTotalDownCount == nRecvCount, map GetSize()=%d ",
                                received);
        return 0;
    }
    if (total <= 0 || received == 0)
    {
        CLogWriter::WriteFormat(
            "CalResetNoRecvMenuPack() ,[2] nTotalDownCount and nRecvCount == 0 , ReQuest, m_nTotalMenuPackCount=%d",
            total);
        return SendDownMenuCmd();
    }
    // The list is capped, so with many gaps the remaining numbers wait for a later call, when the
    // earlier ones have arrived.
    std::vector<int> missing = table->GetMissing(menu::MENU_MISSING_COLLECT_MAX);
    CLogWriter::WriteFormat("CalResetNoRecvMenuPack() ,[3] ReQuest count=%d, first id=%d", (int)missing.size(),
                            missing.empty() ? -1 : missing[0]);
    return ReSendQuestDownMenu(missing.data(), (int)missing.size());
}

int CBaseLoginInfo::ProcessMenuPack(int subCode, const unsigned char* payload, int length)
{
    // A refusal is final for this attempt: the state is stored before the callback, and the
    // payload is not parsed at all.
    if (subCode == menu::MENU_SUBCODE_REFUSED)
    {
        CLogWriter::WriteFormat("Recv Menu cmd CSMSG_GET_MENU , ret = %d [error] ", subCode);
        m_nMenuDownState = MENU_STATE_REFUSED;
        CB_DownMenuResult(MENU_STATE_REFUSED);
        return 0;
    }
    menu::tagMenuPackView pack;
    if (!menu::ParseMenuPack(payload, length, &pack))
    {
        CLogWriter::WriteFormat("menu pack refused: %d bytes, shorter than its header", length);
        return 0;
    }
    menu::CMenuPackTable* table = MenuPacks(m_pMenuPackTable, this);
    CLogWriter::WriteFormat(
        "Recv Menu cmd CSMSG_GET_MENU , ret = %d , nPackNo=%d,nTotalMenuPackCount=%d,m_nTotalMenuPackCount=%d , "
        "size=%d ",
        subCode, pack.nNumber, pack.nTotal, table->GetTotalDownMenuPackCount(), pack.nPieceLength);
    // A total that differs from the table's means another download has begun. The local table
    // pointer stays good, because NewRecvMenuPack works on the same object.
    if (pack.nTotal != table->GetTotalDownMenuPackCount()) NewRecvMenuPack(pack.nTotal);
    if (table->GetTotalDownMenuPackCount() < 1) return 0;   // a refused total collects nothing
    table->AddRecvMenuPack(pack.nNumber, pack.pPiece, pack.nPieceLength);
    // The remaining count decides, not the result of adding, so a piece that was not taken simply
    // leaves the download incomplete. Returning 0 here means "still collecting", not failure.
    if (table->GetRemainMenuCount() > 0) return 0;

    int result = AnalyseMenuXML();
    if (result == 1)
        m_nMenuDownState = MENU_STATE_DONE;
    else
    {
        m_nMenuDownState = result == -1 ? MENU_STATE_NONE : MENU_STATE_FAILED;
        // Only a failed analysis clears the pieces. After a success they stay, so
        // CalResetNoRecvMenuPack finds all of them received and requests nothing.
        ClearRecvMenuPackMemory();
    }
    CB_DownMenuResult(m_nMenuDownState);
    CLogWriter::WriteFormat("End Recv Menu , ret = %d , Start Quest Car ", result);
    return result == 1 ? 1 : 0;
}

int CBaseLoginInfo::AnalyseMenuXML()
{
    std::string joined;
    // Returns 1 for installed rights, -1 for a menu without rights and 0 for a failure. Leaving at
    // this point keeps the old rights, as they are released only further down.
    if (!MenuPacks(m_pMenuPackTable, this)->Join(joined)) return 0;
    // The callback gets the joined bytes before conversion, and the pointer is good only during
    // the call, since the string is emptied below.
    CB_CompleteDownMenu(joined.data(), (int)joined.size());
    std::wstring text = WideAcp(joined);
    // Swapping with a temporary gives the memory back at once, which clear() need not do; the wide
    // copy is the only one needed from here.
    std::string().swap(joined);
    // Happens before parsing, so a menu that has no rights or cannot be parsed leaves the session
    // without the old rights too.
    ReleaseMenuRights();

    menu::tagMenuXmlResult parsed;
    int result = menu::ParseMenuXml(text, &NarrowAcp, &parsed);
    if (result == menu::MENU_XML_NO_RIGHTS)
    {
        CLogWriter::WriteLineW(L"无权限(找不到 MenuSet ChildElem)");
        return -1;
    }
    if (result != menu::MENU_XML_OK)
    {
        CLogWriter::WriteLineW(L"找不到 MenuSet ChildElem");
        return 0;
    }

    Debug(L".... Start MenuSet .... \n");
    std::vector<CMenuRight*> nodes;
    nodes.reserve(parsed.vecMenu.size());
    // vecOpt runs parallel to vecMenu: entry i holds the options of menu i, so the two must have
    // the same length.
    for (size_t i = 0; i < parsed.vecMenu.size(); ++i)
    {
        CMenuRight* node = new CMenuRight;
        *node->GetMenuRight() = parsed.vecMenu[i];
        node->GeneralMenuFlag();
        for (tagMenuOpt& opt : parsed.vecOpt[i]) node->AddMenuOpt(opt);
        nodes.push_back(node);
    }
    // Duplicates were set aside by the parser and get no node; they are only reported.
    for (const tagMenuRight& dup : parsed.vecDuplicate)
    {
        wchar_t line[160];
        _snwprintf(line, 159, L"菜单 - 存在重复ID:%d , %ls \n", dup.nMenuID,
                   Wide(dup.szName, sizeof dup.szName).c_str());
        line[159] = L'\0';
        Debug(line);
    }
    Debug(L".... End MenuSet .... \n");
    Debug(L".... Start OptSet .... \n");
    Debug(L".... End OptSet .... \n");

    CScopedCS lock(*this);
    ReleaseMenuRights();   // another thread may have installed rights meanwhile
    for (CMenuRight* node : nodes)
    {
        tagMenuRight* rec = node->GetMenuRight();
        m_mapMenuByID.Insert(rec->nMenuID, node, NULL);
        // The field length is bounded by the array size, so a code that fills the array without a
        // terminator is not read past its end.
        m_mapMenuByName.Insert(std::string(rec->szRightCode, fleet_text::FieldLength(rec->szRightCode,
                                                                                       sizeof rec->szRightCode)),
                               node, NULL);
        m_listMenu.push_back(node);
    }
    RecursiveGeneral();
    return 1;
}

void CBaseLoginInfo::RecursiveGeneral()
{
    // AnalyseMenuXML calls this with the session lock already held while ConnectServerForWCF does
    // not, so the lock has to allow re-entry by the same thread.
    CScopedCS lock(*this);
    // Rewritten on each run in the current directory. If it cannot be opened the dump is skipped
    // and the tree is still built.
    FILE* dump = fopen(kMenuDumpFile, "wb");
    // Works on a copy because m_listMenu is rebuilt below. It must be flat on entry: a node
    // already hanging under another is not in the list and would not be visited.
    std::vector<CMenuRight*> list(m_listMenu.begin(), m_listMenu.end());
    std::vector<tagMenuRight> records;
    records.reserve(list.size());
    for (CMenuRight* node : list)
    {
        const tagMenuRight* r = node->GetMenuRight();
        if (dump)
        {
            std::string name(r->szName, fleet_text::FieldLength(r->szName, sizeof r->szName));
            std::string code(r->szRightCode, fleet_text::FieldLength(r->szRightCode, sizeof r->szRightCode));
            fprintf(dump, "RightID : %d,Name=%s,ParentID=%d,RightCode:%s\r\n", r->nMenuID, name.c_str(),
                    r->nParentID, code.c_str());
        }
        records.push_back(*r);
    }
    if (dump) fclose(dump);

    // Entry i is the index of node i's parent in the same list, or negative for a top-level node.
    // With {-1, 0, 0} nodes 1 and 2 become submenus of node 0, and m_listMenu ends up holding node
    // 0 alone. Records and list must therefore keep the same order.
    std::vector<int> parent = menu::LinkMenuParents(records);
    m_listMenu.clear();
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (parent[i] >= 0)
            list[parent[i]]->AddSubMenu(list[i]);
        else
            m_listMenu.push_back(list[i]);
    }
}

void CBaseLoginInfo::OutPutMenuTree(std::list<CMenuRight*>* menus, const char* indent)
{
    // No lock is taken here, so the caller has to keep the tree from changing during the walk.
    if (!menus) return;
    // Depth-first with an explicit stack: a deep menu tree must not run the
    // thread out of stack.
    struct Item
    {
        CMenuRight* node;
        std::string indent;
    };
    std::string base = std::string(indent ? indent : "") + "  ";
    std::vector<Item> stack;
    // Pushed in reverse so that they pop in list order. For A with children A1 and A2, followed by
    // B, the lines come out as A, A1, A2, B.
    for (std::list<CMenuRight*>::reverse_iterator it = menus->rbegin(); it != menus->rend(); ++it)
        stack.push_back(Item{*it, base});
    while (!stack.empty())
    {
        // Copied before the pop, because the pushes below may reuse or move the stack's storage.
        Item item = stack.back();
        stack.pop_back();
        const tagMenuRight* r = item.node->GetMenuRight();
        wchar_t line[512];
        _snwprintf(line, 511, L"%hsRightID : %d, Name : %ls, ParentID : %d, RightCode : %ls", item.indent.c_str(),
                   r->nMenuID, Wide(r->szName, sizeof r->szName).c_str(), r->nParentID,
                   Wide(r->szRightCode, sizeof r->szRightCode).c_str());
        // A line cut at 511 characters is left without a terminator by _snwprintf.
        line[511] = L'\0';
        std::wstring debugLine = std::wstring(line) + L"\n";
        Debug(debugLine.c_str());
        CLogWriter::WriteLineW(line);
        CMenuRightList* subs = item.node->GetSubMenuList();
        for (CMenuRightList::reverse_iterator it = subs->rbegin(); it != subs->rend(); ++it)
            stack.push_back(Item{*it, item.indent + "  "});
    }
}
