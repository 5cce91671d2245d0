// Export macro of the video plug-in module (device layer and plug-in share one DLL).
#pragma once
#ifdef QUILLON_EXPORTS
#define QUILLON_API __declspec(dllexport)
#else
#define QUILLON_API __declspec(dllimport)
#endif
