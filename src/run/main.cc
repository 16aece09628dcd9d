#include "run/run.h"

// Standard error stays unbuffered, as C starts it: every progress line and
// message is out when it is made, and a signal loses none. The parts that
// make messages by the million gather them and write them in blocks.
int main(int argc, char** argv) { return RunTessaryn(argc, argv); }
