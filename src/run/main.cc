#include "run/run.h"

int main(int argc, char** argv) { return RunTessaryn(argc, argv); }
