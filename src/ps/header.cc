// Placeholder until the document header lands.
#include "ps/ps.h"

void StartPS(FILE*) {}
