// The department and vehicle tree over department objects made here: nesting
// by ids in any list order, top-level fallbacks, counts over whole subtrees,
// vehicle order and the enumerations.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "BuildTree.h"
#include "bus/BusInfo.h"

namespace {

struct Fleet
{
    std::vector<std::unique_ptr<CBaseDepartmentInfo>> owned;
    std::list<CBaseDepartmentInfo*> list;

    CBaseDepartmentInfo* Add(int id, int kind, int parent, int further, int vehicles,
                             const std::vector<const char*>& numbers = {})
    {
        owned.emplace_back(new CBaseDepartmentInfo());
        CBaseDepartmentInfo* d = owned.back().get();
        tagDepartmentInfo* r = d->GetDepartmentBasic();
        r->nDepID = id;
        r->byKind = (unsigned char)kind;
        r->nParentID = parent;
        r->nCompanyID = further;
        for (int i = 0; i < vehicles; ++i)
        {
            CBusInfo* bus = new CBusInfo();
            if (i < (int)numbers.size()) strncpy(bus->GetOriginBusBasicInfo()->szBusNumber, numbers[i], 20);
            d->AppendBus(bus);
        }
        list.push_back(d);
        return d;
    }
};

std::vector<int> TopIds(CBuildTreeManage& tree)
{
    std::vector<int> ids;
    int h = 0;
    tree.StartGetDep(&h);
    IBuildDepInfo* node = nullptr;
    while (tree.GetNextDep(&node, h) == 0 && node)
    {
        tagDepartmentInfo* r = nullptr;
        node->GetDepartmentData(&r);
        ids.push_back(r->nDepID);
    }
    tree.EndGetDep(h);
    return ids;
}

std::pair<int, int> Counts(CBuildTreeManage& tree, int id)
{
    IBuildDepInfo* node = nullptr;
    tree.FindDepInfo(id, &node);
    if (!node) return {-1, -1};
    int v = 0, s = 0;
    node->GetBusCount(&v, &s);
    return {v, s};
}

std::vector<int> Departments(IBuildDepInfo* node, int includeOwn)
{
    std::vector<int> ids;
    int h = 0;
    node->StartGetBus(&h, includeOwn);
    IDepartmentInfo* dep = nullptr;
    while (node->GetNextBus(&dep, h) == 0 && dep)
    {
        tagDepartmentInfo* r = nullptr;
        dep->GetDepBasicInfo(&r);
        ids.push_back(r->nDepID);
    }
    node->EndGetBus(h);
    return ids;
}

}  // namespace

TEST(BuildTree, CountsCoverWholeSubtrees)
{
    Fleet f;
    f.Add(11, 1, 10, 10, 2);   // departments listed before their company
    f.Add(12, 1, 10, 10, 2);
    f.Add(10, 2, 0, 0, 3);
    CBuildTreeManage tree;
    int built = 1;
    tree.IsTreeBuilt(&built);
    EXPECT_EQ(0, built);
    tree.BuildTree(&f.list);
    tree.IsTreeBuilt(&built);
    EXPECT_EQ(1, built);
    // Without nodes the company is still a top-level entry of the node level.
    EXPECT_EQ(std::vector<int>({10}), TopIds(tree));
    EXPECT_EQ(std::make_pair(7, 2), Counts(tree, 10));
    EXPECT_EQ(std::make_pair(2, 0), Counts(tree, 11));

    IBuildDepInfo* company = nullptr;
    tree.FindDepInfo(10, &company);
    ASSERT_NE(nullptr, company);
    EXPECT_EQ(std::vector<int>({10, 11, 12}), Departments(company, 1));
    EXPECT_EQ(std::vector<int>({11, 12}), Departments(company, 0));
    IBuildDepInfo* leaf = nullptr;
    tree.FindDepInfo(12, &leaf);
    EXPECT_EQ(std::vector<int>(), Departments(leaf, 0));
    EXPECT_EQ(std::vector<int>({12}), Departments(leaf, 1));

    // Null arguments give 1; unknown handles and ids give null.
    EXPECT_EQ(1, company->GetBusCount(nullptr, &built));
    EXPECT_EQ(1, tree.StartGetDep(nullptr));
    IBuildDepInfo* none = company;
    tree.GetNextDep(&none, 777);
    EXPECT_EQ(nullptr, none);
    tree.FindDepInfo(999, &none);
    EXPECT_EQ(nullptr, none);
    void* out = nullptr;
    EXPECT_NE(S_OK, company->QueryInterface(IID_IBuildTreeManage, &out));
    EXPECT_EQ(S_OK, tree.QueryInterface(IID_IBuildTreeManage, &out));
}

TEST(BuildTree, NestingAtAnyDepthInAnyOrder)
{
    // Nodes, nested nodes, companies under nodes, a chain of departments.
    Fleet f;
    f.Add(105, 1, 104, 3, 1);   // depth 3 under department 104
    f.Add(104, 1, 103, 3, 1);
    f.Add(103, 1, 3, 3, 1);     // under company 3 (found by its parent id)
    f.Add(106, 1, 999, 4, 2);   // parent unknown: found by its company id
    f.Add(3, 2, 0, 2, 4);       // company of node 2
    f.Add(4, 2, 0, 1, 0);       // company of node 1
    f.Add(2, 3, 1, 0, 0);       // node under node 1
    f.Add(1, 3, 0, 0, 0);
    f.Add(7, 2, 0, 55, 5);      // company whose node is unknown: top level
    f.Add(108, 1, 998, 997, 1); // department with neither parent nor company: top level
    f.Add(9, 0, 0, 0, 1);       // other kinds are left out
    CBuildTreeManage tree;
    tree.BuildTree(&f.list);
    EXPECT_EQ(std::vector<int>({1, 7, 108}), TopIds(tree));
    EXPECT_EQ(std::make_pair(1, 0), Counts(tree, 105));
    EXPECT_EQ(std::make_pair(3, 2), Counts(tree, 103));
    EXPECT_EQ(std::make_pair(7, 3), Counts(tree, 3));
    EXPECT_EQ(std::make_pair(7, 4), Counts(tree, 2));
    EXPECT_EQ(std::make_pair(2, 1), Counts(tree, 4));
    EXPECT_EQ(std::make_pair(9, 7), Counts(tree, 1));
    EXPECT_EQ(std::make_pair(5, 0), Counts(tree, 7));
    EXPECT_EQ(std::make_pair(-1, -1), Counts(tree, 9));
    IBuildDepInfo* top = nullptr;
    tree.FindDepInfo(1, &top);
    EXPECT_EQ(std::vector<int>({1, 2, 3, 103, 104, 105, 4, 106}), Departments(top, 1));

    // A rebuild starts from nothing.
    tree.BuildTree(&f.list);
    EXPECT_EQ(std::make_pair(9, 7), Counts(tree, 1));
}

TEST(BuildTree, HostileLayoutsNeitherLoopNorOverflow)
{
    // A department that names itself as parent, two that name each other, and
    // a chain 20000 deep.
    Fleet f;
    f.Add(2, 2, 0, 0, 0);
    f.Add(50, 1, 50, 2, 1);
    f.Add(60, 1, 61, 2, 1);
    f.Add(61, 1, 60, 2, 1);
    const int depth = 20000;
    f.Add(1000, 1, 2, 2, 1);
    for (int i = 1; i < depth; ++i) f.Add(1000 + i, 1, 1000 + i - 1, 2, 1);
    CBuildTreeManage tree;
    tree.BuildTree(&f.list);
    EXPECT_EQ(std::make_pair(depth, depth), Counts(tree, 2));
    IBuildDepInfo* top = nullptr;
    tree.FindDepInfo(2, &top);
    ASSERT_NE(nullptr, top);
    EXPECT_EQ((size_t)depth + 1, Departments(top, 1).size());
}

TEST(BuildTree, VehiclesSortedByNumberBytes)
{
    Fleet f;
    CBaseDepartmentInfo* d = f.Add(1, 2, 0, 0, 5, {"V10", "V9", "\xb1\xb1", "V10", "V1"});
    CBaseBusInfo* firstV10 = (*d->GetBusList())[0];
    CBuildTreeManage tree;
    tree.BuildTree(&f.list);
    std::vector<std::string> numbers;
    for (CBaseBusInfo* b : *d->GetBusList()) numbers.push_back(b->GetOriginBusBasicInfo()->szBusNumber);
    // Unsigned bytes: the GBK text sorts after ASCII; equal numbers keep their order.
    EXPECT_EQ(std::vector<std::string>({"V1", "V10", "V10", "V9", "\xb1\xb1"}), numbers);
    EXPECT_EQ(firstV10, (*d->GetBusList())[1]);
}

TEST(BuildTree, EnumerationHandlesCountFromOneAndWrapAfterAHundredMillion)
{
    struct Case
    {
        int last, next;
    } const cases[] = {{0, 1}, {1, 2}, {99999999, 100000000}, {100000000, 1}};
    for (const Case& c : cases) EXPECT_EQ(c.next, NextEnumHandle(c.last)) << c.last;

    // The tree and each node count their own handles; a dropped enumeration's
    // handle is not given again.
    Fleet f;
    f.Add(10, 2, 0, 0, 1);
    f.Add(11, 1, 10, 10, 1);
    CBuildTreeManage tree;
    tree.BuildTree(&f.list);
    IBuildDepInfo* company = nullptr;
    tree.FindDepInfo(10, &company);
    ASSERT_NE(nullptr, company);
    int top = 0, second = 0, child = 0, bus = 0;
    tree.StartGetDep(&top);
    tree.EndGetDep(top);
    tree.StartGetDep(&second);
    company->StartGetChildDep(&child);
    company->StartGetBus(&bus, 1);
    EXPECT_EQ(1, top);
    EXPECT_EQ(2, second);
    EXPECT_EQ(1, child);
    EXPECT_EQ(2, bus);
    tree.EndGetDep(second);
    company->EndGetChildDep(child);
    company->EndGetBus(bus);
}
