// Which SDL renderer a window gets. Apart from sdl_display.cpp because SDL's window-system
// header brings in X11's own `Display`.
#pragma once

struct SDL_Window;

// Whether OpenGL in this X window could only draw on the processor: an X server with none of
// the extensions a GPU's OpenGL goes through (DRI3, DRI2, NVIDIA's NV-GLX), such as Xvfb or a
// VNC server. False for other window systems.
bool xWithoutGpuGl(SDL_Window* window);
