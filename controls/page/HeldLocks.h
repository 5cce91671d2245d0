// The layout reader, the agent, the image cache and the page's back buffer
// keep their own lock pairs; these let the project's scoped guard hold them,
// so no early return leaves one taken.
#pragma once
#include "ScopedCS.h"
#include "layout/CtrlInfo.h"
#include "page/Agent.h"
#include "page/Frame.h"

template <>
struct ScopedCSOps<CParserBase>
{
    static void Take(CParserBase* reader) { reader->Lock(); }
    static void Give(CParserBase* reader) { reader->Unlock(); }
};

template <>
struct ScopedCSOps<CAgent>
{
    static void Take(CAgent* agent) { agent->Lock(); }
    static void Give(CAgent* agent) { agent->Unlock(); }
};

template <>
struct ScopedCSOps<CLibImage>
{
    static void Take(CLibImage* cache) { cache->Acquire(); }
    static void Give(CLibImage* cache) { cache->Release(); }
};

// The back buffer every page shares: the page's agent's lock, none without an agent.
template <>
struct ScopedCSOps<CFrame>
{
    static void Take(CFrame* page) { page->LockBuffer(); }
    static void Give(CFrame* page) { page->UnlockBuffer(); }
};
