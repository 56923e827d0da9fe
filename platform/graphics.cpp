// Placeholder definitions, replaced as the parts are built.
#include "platform/graphics.h"
#include <cstdlib>

void detectgraph(int* driver, int* mode) {}
int installuserdriver(const char* name, int (*detect)()) { return {}; }
void initgraph(int* driver, int* mode, const char* path) {}
int graphresult() { return {}; }
const char* grapherrormsg(int code) { return nullptr; }
void setgraphmode(int mode) {}
void restorecrtmode() {}
void closegraph() {}
int getmaxx() { return {}; }
int getmaxy() { return {}; }
int getmaxcolor() { return {}; }
int textheight(const char* text) { return {}; }
int textwidth(const char* text) { return {}; }
void outtextxy(int x, int y, const char* text) {}
void setfillstyle(int pattern, int colour) {}
void bar(int left, int top, int right, int bottom) {}
void setallpalette(const PaletteType* palette) {}
void setpalette(int colour, int value) {}
unsigned imagesize(int left, int top, int right, int bottom) { return {}; }
void getimage(int left, int top, int right, int bottom, void* buffer) {}
void putimage(int left, int top, const void* buffer, int operation) {}
void setactivepage(int page) {}
void setvisualpage(int page) {}
void putpixel(int x, int y, int colour) {}
int getpixel(int x, int y) { return {}; }
void graphics_set_detected(int driver, int mode) {}
void graphics_fail_register(int code) {}
void graphics_fail_init(int code) {}
