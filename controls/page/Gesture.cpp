/*
 * Collects the points of a stroke and reduces them to a direction and a length. AddPoint stores
 * each point and runs Evaluate at every tenth, which compares only the first and last points and
 * passes the result to the virtual Report. A nonzero answer from Report makes AddPoint clear the
 * stroke, so the next gesture starts afresh; the base class answers 0 and the points accumulate up
 * to the limit.
 */
#include "page/Gesture.h"

#include <cmath>

namespace {
const double kPi = 3.14159265358979323846;
}

CGestureObserver::~CGestureObserver() {}

int CGestureObserver::Report(const tagGestureReport&)
{
    return 0;
}

int CGestureObserver::AddPoint(int x, int y)
{
    if (m_listPoint.GetCount() >= GESTURE_MAX_POINTS)
        return -1;
    m_listPoint.AddTail(new _tagGesturePoint{x, y, GetTickCount()}, true);
    const int n = m_listPoint.GetCount();
    if (n % GESTURE_EVAL_EVERY == 0 && Evaluate())
        Reset();   // a long drag can give several gestures
    // Still the count before a reset: a tenth point that completes a gesture returns 10 although
    // the list is now empty.
    return n;
}

int CGestureObserver::Evaluate()
{
    // With fewer than two points, Report still runs, with all fields zero.
    tagGestureReport r = {0, 0, 0};
    if (m_listPoint.GetCount() >= 2) {
        _POSITION* pos = nullptr;
        const _tagGesturePoint* first = m_listPoint.GetHead(pos);
        const _tagGesturePoint* last = m_listPoint.GetTail(pos);
        const int dir = GetDirection(*first, *last);
        const int dist = GetDistance(*first, *last);
        r.valid = 1;
        // A stroke 50 long to the left gives 50 << 16 | 3, or 0x320003.
        r.code = ((UINT)dist << 16) | (UINT)dir;
        r.valid2 = 1;
    }
    return Report(r);
}

int CGestureObserver::GetDirection(const _tagGesturePoint& a, const _tagGesturePoint& b)
{
    if (a.x == b.x) {
        if (a.y == b.y)
            return GESTURE_DIR_NONE;
        return b.y >= a.y ? GESTURE_DIR_DOWN : GESTURE_DIR_UP;
    }
    if (a.y == b.y)
        return b.x < a.x ? GESTURE_DIR_LEFT : GESTURE_DIR_RIGHT;
    // Exact diagonals sit on a sector boundary; a rounding error must not move
    // them into the sector below (315 degrees is right, 135 degrees is left).
    double t = GetAngle(a, b) + 1e-9;
    if (t >= 2 * kPi)
        t -= 2 * kPi;
    if (t >= kPi / 4 && t < 3 * kPi / 4)
        return GESTURE_DIR_UP;
    if (t >= 3 * kPi / 4 && t < 5 * kPi / 4)
        return GESTURE_DIR_LEFT;
    if (t >= 5 * kPi / 4 && t < 7 * kPi / 4)
        return GESTURE_DIR_DOWN;
    return GESTURE_DIR_RIGHT;
}

double CGestureObserver::GetAngle(const _tagGesturePoint& a, const _tagGesturePoint& b)
{
    const double dx = (double)b.x - a.x;
    const double dy = (double)a.y - b.y;   // upward positive
    if (dx == 0)
        return dy > 0 ? kPi / 2 : (dy < 0 ? 3 * kPi / 2 : 0.0);
    // atan covers only the right half-plane. For dx = -10, dy = -10 it gives 45 degrees, and
    // adding kPi makes the true 225.
    double t = std::atan(dy / dx);
    if (dx < 0)
        t += kPi;
    else if (dy < 0)
        t += 2 * kPi;
    return t;
}

int CGestureObserver::GetDistance(const _tagGesturePoint& a, const _tagGesturePoint& b)
{
    // Doubles keep the differences and squares from overflowing int; the result is truncated, so
    // (1, 1) gives 1.
    const double dx = (double)b.x - a.x, dy = (double)b.y - a.y;
    return (int)std::sqrt(dx * dx + dy * dy);
}
