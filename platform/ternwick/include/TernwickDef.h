// Export macro of the local database library.
#pragma once
#ifdef TERNWICK_EXPORTS
#define TERNWICK_API __declspec(dllexport)
#else
#define TERNWICK_API __declspec(dllimport)
#endif
