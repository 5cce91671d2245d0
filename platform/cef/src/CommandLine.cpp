// The command line of the process and those the embedder builds.
#include "Internal.h"

using namespace cefimpl;

namespace {

// Keeps a command line as separate parts (wrappers, program, switches, arguments) and puts them
// together again as a list or as one quoted string. Text is cut up by Split and sorted by
// AddToken. switches_ holds the values and order_ the sequence in which the names first came, so a
// name must be in both or in neither. Once readOnly_ is set, the changing methods return without
// doing anything. The command line of the process is built once, on first request, and shared.
class CommandLineImpl : public CefCommandLine
{
public:
    explicit CommandLineImpl(bool readOnly = false) : readOnly_(readOnly) {}
    bool IsValid() override { return true; }
    bool IsReadOnly() override { return readOnly_; }
    void MakeReadOnly() { readOnly_ = true; }
    // The copy can be changed even when this object is read-only, since readOnly_ is not copied.
    CefRefPtr<CefCommandLine> Copy() override
    {
        CefRefPtr<CommandLineImpl> c = new CommandLineImpl();
        c->program_ = program_; c->switches_ = switches_; c->order_ = order_; c->args_ = args_; c->wrappers_ = wrappers_;
        return c.get();
    }
    void InitFromArgv(int argc, const char* const* argv) override
    {
        if (readOnly_) return;
        Reset();
        for (int i = 0; i < argc; ++i) {
            if (i == 0) program_ = CefString(argv[0]).ToWString();
            else AddToken(CefString(argv[i]).ToWString());
        }
    }
    void InitFromString(const CefString& command_line) override
    {
        if (readOnly_) return;
        Reset();
        std::vector<std::wstring> toks = Split(command_line.ToWString());
        for (size_t i = 0; i < toks.size(); ++i) {
            if (i == 0) program_ = toks[0];
            else AddToken(toks[i]);
        }
    }
    void Reset() override
    {
        if (readOnly_) return;
        program_.clear(); switches_.clear(); order_.clear(); args_.clear(); wrappers_.clear();
    }
    // Appends to what argv already holds, and leaves the wrappers out, unlike
    // GetCommandLineString.
    void GetArgv(std::vector<CefString>& argv) override
    {
        argv.push_back(program_);
        for (auto& k : order_) argv.push_back(SwitchText(k));
        for (auto& a : args_) argv.push_back(a);
    }
    CefString GetCommandLineString() override
    {
        std::wstring s;
        for (auto& w : wrappers_) s += Quote(w) + L" ";
        s += Quote(program_);
        // Name and value are quoted as one token, so a switch whose value has a space becomes
        // "--name=a b".
        for (auto& k : order_) s += L" " + Quote(SwitchText(k));
        for (auto& a : args_) s += L" " + Quote(a);
        return s;
    }
    CefString GetProgram() override { return program_; }
    void SetProgram(const CefString& program) override { if (!readOnly_) program_ = program.ToWString(); }
    bool HasSwitches() override { return !switches_.empty(); }
    bool HasSwitch(const CefString& name) override { return switches_.count(Lower(name.ToWString())) != 0; }
    // A missing switch and one without a value both give an empty string; HasSwitch tells them
    // apart.
    CefString GetSwitchValue(const CefString& name) override
    {
        auto it = switches_.find(Lower(name.ToWString()));
        return it == switches_.end() ? CefString() : CefString(it->second);
    }
    void GetSwitches(SwitchMap& switches) override
    {
        for (auto& kv : switches_) switches[kv.first] = kv.second;
    }
    void AppendSwitch(const CefString& name) override { AppendSwitchWithValue(name, CefString()); }
    void AppendSwitchWithValue(const CefString& name, const CefString& value) override
    {
        if (readOnly_) return;
        std::wstring k = Lower(name.ToWString());
        // A repeated switch keeps its first place and takes the last value: --a=1 --b --a=2 is
        // written back as --a=2 --b.
        if (!switches_.count(k)) order_.push_back(k);
        switches_[k] = value.ToWString();
    }
    bool HasArguments() override { return !args_.empty(); }
    void GetArguments(ArgumentList& arguments) override { for (auto& a : args_) arguments.push_back(a); }
    void AppendArgument(const CefString& argument) override { if (!readOnly_) args_.push_back(argument.ToWString()); }
    void PrependWrapper(const CefString& wrapper) override
    {
        if (readOnly_) return;
        std::vector<std::wstring> toks = Split(wrapper.ToWString());
        // Inserted as a block, so the new tokens keep their own order and stand before earlier
        // wrappers: adding "x y" to z gives x y z.
        wrappers_.insert(wrappers_.begin(), toks.begin(), toks.end());
    }

private:
    // Changes only A to Z, so the result does not depend on the locale.
    static std::wstring Lower(std::wstring s) { for (auto& c : s) if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a'; return s; }
    static std::wstring Quote(const std::wstring& s)
    {
        // An empty string needs its quotes, or the token would vanish when the line is split
        // again.
        if (!s.empty() && s.find_first_of(L" \t\"") == std::wstring::npos) return s;
        std::wstring q = L"\"";
        for (wchar_t c : s) { if (c == L'"') q += L'\\'; q += c; }
        return q + L"\"";
    }
    std::wstring SwitchText(const std::wstring& k)
    {
        // The index operator would add a missing key, so k must come from order_, whose names are
        // all in switches_.
        const std::wstring& v = switches_[k];
        return v.empty() ? L"--" + k : L"--" + k + L"=" + v;
    }
    void AddToken(const std::wstring& t)
    {
        // A bare "--" and tokens with a single dash are kept as arguments. Switches are still
        // recognised after them.
        if (t.size() > 2 && t.compare(0, 2, L"--") == 0) {
            size_t eq = t.find(L'=');
            // Only the first equals sign divides, and only the name is lowered: --Url=A=b gives
            // the name url and the value A=b.
            std::wstring k = Lower(t.substr(2, eq == std::wstring::npos ? std::wstring::npos : eq - 2));
            std::wstring v = eq == std::wstring::npos ? L"" : t.substr(eq + 1);
            if (!switches_.count(k)) order_.push_back(k);
            switches_[k] = v;
        } else {
            args_.push_back(t);
        }
    }
    static std::vector<std::wstring> Split(const std::wstring& s)
    {
        std::vector<std::wstring> out;
        int n = 0;
        // Follows the Windows rules for quotes and backslashes. If it fails, the list is empty,
        // and InitFromString then leaves the program empty too.
        LPWSTR* argv = CommandLineToArgvW(s.c_str(), &n);
        if (argv) {
            for (int i = 0; i < n; ++i) out.push_back(argv[i]);
            // The array and its strings are one block, freed together once the strings have been
            // copied.
            LocalFree(argv);
        }
        return out;
    }

    bool readOnly_;
    std::wstring program_;
    std::map<std::wstring, std::wstring> switches_;
    std::vector<std::wstring> order_;
    std::vector<std::wstring> args_;
    std::vector<std::wstring> wrappers_;
    IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

CefRefPtr<CefCommandLine> g_globalCommandLine;
std::mutex g_cmdLock;   // guards g_globalCommandLine creation

}  // namespace

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CommandLineImpl(); }

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine()
{
    std::lock_guard<std::mutex> g(g_cmdLock);
    if (!g_globalCommandLine.get()) {
        CefRefPtr<CommandLineImpl> c = new CommandLineImpl();
        // Must come before MakeReadOnly, as InitFromString does nothing on a read-only object.
        c->InitFromString(GetCommandLineW());
        c->MakeReadOnly();
        g_globalCommandLine = c.get();
    }
    return g_globalCommandLine;
}
