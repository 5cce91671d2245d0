// The second process of SingletonUtility.SecondProcessSeesTheName: a program
// of its own, so it is no case of the test suite. Exits 0 when the name in
// ELVARIN_SINGLETON_NAME is already taken, 1 when it is free, 2 without a name.
#include <windows.h>

#include "SingletonUtility.h"

int main()
{
    wchar_t name[128];
    if (!GetEnvironmentVariableW(L"ELVARIN_SINGLETON_NAME", name, 128)) return 2;
    SingletonUtility guard(name, false);
    return guard.IsExist() ? 0 : 1;
}
