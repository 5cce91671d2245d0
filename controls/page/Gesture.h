// Stroke recorder: the points of one press-drag-release and its reduction to
// a direction and a length. UI thread only.
#pragma once
#include <windows.h>

#include "PallidorDef.h"
#include "TempList.h"

struct _tagGesturePoint
{
    int x;
    int y;
    DWORD tick;
};

enum
{
    GESTURE_DIR_NONE = 0,
    GESTURE_DIR_UP = 1,
    GESTURE_DIR_DOWN = 2,
    GESTURE_DIR_LEFT = 3,
    GESTURE_DIR_RIGHT = 4,
    GESTURE_MAX_POINTS = 1000,
    GESTURE_EVAL_EVERY = 10,
};

// What the evaluation hands to Report, in OnHMIGesture's argument order.
struct tagGestureReport
{
    UINT valid;
    UINT code;     // distance << 16 | direction
    LONG valid2;
};

class PALLIDOR_API CGestureObserver
{
public:
    CGestureObserver() {}
    virtual ~CGestureObserver();
    virtual int Report(const tagGestureReport& report);
    CGestureObserver(const CGestureObserver&) = delete;
    CGestureObserver& operator=(const CGestureObserver&) = delete;

    int AddPoint(int x, int y);
    int Evaluate();
    void Reset() { m_listPoint.RemoveAll(); }
    int GetPointCount() const { return m_listPoint.GetCount(); }

    static int GetDirection(const _tagGesturePoint& first, const _tagGesturePoint& last);
    static double GetAngle(const _tagGesturePoint& first, const _tagGesturePoint& last);
    static int GetDistance(const _tagGesturePoint& first, const _tagGesturePoint& last);

private:
    CTempList<_tagGesturePoint> m_listPoint;   // owning
};
