// What the department tree module counts of the GPS packs it receives, in a
// shared block named kDepartmentTreeStatsName + the shell's process id, for
// the live-fleet benchmark. Counters only grow; a reader takes two snapshots.
#pragma once
#include <windows.h>

const wchar_t kDepartmentTreeStatsName[] = L"Local\\DepartmentTreeStats.";
enum { DEPARTMENT_TREE_LATENCY_BUCKETS = 60000 };   // one per millisecond

struct DepartmentTreeStats
{
    volatile LONG delivered;   // GPS packs handed to the module
    volatile LONG stamped;     // of those, packs whose send time was known
    volatile LONG latencyMs[DEPARTMENT_TREE_LATENCY_BUCKETS];   // sender's stamp to delivery
};
