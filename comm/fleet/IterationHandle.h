// Handle numbers of the CPY_, BUS_ and MENU_ iterations: 1, 2, ...,
// 100000000, then 1 again.
#pragma once

enum { ITERATION_HANDLE_MAX = 100000000 };

inline int NextIterationHandle(int last)
{
    return (last >= ITERATION_HANDLE_MAX || last < 0) ? 1 : last + 1;
}
