// The Windows library entry routine: the plugin has nothing to set up or tear down per process
// or thread.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
