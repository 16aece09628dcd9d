// The initial values of every global of the program, for tests and the
// fuzzers, which run many conversions in one process.
#include "ps/ps.h"
#include "run/run.h"
#include "text/text.h"

void ResetSettings() {
  ResetRecords();
  inputenc = InputEncoding::kAuto;
  FillCharTables();
  linecounter = 0;
}
