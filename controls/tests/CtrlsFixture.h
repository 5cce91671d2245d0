// A page of drawn controls in a real window for the control tests, with a
// recording sink, a snapshot of the painted page and solid test images.
#pragma once
#include <string>
#include <vector>

#include "PageFixture.h"

class CtrlPage
{
public:
    CtrlPage(int w = 240, int h = 160);
    ~CtrlPage();
    CtrlPage(const CtrlPage&) = delete;
    CtrlPage& operator=(const CtrlPage&) = delete;

    template <class T>
    T* Add(T* ctrl)
    {
        page->InsertCtrl(static_cast<CHMICtrlBase*>(ctrl));
        return ctrl;
    }
    // Repaints the whole page and keeps its pixels for At().
    void Snap();
    // Lets the window paint what is pending (only that) and keeps the pixels
    // it shows for At().
    void Grab();
    XCOLOR At(int x, int y) const;
    // Posted messages of the window with this number, removed from the queue.
    std::vector<MSG> Posted(UINT msg);

    int w, h;
    CAgent agent;
    PageWindow win;
    CFrame* page;
    RecordingSink sink;

private:
    std::vector<unsigned char> m_px;
};

// An image of w x h pixels of one colour and alpha, loaded through a PNG file;
// the test owns it.
XBMP* SolidImage(int w, int h, XCOLOR c);
// The same with its left half transparent; decoded = false leaves it to be
// decoded on first use, as images of a layout are.
XBMP* HalfClearImage(int w, int h, XCOLOR c, bool decoded = true);
