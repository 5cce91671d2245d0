// Export macro of the control library DLL.
#pragma once
#ifdef PALLIDOR_EXPORTS
#define PALLIDOR_API __declspec(dllexport)
#else
#define PALLIDOR_API __declspec(dllimport)
#endif
