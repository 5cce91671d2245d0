// Export macro of the window framework DLL.
#pragma once
#ifdef MORDANE_EXPORTS
#define MORDANE_API __declspec(dllexport)
#else
#define MORDANE_API __declspec(dllimport)
#endif
