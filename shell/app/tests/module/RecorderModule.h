// What the recording test module saw; the tests read it through Recorder_State.
#pragma once
#include <windows.h>

#include "ModuleInterface.h"

struct RecorderState
{
    enum { kMaxVehicles = 100000 };
    volatile LONG nInit, nCreate, nDestroy, nDelete;
    volatile LONG nGps;        // GPS deliveries; the first kMaxVehicles are in vehicles
    volatile LONG nPosition;   // address-text notifications
    volatile LONG nCloseQuery;
    volatile LONG nOther;
    volatile LONG nLastOther;  // code of the last other notification
    volatile LONG nLastShow;
    int nCloseAnswer;          // written into the close query's int
    int nRegisterFlags;        // registered at creation, unregistered at destruction
    HANDLE hGpsEvent;          // set (when given) after every GPS delivery
    volatile LONG nDelayMs;    // time each GPS delivery takes (a slow module)
    HANDLE hEntered;           // when given: set as a GPS delivery starts,
    HANDLE hRelease;           // which then waits (at most 20 s) for this
    volatile LONG nInDelivery; // 1 while a GPS delivery is under way
    volatile DWORD dwHeldThread;   // the thread of the last delivery held for hRelease
    volatile LONG nMoves;      // content-area notices (0xA8020000)
    RECT rcLastMove;           // the rectangle of the last one
    HANDLE hPositionEntered;   // when given: set as an address text arrives,
    HANDLE hPositionRelease;   // whose delivery then waits (at most 20 s) for this
    HANDLE hDestroyed;         // set (when given) as the module is destroyed
    volatile LONG nPositionEnded;       // address-text deliveries that have returned
    volatile LONG nPositionEndedAtDestroy;   // nPositionEnded when the module was destroyed
    volatile LONG nTreeBuiltAtCreate;   // the host's session's tree built (1) or not (0) at the last creation; -1: no tree
    void* vehicles[kMaxVehicles];
};

typedef RecorderState* (*PFN_Recorder_State)();
