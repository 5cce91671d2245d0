// Export macro of the integration layer DLL.
#pragma once
#ifdef INTEGRATION_EXPORTS
#define INTEGRATION_API __declspec(dllexport)
#else
#define INTEGRATION_API __declspec(dllimport)
#endif
