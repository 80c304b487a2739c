#include "platform/desktop/sdl_renderer_choice.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <initializer_list>

// Mesa would draw such a window with llvmpipe, a dozen render threads and tens of MiB to show
// what SDL's own software renderer shows with none; once made, a GL renderer keeps those for the
// process even when destroyed, so this is asked before. libX11 is the one SDL has loaded
// already.
bool xWithoutGpuGl(SDL_Window* window) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return false;
    void* x11 = SDL_LoadObject("libX11.so.6");
    if (!x11) return false;
    using QueryExtension = int (*)(::Display*, const char*, int*, int*, int*);
    const auto query = reinterpret_cast<QueryExtension>(SDL_LoadFunction(x11, "XQueryExtension"));
    bool gpu = !query;
    for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
        int opcode = 0, event = 0, error = 0;
        if (query && query(wm.info.x11.display, extension, &opcode, &event, &error)) gpu = true;
    }
    SDL_UnloadObject(x11);
    return !gpu;
}
