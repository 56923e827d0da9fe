// The terminal front end.
#include "platform/frontend.h"
int main() { return kestrova_main(); }
