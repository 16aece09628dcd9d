#include "run/run.h"

// The design's drive-letter form ("c:...") has no meaning here; a name that
// starts with "." or "/" is taken as it stands.
std::string FullName(const std::string& name) {
  if (!name.empty() && (name[0] == '.' || name[0] == '/')) return name;
  return homedir + name;
}
