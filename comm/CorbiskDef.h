// Export macro of the server link DLL.
#pragma once
#ifdef CORBISK_EXPORTS
#define CORBISK_API __declspec(dllexport)
#else
#define CORBISK_API __declspec(dllimport)
#endif
