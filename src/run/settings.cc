// The initial values of every global of the program, for tests and the
// fuzzers, which run many conversions in one process.
#include "ps/ps.h"
#include "fonts/fonts.h"
#include "run/run.h"
#include "text/text.h"

void ResetSettings() {
  ResetRecords();
  inputenc = InputEncoding::kAuto;
  upperused = false;
  CloseCompanion();
  FillCharTables();
  linecounter = 0;
}
