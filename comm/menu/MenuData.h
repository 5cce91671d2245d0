// Menu rights download as plain C++: the menu pack table (commands 54/55),
// the request payloads, the menu XML parser and the parent linking of the
// menu tree. The session (receive and connection threads) wires them in; the
// native fuzz build compiles them unchanged.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "fleet/FleetRecords.h"

#ifndef CORBISK_API
#include "CorbiskDef.h"
#endif

namespace menu {

// ---- wire constants ----
const int MENU_VERSION_MAX = 19;          // characters of the menu version text
const int MENU_PACK_HEADER_BYTES = 8;     // int total, int pack number
const int MENU_SUBCODE_REFUSED = 1;       // command 54 in: the server refuses
const int MENU_REREQUEST_BUFFER = 5000;   // a re-request is built in this many bytes
const int MENU_REREQUEST_MAX = 1249;      // pack numbers in one re-request
const int MENU_MISSING_COLLECT_MAX = 2001;

// Bounds on what a server's totals may make us allocate.
const int MENU_MAX_PACKS = 65536;
const size_t MENU_MAX_XML_BYTES = 64u * 1024 * 1024;

// Command 54 out: byte length, the version text with a-z upper-cased.
CORBISK_API std::vector<unsigned char> BuildMenuRequest(const char* version);
// Command 55 out: int n (at most 1249), then n ints.
CORBISK_API std::vector<unsigned char> BuildMenuReRequest(const int* numbers, int count);

// A command 54 pack as received (sub-code other than 1).
struct tagMenuPackView
{
    int nTotal;
    int nNumber;
    const unsigned char* pPiece;
    int nPieceLength;
};
// False when the payload is shorter than its 8-byte header.
CORBISK_API bool ParseMenuPack(const unsigned char* payload, int length, tagMenuPackView* view);

// The packs received so far. Packs arrive on the receive thread while the
// connection thread asks what is missing, so every operation takes the
// table's own lock.
class CORBISK_API CMenuPackTable
{
public:
    // Drops every pack and makes room for count packs; false (and an empty
    // table) when count is below 1 or above MENU_MAX_PACKS.
    bool NewRecvMenuPack(int count);
    // Stores a copy of the piece under its number; false when the number is
    // outside 0..count-1, the piece is empty or the joined text would grow
    // past MENU_MAX_XML_BYTES. A number received again is replaced.
    bool AddRecvMenuPack(int number, const unsigned char* data, int length);
    void ClearRecvMenuPackMemory();
    int GetTotalDownMenuPackCount();
    int GetRecvCount();
    int GetRemainMenuCount();
    // Numbers of the missing packs, in order, at most maxCount of them.
    std::vector<int> GetMissing(int maxCount);
    // The pieces joined in pack order; false when nothing was received.
    bool Join(std::string& out);

private:
    std::mutex m_lock;
    std::vector<std::string> m_vecPiece;   // m_lock; by pack number
    std::vector<unsigned char> m_vecHave;  // m_lock
    int m_nReceived = 0;                   // m_lock
    size_t m_nBytes = 0;                   // m_lock
};

// ---- the menu XML ----

// Converts a text of the document to the system code page.
typedef std::string (*MenuNarrowFn)(const std::wstring& text);

enum
{
    MENU_XML_OK = 1,
    MENU_XML_UNUSABLE = 0,     // not XML, or no MenuSet
    MENU_XML_NO_RIGHTS = -1,   // a <Client> document without MenuSet
};

struct tagMenuXmlResult
{
    std::vector<tagMenuRight> vecMenu;           // MN elements, document order, first of each id
    std::vector<std::vector<tagMenuOpt>> vecOpt; // options per entry of vecMenu
    std::vector<tagMenuRight> vecDuplicate;      // MN elements whose id came before
    int nOrphanOptions = 0;                      // Opt elements naming no menu
};

// Parses the joined menu text (already wide). Returns MENU_XML_*.
CORBISK_API int ParseMenuXml(const std::wstring& text, MenuNarrowFn narrow, tagMenuXmlResult* result);

// Links every menu to its parent, in list order: the result holds, per menu,
// the index of its parent or -1 for a top-level menu. A menu whose parent id
// is 0, names no menu, names itself or would close a cycle stays at the top.
CORBISK_API std::vector<int> LinkMenuParents(const std::vector<tagMenuRight>& menus);

}  // namespace menu
