// Who in a render process sent a process message to the browser process: the
// render process itself (its own reports, the host window's acknowledgement)
// or the script of a frame, with that frame's kind and origin as the render
// process saw them (the frame of the calling V8 context). The render process
// puts it first into every message it sends; a page's script sets none of it,
// so the browser side decides on it instead of on the message's name.
#pragma once
#include "include/cef_app.h"

#include <string>

struct MessageSender
{
    enum Kind
    {
        kUnknown = 0,
        kProcess = 1,      // the render process's own code
        kMainFrame = 2,    // a script of the browser's main frame
        kChildFrame = 3,   // a script of a frame inside the page
    };
    int kind = kUnknown;
    std::string origin;   // PageOrigin of the frame's URL; empty for the process
    // The frame's identifier, for the browser process's own record of it; 0 for the process.
    int64 frameId = 0;
    // A frame above it is of another origin than its own, or it or one above
    // it was sent where it is by a frame of another origin: a copy of a page
    // framed by another site, or that another site navigated a frame to, is
    // not that page.
    bool insideOtherOrigin = false;

    bool IsPage() const { return kind == kMainFrame || kind == kChildFrame; }
    // "main frame of origin x", "child frame of origin x", "render process".
    std::string Describe() const;

    static MessageSender Process();
    // The frame of the context (null or frameless: a child frame of no origin).
    static MessageSender OfContext(CefRefPtr<CefV8Context> context);
};

// The origin of a frame's document as the engine gives it: a child frame at
// about:blank or about:srcdoc has its creator's (its parent's); data:, other
// addresses without a host and a frame sandboxed without allow-same-origin
// have none (opaque, empty).
std::string FrameOrigin(CefRefPtr<CefFrame> frame);
// Whether `frame` is the origin's own as far as the frames above go: every
// frame above it (its parent, the parent's parent, up to the top) is of
// `origin`, and the engine marks the document of none of them, nor its own,
// as started by a frame of another origin.
bool WhollyOfOrigin(CefRefPtr<CefFrame> frame, const std::string& origin);

// A new message to the browser process with the sender as entry 0; the
// caller's arguments follow from index 1.
CefRefPtr<CefProcessMessage> CreateSenderMessage(const std::string& name, const MessageSender& sender);
// The same with a copy of `args` from index 1.
CefRefPtr<CefProcessMessage> CreateSenderMessage(const std::string& name, const MessageSender& sender,
                                                 CefRefPtr<CefListValue> args);
// Browser side: the sender of a render process's message and the message as
// its sender wrote it (entry 0 taken off). False when entry 0 is no sender.
bool TakeSender(CefRefPtr<CefProcessMessage> message, MessageSender* sender, CefRefPtr<CefProcessMessage>* sent);
