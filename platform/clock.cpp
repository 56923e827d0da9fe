// Placeholder definitions, replaced as the parts are built.
#include "platform/dos.h"

void gettime(DosTime* time) {}
void getdate(DosDate* date) {}
void setdate(const DosDate* date) {}
