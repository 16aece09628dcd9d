// Placeholder until the font section lands.
#include "fonts/fonts.h"

void GenFontDict(FILE*) {}
