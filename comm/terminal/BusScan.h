// The on/off-line scan's pass over the vehicle map, as plain C++ so that the
// batch sizes and the walk can be tested without threads or clocks.
#pragma once

#include <cstddef>

namespace terminal {

// Vehicles per pass by fleet size; chosen once, at the scan thread's first pass.
inline int ChooseScanBatchSize(size_t vehicleCount)
{
    if (vehicleCount < 20) return 1;
    if (vehicleCount < 100) return 5;
    if (vehicleCount < 500) return 10;
    if (vehicleCount < 5000) return 50;
    return 100;
}

// One pass: from the cursor (or the beginning, when it is at the end) visits
// at most batchSize + 1 vehicles and never passes the end of the map; the
// cursor keeps the key where the next pass goes on, so vehicles added or a
// map emptied between passes never leave it dangling. keepRunning() is asked
// before each vehicle. Returns the number of vehicles visited.
// Map: an ordered map from id to vehicle; Cursor: { bool bAtEnd; key nNextID; }.
template <class Map, class Cursor, class Visit, class KeepRunning>
int ScanPass(Map& vehicles, int batchSize, Cursor& cursor, Visit visit, KeepRunning keepRunning)
{
    typename Map::iterator it = cursor.bAtEnd ? vehicles.begin() : vehicles.lower_bound(cursor.nNextID);
    int handled = 0;
    while (keepRunning() && handled <= batchSize)
    {
        if (it == vehicles.end()) break;
        visit(it->second);
        ++it;
        ++handled;
    }
    if (it == vehicles.end())
        cursor.bAtEnd = true;
    else
    {
        cursor.bAtEnd = false;
        cursor.nNextID = it->first;
    }
    return handled;
}

}  // namespace terminal
