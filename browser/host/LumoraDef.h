// Export macro of the embedded browser DLL.
#pragma once
#ifdef LUMORA_EXPORTS
#define LUMORA_API __declspec(dllexport)
#else
#define LUMORA_API __declspec(dllimport)
#endif
