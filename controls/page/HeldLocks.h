// The layout reader and the agent keep their own Lock/Unlock pair; these let
// the project's scoped guard hold them, so no early return leaves one taken.
#pragma once
#include "ScopedCS.h"
#include "layout/CtrlInfo.h"
#include "page/Agent.h"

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
