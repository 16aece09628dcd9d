// The option scanner. The platform's getopt cannot be re-run cleanly in one
// process and its messages differ from ours, so this is our own, with GNU
// argument permutation: words that are not options move behind the options,
// in their order, together with whatever the caller consumed past optind.
// A word "--name" is one option, '-' with the name as its argument.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "run/run.h"

namespace {

bool IsNonOption(const char* word) {
  return word[0] != '-' || word[1] == '\0';
}

// Moves the words that are not options, [first_nonopt, last_nonopt), behind
// the options scanned since, [last_nonopt, optind).
void Exchange(OptScan& st, char** argv) {
  std::rotate(argv + st.first_nonopt, argv + st.last_nonopt, argv + st.optind);
  st.first_nonopt += st.optind - st.last_nonopt;
  st.last_nonopt = st.optind;
}

}  // namespace

int GetOpt(OptScan& st, int argc, char** argv, const char* optstring) {
  st.optarg = nullptr;
  if (st.nextchar == nullptr || *st.nextchar == '\0') {
    // The caller may have moved optind; the bookkeeping must not lie past it.
    if (st.last_nonopt > st.optind) st.last_nonopt = st.optind;
    if (st.first_nonopt > st.optind) st.first_nonopt = st.optind;
    bool in_order = getenv("_POSIX_OPTION_ORDER") != nullptr;
    if (!in_order) {
      if (st.first_nonopt != st.last_nonopt && st.last_nonopt != st.optind) {
        Exchange(st, argv);
      } else if (st.last_nonopt != st.optind) {
        st.first_nonopt = st.optind;
      }
      while (st.optind < argc && IsNonOption(argv[st.optind])) st.optind++;
      st.last_nonopt = st.optind;
    }
    if (st.optind != argc && strcmp(argv[st.optind], "--") == 0) {
      st.optind++;
      if (st.first_nonopt != st.last_nonopt && st.last_nonopt != st.optind) {
        Exchange(st, argv);
      } else if (st.first_nonopt == st.last_nonopt) {
        st.first_nonopt = st.optind;
      }
      st.last_nonopt = argc;
      st.optind = argc;
    }
    if (st.optind >= argc) {
      if (st.first_nonopt != st.last_nonopt) st.optind = st.first_nonopt;
      st.nextchar = nullptr;
      return -1;
    }
    if (IsNonOption(argv[st.optind])) {  // only in order: the scan ends here
      st.nextchar = nullptr;
      return -1;
    }
    const char* word = argv[st.optind];
    if (word[1] == '-' && word[2] != '\0') {
      // A long option, "--name": '-' with the name as its argument.
      st.optarg = word + 2;
      st.optind++;
      return '-';
    }
    st.nextchar = word + 1;
  }

  unsigned char c = static_cast<unsigned char>(*st.nextchar++);
  const char* spec = c == ':' ? nullptr : strchr(optstring, c);
  if (*st.nextchar == '\0') st.optind++;
  if (spec == nullptr) {
    if (c < ' ' || c > '~') {
      fprintf(stderr, "%s: unrecognized option, character code 0%o\n", argv[0],
              static_cast<unsigned>(c));
    } else {
      fprintf(stderr, "%s: unrecognized option `-%c'\n", argv[0], c);
    }
    return '?';
  }
  if (spec[1] == ':') {
    if (*st.nextchar != '\0') {
      st.optarg = st.nextchar;
      st.optind++;
    } else if (st.optind >= argc) {
      fprintf(stderr, "%s: option `-%c' requires an argument\n", argv[0], c);
      st.nextchar = nullptr;
      return '?';
    } else {
      st.optarg = argv[st.optind++];
    }
    st.nextchar = nullptr;
  }
  return c;
}
