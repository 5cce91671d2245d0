// Menu packs, menu requests, the menu XML and the menu tree's parent links.
#include "menu/MenuData.h"

#include <climits>
#include <cstring>
#include <map>

#include "Markup.h"

namespace menu {

namespace {

// Appends the low byte first whatever the byte order of the machine; 258 becomes 02 01 00 00. Le32
// is the reverse.
void PutLe32(std::vector<unsigned char>& out, int v)
{
    unsigned int u = static_cast<unsigned int>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(u >> (8 * i)));
}

int Le32(const unsigned char* p)
{
    unsigned int u = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned int>(p[3]) << 24);
    return static_cast<int>(u);
}

// Decimal attribute as the run time's wide atoi reads it: blanks, a sign,
// digits; anything else ends it. Values beyond int are clamped.
int ParseDecimal(const std::wstring& s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == L' ' || s[i] == L'\t' || s[i] == L'\r' || s[i] == L'\n')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == L'-' || s[i] == L'+')) negative = s[i++] == L'-';
    long long v = 0;
    for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i)
    {
        v = v * 10 + (s[i] - L'0');
        // Holding the value at INT_MAX + 1 keeps a long run of digits from overflowing the long
        // long. The extra 1 is needed so that "-2147483648" still comes out as INT_MIN; without a
        // minus sign the clamp below brings it back to INT_MAX.
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return static_cast<int>(v);
}

// Zero-filled field, at most size - 1 bytes of text.
void CopyField(char* field, size_t size, const std::string& text)
{
    memset(field, 0, size);
    // Size has to be at least 1, since size - 1 would wrap around at 0. The byte held back stays
    // zero from the fill and ends the text.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(field, text.data(), n);
}

void CopyAttrib(CMarkup& xml, const wchar_t* name, MenuNarrowFn narrow, char* field, size_t size)
{
    CopyField(field, size, narrow(xml.GetAttrib(name)));
}

// The flag is set for levels above this value: level 2 leaves byLevelAbove2 at 0, level 3 sets it
// to 1.
const int kLevelFlagAbove = 2;

}  // namespace

// Sends one length byte and then the version in upper case without a terminator, so "v1.2" becomes
// 4, V, 1, ., 2. A null version gives a single zero byte. Only a to z are changed, independent of
// the locale.
std::vector<unsigned char> BuildMenuRequest(const char* version)
{
    std::vector<unsigned char> out;
    size_t n = 0;
    if (version)
        while (n < static_cast<size_t>(MENU_VERSION_MAX) && version[n] != '\0') ++n;
    out.push_back(static_cast<unsigned char>(n));
    for (size_t i = 0; i < n; ++i)
    {
        char c = version[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        out.push_back(static_cast<unsigned char>(c));
    }
    return out;
}

std::vector<unsigned char> BuildMenuReRequest(const int* numbers, int count)
{
    // The count is brought into range before it is used for the reserve and the header, because a
    // negative value cast to size_t would ask for a huge block. Numbers 3 and 7 give 12 bytes: the
    // count 2 and the two numbers.
    if (!numbers || count < 0) count = 0;
    if (count > MENU_REREQUEST_MAX) count = MENU_REREQUEST_MAX;
    std::vector<unsigned char> out;
    out.reserve(4 + 4 * static_cast<size_t>(count));
    PutLe32(out, count);
    for (int i = 0; i < count; ++i) PutLe32(out, numbers[i]);
    return out;
}

// Fills the view with a pointer into the payload rather than a copy, so the payload has to outlive
// it. Total and number are not range-checked here; NewRecvMenuPack and AddRecvMenuPack do that. A
// payload of just the header gives a piece length of 0, which AddRecvMenuPack refuses.
bool ParseMenuPack(const unsigned char* payload, int length, tagMenuPackView* view)
{
    if (!payload || !view || length < MENU_PACK_HEADER_BYTES) return false;
    view->nTotal = Le32(payload);
    view->nNumber = Le32(payload + 4);
    view->pPiece = payload + MENU_PACK_HEADER_BYTES;
    view->nPieceLength = length - MENU_PACK_HEADER_BYTES;
    return true;
}

// ---------------------------------------------------------------------------

bool CMenuPackTable::NewRecvMenuPack(int count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The old download is dropped before the count is checked, so a refused count leaves an empty
    // table. ClearRecvMenuPackMemory relies on this when it passes 0.
    m_vecPiece.clear();
    m_vecPiece.shrink_to_fit();
    m_vecHave.clear();
    m_nReceived = 0;
    m_nBytes = 0;
    if (count < 1 || count > MENU_MAX_PACKS) return false;
    m_vecPiece.resize(count);
    m_vecHave.assign(count, 0);
    return true;
}

bool CMenuPackTable::AddRecvMenuPack(int number, const unsigned char* data, int length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Pack numbers start at 0. With no download started the piece list is empty, so this test
    // refuses any number.
    if (number < 0 || number >= static_cast<int>(m_vecPiece.size()) || !data || length < 1) return false;
    std::string& piece = m_vecPiece[number];
    // A pack received again replaces its old piece, so the old size is taken off first. With 500
    // bytes held, replacing a 100-byte piece by 150 bytes gives 550. The old size is part of
    // m_nBytes, so the subtraction cannot go below zero.
    if (m_nBytes - piece.size() + static_cast<size_t>(length) > MENU_MAX_XML_BYTES) return false;
    m_nBytes = m_nBytes - piece.size() + length;
    piece.assign(reinterpret_cast<const char*>(data), length);
    // Only the first arrival raises the count, otherwise a repeated pack would make
    // GetRemainMenuCount too small.
    if (!m_vecHave[number])
    {
        m_vecHave[number] = 1;
        ++m_nReceived;
    }
    return true;
}

// Takes no lock itself, because NewRecvMenuPack locks the same non-recursive mutex and a second
// lock on this thread would deadlock.
void CMenuPackTable::ClearRecvMenuPackMemory() { NewRecvMenuPack(0); }

int CMenuPackTable::GetTotalDownMenuPackCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_vecPiece.size());
}

int CMenuPackTable::GetRecvCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nReceived;
}

int CMenuPackTable::GetRemainMenuCount()
{
    // Both values are read under one lock so that they belong to the same state. Calling the two
    // getters above from here would lock the mutex again.
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_vecPiece.size()) - m_nReceived;
}

std::vector<int> CMenuPackTable::GetMissing(int maxCount)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<int> out;
    for (size_t i = 0; i < m_vecHave.size() && static_cast<int>(out.size()) < maxCount; ++i)
        if (!m_vecHave[i]) out.push_back(static_cast<int>(i));
    return out;
}

// Appends the pieces in pack order, whatever order they arrived in. Packs still missing add
// nothing and do not make it fail, so completeness has to be checked with GetRemainMenuCount
// beforehand; false means that no bytes are held.
bool CMenuPackTable::Join(std::string& out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    out.clear();
    if (m_nBytes == 0) return false;
    out.reserve(m_nBytes);
    for (const std::string& piece : m_vecPiece) out += piece;
    return true;
}

// ---------------------------------------------------------------------------

int ParseMenuXml(const std::wstring& text, MenuNarrowFn narrow, tagMenuXmlResult* result)
{
    *result = tagMenuXmlResult();
    CMarkup xml;
    if (!xml.SetDoc(text)) return MENU_XML_UNUSABLE;
    xml.ResetPos();
    if (!xml.FindElem()) return MENU_XML_UNUSABLE;   // the root, of any name
    xml.IntoElem();
    // Without a MenuSet under the root, a literal <Client> tag in the text tells an answer without
    // rights from a document that cannot be used.
    if (!xml.FindElem(L"MenuSet"))
        return text.find(L"<Client>") != std::wstring::npos ? MENU_XML_NO_RIGHTS : MENU_XML_UNUSABLE;

    // Maps a menu id to its position in vecMenu. Positions stay valid while the vector grows,
    // which pointers to its elements would not.
    std::map<int, size_t> indexById;
    xml.IntoElem();
    while (xml.FindElem(L"MN"))
    {
        tagMenuRight m;
        memset(&m, 0, sizeof m);
        m.nMenuID = ParseDecimal(xml.GetAttrib(L"RID"));
        m.nParentID = ParseDecimal(xml.GetAttrib(L"PID"));
        CopyAttrib(xml, L"RN", narrow, m.szName, sizeof m.szName);
        CopyAttrib(xml, L"RU", narrow, m.szURL, sizeof m.szURL);
        CopyAttrib(xml, L"RC", narrow, m.szRightCode, sizeof m.szRightCode);
        CopyAttrib(xml, L"TU", narrow, m.szURL2, sizeof m.szURL2);
        m.nLevel = ParseDecimal(xml.GetAttrib(L"PL"));
        m.byLevelAbove2 = m.nLevel > kLevelFlagAbove ? 1 : 0;
        const int id = m.nMenuID;
        // The first menu with an id wins. Later ones go to vecDuplicate and stay out of the index,
        // so options are attached to the first.
        if (indexById.count(id))
        {
            result->vecDuplicate.push_back(m);
            continue;
        }
        indexById[id] = result->vecMenu.size();
        result->vecMenu.push_back(m);
    }
    // Steps back to the level of MenuSet, because OptSet is looked for among the siblings that
    // follow it.
    xml.OutOfElem();
    // Gives vecOpt one list per menu at the same position. It has to come after the menu loop,
    // when the number is final, and before the options are stored; without an OptSet the lists
    // just stay empty.
    result->vecOpt.resize(result->vecMenu.size());

    if (xml.FindElem(L"OptSet"))
    {
        xml.IntoElem();
        while (xml.FindElem(L"Opt"))
        {
            tagMenuOpt o;
            memset(&o, 0, sizeof o);
            o.nMenuID = ParseDecimal(xml.GetAttrib(L"RID"));
            CopyAttrib(xml, L"OC", narrow, o.szOptCode, sizeof o.szOptCode);
            CopyAttrib(xml, L"Url", narrow, o.szURL, sizeof o.szURL);
            const int menuId = o.nMenuID;
            std::map<int, size_t>::const_iterator it = indexById.find(menuId);
            if (it == indexById.end())
                ++result->nOrphanOptions;
            else
                result->vecOpt[it->second].push_back(o);
        }
        xml.OutOfElem();
    }
    return MENU_XML_OK;
}

// Returns for each menu the position of its parent in the same vector, or -1 for a top-level one.
// Ids 1, 2, 3 with parents 0, 1, 9 give -1, 0, -1, as parent 9 does not exist.
std::vector<int> LinkMenuParents(const std::vector<tagMenuRight>& menus)
{
    std::map<int, int> indexById;
    for (size_t i = 0; i < menus.size(); ++i)
    {
        const int id = menus[i].nMenuID;   // a packed field: copied, never bound to a reference
        // insert leaves an existing entry alone, so with duplicate ids the first menu is the one
        // that children are linked to.
        indexById.insert(std::make_pair(id, static_cast<int>(i)));
    }
    std::vector<int> parent(menus.size(), -1);
    // Each menu's tree root, kept as a union-find whose representative is the
    // root, so a hostile chain of menus costs no more than a flat list.
    std::vector<int> root(menus.size());
    for (size_t i = 0; i < menus.size(); ++i) root[i] = static_cast<int>(i);
    auto findRoot = [&root](int x) {
        int r = x;
        while (root[r] != r) r = root[r];
        // The second pass points the nodes on the path straight at the root, so later lookups
        // through them are short.
        while (root[x] != r)
        {
            int next = root[x];
            root[x] = r;
            x = next;
        }
        return r;
    };
    for (size_t i = 0; i < menus.size(); ++i)
    {
        const int parentId = menus[i].nParentID;
        if (parentId == 0) continue;
        std::map<int, int>::const_iterator it = indexById.find(parentId);
        if (it == indexById.end()) continue;
        // Menu i is still a root here; its would-be parent lying in its own
        // tree (itself included) would close a cycle, so it stays at the top.
        const int parentRoot = findRoot(it->second);
        // If menu 1 names 2 as its parent and menu 2 names 1, the first is linked under the
        // second. On the second's turn the root found is itself, so it stays at the top and the
        // result is 1, -1.
        if (parentRoot == static_cast<int>(i)) continue;
        parent[i] = it->second;
        // Points at the root of the parent's tree rather than at the parent, which keeps lookup
        // paths short; the real parent is held in the other vector.
        root[i] = parentRoot;
    }
    return parent;
}

}  // namespace menu
