/*
 * Builds strings, grows a vector and throws inside the DLL, so the caller frees or catches what
 * was made here.
 */
#include "AbiProbe.h"

CAbiProbe::CAbiProbe(const std::string& name) : m_name(name) {}

std::string CAbiProbe::Greeting(const std::string& who) const { return m_name + " greets " + who; }

void CAbiProbe::Append(const std::string& item) { m_items.push_back(item); }

void CAbiProbe::Fail(const std::string& why) const { throw std::runtime_error(m_name + ": " + why); }

extern "C" int AbiProbeVersion(void) { return 7; }
