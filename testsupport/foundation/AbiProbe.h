// A DLL that exports a class with standard-library members, used to prove
// that one C++ runtime serves the whole process (strings, vectors and
// exceptions cross module boundaries).
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#ifdef ABIPROBE_EXPORTS
#define ABIPROBE_API __declspec(dllexport)
#else
#define ABIPROBE_API __declspec(dllimport)
#endif

class ABIPROBE_API CAbiProbe
{
public:
    explicit CAbiProbe(const std::string& name);
    std::string Greeting(const std::string& who) const;
    void Append(const std::string& item);
    const std::vector<std::string>& Items() const { return m_items; }
    // Throws std::runtime_error carrying the text, from inside the DLL.
    void Fail(const std::string& why) const;
    std::string m_name;
private:
    std::vector<std::string> m_items;
};

extern "C" ABIPROBE_API int AbiProbeVersion(void);
