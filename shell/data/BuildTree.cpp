/*
 * Turns the flat department list of a session into a tree and lets callers walk it through
 * numbered enumerations. BuildTree wraps the records in nodes, links them by their parent and
 * company ids, then Count sums vehicles and sub-departments upwards and fills the id lookup. The
 * built flag is raised last, so callers ask IsTreeBuilt before they enumerate. The manager owns
 * the nodes through one list; the levels, child lists and lookup only borrow them, and Clear ends
 * them together. Each enumeration keeps its position under a handle, from its start call to its
 * end call.
 */
#include "BuildTree.h"

#include <algorithm>
#include <cstring>

#include "LogWriter.h"
#include "ScopedCS.h"
#include "fleet/BaseBusInfo.h"

namespace {

// Advances the caller's counter in place, so the caller must hold the lock that guards it.
int NextHandleOf(int& last)
{
    last = NextEnumHandle(last);
    return last;
}

int VehicleCountOf(CBaseDepartmentInfo* dep)
{
    CScopedCS lock(dep);
    int n = (int)dep->GetBusList()->size();
    return n;
}

// The sort is stable: vehicles with equal numbers keep the order they had in the list.
void SortVehicles(CBaseDepartmentInfo* dep)
{
    CScopedCS lock(dep);
    CBusInfoList* list = dep->GetBusList();
    std::stable_sort(list->begin(), list->end(), VehicleNumberLess);
}

}  // namespace

// A new counter of 0 gives 1, and a counter at kEnumHandleWrap goes back to 1, so 0 is not handed
// out as a handle.
int NextEnumHandle(int last) { return last >= kEnumHandleWrap ? 1 : last + 1; }

// Compares unsigned bytes, so characters from 0x80 up sort after ASCII, and digits aren't read as
// numbers: "A12" comes before "A2". A shorter number precedes its extensions, because its
// terminating 0 is the smaller byte. The loop is bounded by the field, which may be full and have
// no terminator. Equal numbers give false both ways, as stable_sort requires.
bool VehicleNumberLess(CBaseBusInfo* a, CBaseBusInfo* b)
{
    const unsigned char* x = (const unsigned char*)a->GetOriginBusBasicInfo()->szBusNumber;
    const unsigned char* y = (const unsigned char*)b->GetOriginBusBasicInfo()->szBusNumber;
    for (size_t i = 0; i < sizeof(tagBusBasicInfo::szBusNumber); ++i)
    {
        if (x[i] != y[i]) return x[i] < y[i];
        if (x[i] == 0) return false;
    }
    return false;
}

// ---------------------------------------------------------------------------
// CBuildDepInfo

CBuildDepInfo::CBuildDepInfo(CBaseDepartmentInfo* department)
    : m_nRefCount(0),
      m_pDepartment(department),
      m_bDepartmentsBuilt(false),
      m_nVehicleCount(0),
      m_nSubDepartmentCount(0),
      m_nLastHandle(0)
{
    InitializeCriticalSection(&m_cs);
}

CBuildDepInfo::~CBuildDepInfo() { DeleteCriticalSection(&m_cs); }

HRESULT CBuildDepInfo::QueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    if (!IsEqualIID(riid, IID_IBuildDepInfo))
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IBuildDepInfo*>(this);
    AddRef();
    return S_OK;
}

ULONG CBuildDepInfo::AddRef() { return (ULONG)InterlockedIncrement(&m_nRefCount); }

ULONG CBuildDepInfo::Release()
{
    LONG n = InterlockedDecrement(&m_nRefCount);
    if (n == 0) delete this;
    return (ULONG)n;
}

HRESULT CBuildDepInfo::GetDepartmentInfo(IDepartmentInfo** department)
{
    if (!department) return 1;
    *department = m_pDepartment;
    return 0;
}

HRESULT CBuildDepInfo::GetDepartmentData(tagDepartmentInfo** record)
{
    if (!record) return 1;
    *record = m_pDepartment->GetDepartmentBasic();
    return 0;
}

// Both figures cover the whole subtree and are 0 until Count has run: vehicles includes the
// department's own, subDepartments leaves out the department itself.
HRESULT CBuildDepInfo::GetBusCount(int* vehicles, int* subDepartments)
{
    if (!vehicles || !subDepartments) return 1;
    *vehicles = m_nVehicleCount;
    *subDepartments = m_nSubDepartmentCount;
    return 0;
}

// Child and vehicle enumerations draw on the same counter, so the two kinds don't get the same
// number in turn. Call it with m_cs held.
int CBuildDepInfo::NextHandle() { return NextHandleOf(m_nLastHandle); }

HRESULT CBuildDepInfo::StartGetChildDep(int* handle)
{
    if (!handle) return 1;
    CScopedCS lock(m_cs);
    *handle = NextHandle();
    m_mapChildEnums[*handle] = 0;
    return 0;
}

// The end of the list shows as a null child, not as an error code; an unknown or ended handle
// looks the same. Callers therefore have to test the pointer as well as the result.
HRESULT CBuildDepInfo::GetNextChildDep(IBuildDepInfo** child, int handle)
{
    if (!child) return 1;
    *child = nullptr;
    CScopedCS lock(m_cs);
    auto it = m_mapChildEnums.find(handle);
    if (it != m_mapChildEnums.end() && it->second < m_vecChildren.size())
        *child = m_vecChildren[it->second++];
    return 0;
}

HRESULT CBuildDepInfo::EndGetChildDep(int handle)
{
    CScopedCS lock(m_cs);
    m_mapChildEnums.erase(handle);
    return 0;
}

// Runs under m_cs, taken by StartGetBus. The result starts with this node's own department, which
// GetNextBus relies on.
void CBuildDepInfo::BuildDepartmentList()
{
    // Depth first with an explicit stack: a server may nest departments deeply.
    m_vecDepartments.clear();
    std::vector<CBuildDepInfo*> stack(1, this);
    while (!stack.empty())
    {
        CBuildDepInfo* node = stack.back();
        stack.pop_back();
        m_vecDepartments.push_back(node->m_pDepartment);
        // Pushed in reverse, so the first child is popped first: with 1 over 2 and 3, and 2 over
        // 4, the list becomes 1, 2, 4, 3. A node attached to itself is not pushed again.
        for (auto it = node->m_vecChildren.rbegin(); it != node->m_vecChildren.rend(); ++it)
            if (*it != node) stack.push_back(*it);
    }
    // The list is kept from here on and AttachChild doesn't reset the flag, so children must be
    // attached before the first StartGetBus.
    m_bDepartmentsBuilt = true;
}

HRESULT CBuildDepInfo::StartGetBus(int* handle, int includeOwn)
{
    if (!handle) return 1;
    CScopedCS lock(m_cs);
    if (!m_bDepartmentsBuilt) BuildDepartmentList();
    *handle = NextHandle();
    m_mapBusEnums[*handle] = BusEnum{0, includeOwn};
    return 0;
}

HRESULT CBuildDepInfo::GetNextBus(IDepartmentInfo** department, int handle)
{
    if (!department) return 1;
    *department = nullptr;
    CScopedCS lock(m_cs);
    auto it = m_mapBusEnums.find(handle);
    if (it != m_mapBusEnums.end())
    {
        BusEnum& e = it->second;
        // With includeOwn 0 the own department at position 0 is stepped over: for the list 1, 2, 4
        // the first call moves to position 1 and returns 2.
        if (!e.includeOwn && e.position < m_vecDepartments.size() && m_vecDepartments[e.position] == m_pDepartment)
            ++e.position;
        if (e.position < m_vecDepartments.size()) *department = m_vecDepartments[e.position++];
    }
    return 0;
}

HRESULT CBuildDepInfo::EndGetBus(int handle)
{
    CScopedCS lock(m_cs);
    m_mapBusEnums.erase(handle);
    return 0;
}

void CBuildDepInfo::AttachChild(CBuildDepInfo* child)
{
    CScopedCS lock(m_cs);
    // The map only keeps ids unique among the children. A second child with the same id is left
    // out of the tree, but the manager still frees it.
    if (m_mapChildren.insert(std::make_pair(child->DepartmentId(), child)).second) m_vecChildren.push_back(child);
}

void CBuildDepInfo::SetCounts(int vehicles, int subDepartments)
{
    m_nVehicleCount = vehicles;
    m_nSubDepartmentCount = subDepartments;
}

// ---------------------------------------------------------------------------
// CBuildTreeManage

CBuildTreeManage::CBuildTreeManage() : m_nRefCount(0), m_bBuilt(0), m_bStop(0), m_nLastHandle(0)
{
    InitializeCriticalSection(&m_cs);
}

CBuildTreeManage::~CBuildTreeManage()
{
    // Must come before the critical section is deleted, because Clear enters it.
    Clear();
    DeleteCriticalSection(&m_cs);
}

HRESULT CBuildTreeManage::QueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    if (!IsEqualIID(riid, IID_IBuildTreeManage))
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IBuildTreeManage*>(this);
    AddRef();
    return S_OK;
}

ULONG CBuildTreeManage::AddRef() { return (ULONG)InterlockedIncrement(&m_nRefCount); }

ULONG CBuildTreeManage::Release()
{
    LONG n = InterlockedDecrement(&m_nRefCount);
    if (n == 0) delete this;
    return (ULONG)n;
}

HRESULT CBuildTreeManage::StartGetDep(int* handle)
{
    if (!handle) return 1;
    CScopedCS lock(m_cs);
    *handle = NextHandleOf(m_nLastHandle);
    m_mapEnums[*handle] = 0;
    return 0;
}

HRESULT CBuildTreeManage::GetNextDep(IBuildDepInfo** node, int handle)
{
    if (!node) return 1;
    *node = nullptr;
    CScopedCS lock(m_cs);
    // The same choice as at the end of BuildTree: the node level is the top when it has entries,
    // otherwise the company level.
    const std::vector<CBuildDepInfo*>& top = m_vecNodeLevel.empty() ? m_vecCompanyLevel : m_vecNodeLevel;
    auto it = m_mapEnums.find(handle);
    if (it != m_mapEnums.end() && it->second < top.size()) *node = top[it->second++];
    return 0;
}

HRESULT CBuildTreeManage::EndGetDep(int handle)
{
    CScopedCS lock(m_cs);
    m_mapEnums.erase(handle);
    return 0;
}

HRESULT CBuildTreeManage::IsTreeBuilt(int* built)
{
    if (!built) return 1;
    *built = (int)m_bBuilt;
    return 0;
}

// An unknown id gives a null node and still returns 0. The lookup is filled by Count, so it holds
// the departments reached from the top level.
HRESULT CBuildTreeManage::FindDepInfo(int departmentId, IBuildDepInfo** node)
{
    if (!node) return 1;
    CScopedCS lock(m_cs);
    auto it = m_mapLookup.find(departmentId);
    *node = it == m_mapLookup.end() ? nullptr : it->second;
    return 0;
}

void CBuildTreeManage::Clear()
{
    {
        // Emptied before the nodes are deleted, so an old handle or an id lookup yields null
        // instead of a node about to go.
        CScopedCS lock(m_cs);
        m_mapLookup.clear();
        m_mapEnums.clear();
    }
    m_mapNodeLevel.clear();
    m_vecNodeLevel.clear();
    m_mapCompanyLevel.clear();
    m_vecCompanyLevel.clear();
    // The one place where the manager frees nodes, whatever their reference counts say; pointers
    // handed out earlier must not be used after this.
    for (CBuildDepInfo* node : m_vecAllNodes) delete node;
    m_vecAllNodes.clear();
}

void CBuildTreeManage::Count(CBuildDepInfo* top)
{
    // Post-order without recursion. A node is entered once: attaching keeps
    // one parent per node, and the visited set also stops a malformed cycle.
    struct Frame
    {
        CBuildDepInfo* node;
        size_t next;
        // Starts with the department's own vehicles and gathers those of each finished child; subs
        // starts at 0.
        int vehicles;
        int subs;
    };
    std::vector<Frame> stack;
    std::map<CBuildDepInfo*, bool> visited;
    visited[top] = true;
    stack.push_back(Frame{top, 0, VehicleCountOf(top->Department()), 0});
    while (!stack.empty())
    {
        Frame& f = stack.back();
        const std::vector<CBuildDepInfo*>& children = f.node->Children();
        if (f.next < children.size())
        {
            CBuildDepInfo* child = children[f.next++];
            if (visited.insert(std::make_pair(child, true)).second)
                stack.push_back(Frame{child, 0, VehicleCountOf(child->Department()), 0});
            // Go back for a fresh reference: the push may have moved the stack's storage, and f
            // would then point into the old one.
            continue;
        }
        // Copied, because pop_back destroys the frame that f refers to.
        Frame done = f;
        stack.pop_back();
        done.node->SetCounts(done.vehicles, done.subs);
        {
            CScopedCS lock(m_cs);
            // Locked for each entry, so lookups from another thread wait only briefly. If an id
            // occurs twice, the node finished last is the one found.
            m_mapLookup[done.node->DepartmentId()] = done.node;
        }
        if (!stack.empty())
        {
            // The 1 is the child itself. With A holding 2 vehicles, its child B 3 and B's child C
            // 1, C ends with 1 and 0, B with 4 and 1, A with 6 and 2.
            stack.back().subs += done.subs + 1;
            stack.back().vehicles += done.vehicles;
        }
    }
}

// First reads all records into nodes, then links in a fixed order: departments to departments,
// nodes to nodes, leftover departments to companies, companies to nodes. Each step leaves what
// found no parent for the next one, so the steps can't be swapped.
void CBuildTreeManage::BuildTree(std::list<CBaseDepartmentInfo*>* departments)
{
    Clear();
    m_bBuilt = 0;
    const DWORD started = GetTickCount();
    int read = 0;
    std::vector<CBuildDepInfo*> pending;
    std::map<int, CBuildDepInfo*> departmentsById;

    if (departments)
    {
        for (CBaseDepartmentInfo* dep : *departments)
        {
            // Looked at once per record while reading; the linking and counting below run through
            // without a stop.
            if (m_bStop)
            {
                // Its nodes so far are in m_vecAllNodes: Clear frees them.
                CLogWriter::WriteFormat(L"BuildTree: stopped after %d of %d departments, the session is ending",
                                        read, (int)departments->size());
                // The built flag is still 0 here and Count hasn't run, so the half-read tree is
                // neither reported as built nor found by id.
                return;
            }
            if (!dep) continue;
            ++read;
            const tagDepartmentInfo* rec = dep->GetDepartmentBasic();
            CBuildDepInfo* node = nullptr;
            switch (rec->byKind)
            {
            case DEPARTMENT_KIND_DEPARTMENT:
                node = new CBuildDepInfo(dep);
                SortVehicles(dep);
                pending.push_back(node);
                // For a repeated id the later record becomes the parent that children find; the
                // company and node maps below keep the first.
                departmentsById[rec->nDepID] = node;
                break;
            case DEPARTMENT_KIND_COMPANY:
                node = new CBuildDepInfo(dep);
                SortVehicles(dep);
                if (m_mapCompanyLevel.insert(std::make_pair(rec->nDepID, node)).second) m_vecCompanyLevel.push_back(node);
                break;
            case DEPARTMENT_KIND_NODE:
                node = new CBuildDepInfo(dep);
                if (m_mapNodeLevel.insert(std::make_pair(rec->nDepID, node)).second) m_vecNodeLevel.push_back(node);
                break;
            default:
                // A record of another kind gets no node, yet it counts in read.
                break;
            }
            if (node) m_vecAllNodes.push_back(node);
        }
    }

    // Departments under departments, at any depth and in any list order.
    std::vector<CBuildDepInfo*> rest;
    for (CBuildDepInfo* node : pending)
    {
        // Looked up only after the whole list is read, so department 12 under 11 is linked even
        // when 12 was listed first.
        auto parent = departmentsById.find(node->Department()->GetDepartmentBasic()->nParentID);
        if (parent != departmentsById.end())
            parent->second->AttachChild(node);
        else
            rest.push_back(node);
    }

    // Nodes under nodes; they stay in the map for the companies below.
    std::vector<CBuildDepInfo*> topNodes;
    for (CBuildDepInfo* node : m_vecNodeLevel)
    {
        auto parent = m_mapNodeLevel.find(node->Department()->GetDepartmentBasic()->nParentID);
        if (parent != m_mapNodeLevel.end())
            parent->second->AttachChild(node);
        else
            topNodes.push_back(node);
    }
    // The vector now holds the nodes without a parent, while the map still has them all, so a
    // company can hang under a node at any depth.
    m_vecNodeLevel.swap(topNodes);

    // Remaining departments under a company (or a department placed there before).
    for (CBuildDepInfo* node : rest)
    {
        const tagDepartmentInfo* rec = node->Department()->GetDepartmentBasic();
        auto parent = m_mapCompanyLevel.find(rec->nParentID);
        // The parent id goes first, the company id is the fallback: department 30 with parent 7
        // and company 9 lands under 9 when 7 isn't at this level. With neither, it joins the
        // company level itself, where later departments can find it.
        if (parent == m_mapCompanyLevel.end()) parent = m_mapCompanyLevel.find(rec->nCompanyID);
        if (parent != m_mapCompanyLevel.end())
            parent->second->AttachChild(node);
        else if (m_mapCompanyLevel.insert(std::make_pair(rec->nDepID, node)).second)
            m_vecCompanyLevel.push_back(node);
    }

    // Company level under the nodes.
    for (CBuildDepInfo* entry : m_vecCompanyLevel)
    {
        const tagDepartmentInfo* rec = entry->Department()->GetDepartmentBasic();
        auto parent = m_mapNodeLevel.end();
        // A company is placed by its company id alone, while a department that reached this level
        // tries its parent id first. Entries without a match join the node map too, so a later
        // entry may be attached to an earlier one.
        if (rec->byKind == DEPARTMENT_KIND_COMPANY)
            parent = m_mapNodeLevel.find(rec->nCompanyID);
        else
        {
            parent = m_mapNodeLevel.find(rec->nParentID);
            if (parent == m_mapNodeLevel.end()) parent = m_mapNodeLevel.find(rec->nCompanyID);
        }
        if (parent != m_mapNodeLevel.end())
            parent->second->AttachChild(entry);
        else if (m_mapNodeLevel.insert(std::make_pair(rec->nDepID, entry)).second)
            m_vecNodeLevel.push_back(entry);
    }
    if (!m_vecNodeLevel.empty())
    {
        // The entries have been handed to the node level by now; only borrowed pointers are
        // dropped, since m_vecAllNodes keeps the nodes.
        m_mapCompanyLevel.clear();
        m_vecCompanyLevel.clear();
    }

    const std::vector<CBuildDepInfo*>& top = m_vecNodeLevel.empty() ? m_vecCompanyLevel : m_vecNodeLevel;
    // Each top node is counted with its own visited set; this also makes its subtree known to
    // FindDepInfo.
    for (CBuildDepInfo* node : top) Count(node);

    CLogWriter::WriteFormat(L"==================== START [耗时%d毫秒] [内存部门数=%d (%d)] ====================\n",
                            (int)(GetTickCount() - started), departments ? (int)departments->size() : 0, read);
    // Raised last, once links, counts and lookup are complete, because callers take it as leave to
    // enumerate.
    m_bBuilt = 1;
}
