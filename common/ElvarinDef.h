// Export macro of the common utilities DLL.
#pragma once
#ifdef ELVARIN_EXPORTS
#define ELVARIN_API __declspec(dllexport)
#else
#define ELVARIN_API __declspec(dllimport)
#endif
