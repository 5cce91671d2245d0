// The frame manager XApp builds on, until the control library's own lands:
// an agent with an event sink, the loaded layout path and the language file.
// Pages and the layout reader are set through the agent.
#pragma once
#include <string>

#include "Agent.h"
#include "MordaneDef.h"

class MORDANE_API XAppFrameMgr : public CAgent, public CEventSink
{
public:
    XAppFrameMgr() {}
    virtual ~XAppFrameMgr() {}
    int LoadFile(const wchar_t* layout, const wchar_t* language);
    const wchar_t* GetLayoutPath() const { return m_strLayoutPath.empty() ? nullptr : m_strLayoutPath.c_str(); }

private:
    std::wstring m_strLayoutPath;
};
typedef XAppFrameMgr XAppBase;
