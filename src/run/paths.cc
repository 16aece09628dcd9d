#include "run/run.h"

// A name that starts with "." or "/" is taken as it stands; any other is
// looked up in the home directory.
std::string FullName(const std::string& name) {
  if (!name.empty() && (name[0] == '.' || name[0] == '/')) return name;
  return homedir + name;
}
