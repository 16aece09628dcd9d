// The number writers against the formatter they replace: every text must be
// the one snprintf gives for the same format and value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "base/digits.h"

namespace {

std::string Fixed(float v, int width, int decimals) {
  char buf[80];
  memset(buf, '#', sizeof buf);
  char* end = AppendFixed(buf, v, width, decimals);
  return std::string(buf, static_cast<size_t>(end - buf));
}

std::string Printf(float v, int width, int decimals) {
  char fmt[16], buf[80];
  snprintf(fmt, sizeof fmt, "%%%d.%df", width, decimals);
  snprintf(buf, sizeof buf, fmt, static_cast<double>(v));
  return buf;
}

std::string Int(int v) {
  char buf[16];
  return std::string(buf, static_cast<size_t>(AppendInt(buf, v) - buf));
}

// The formats of the document: "%5.2f" line starts, "%4.2f" spacings,
// "%4.1f" column origins and the page height.
struct Format {
  int width, decimals;
};
const Format kFormats[] = {{5, 2}, {4, 2}, {4, 1}, {0, 0}};

TEST(AppendFixed, EdgeCases) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float v;
    int width, decimals;
    const char* text;
  };
  const Case cases[] = {
      {692.064f, 5, 2, "692.06"},
      {64.27f, 5, 2, "64.27"},
      {9.5f, 5, 2, " 9.50"},
      {0.29268f, 4, 2, "0.29"},
      {-0.07f, 4, 2, "-0.07"},
      {-11.99f, 4, 2, "-11.99"},
      {54.0f, 4, 1, "54.0"},
      {612.0f, 4, 1, "612.0"},
      {3.0f, 4, 1, " 3.0"},
      // Exact ties round to the even digit, as printf rounds them.
      {0.125f, 4, 2, "0.12"},
      {0.375f, 4, 2, "0.38"},
      {-0.625f, 4, 2, "-0.62"},
      {2.875f, 5, 2, " 2.88"},
      {0.25f, 4, 1, " 0.2"},
      {0.75f, 4, 1, " 0.8"},
      {2.5f, 0, 0, "2"},
      {3.5f, 0, 0, "4"},
      // Not ties: the float nearest 0.005 lies below it, 0.015 and 9.995
      // too; the one nearest 0.995 lies above it.
      {0.005f, 4, 2, "0.00"},
      {0.015f, 4, 2, "0.01"},
      {9.995f, 4, 2, "9.99"},
      {0.995f, 4, 2, "1.00"},
      {99.996f, 5, 2, "100.00"},
      // A negative value that rounds to zero keeps its sign; so does -0.
      {-0.004f, 4, 2, "-0.00"},
      {-0.0f, 4, 2, "-0.00"},
      {-0.0f, 4, 1, "-0.0"},
      {0.0f, 5, 2, " 0.00"},
      {-0.04f, 4, 1, "-0.0"},
      {1e9f, 4, 2, "1000000000.00"},
      {-1e9f, 5, 2, "-1000000000.00"},
      {16777217.0f, 4, 1, "16777216.0"},
      {1e30f, 4, 2, "1000000015047466219876688855040.00"},
      {-1e30f, 4, 1, "-1000000015047466219876688855040.0"},
      {inf, 4, 2, " inf"},
      {-inf, 5, 2, " -inf"},
      {nan, 5, 2, "  nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Fixed(c.v, c.width, c.decimals), c.text);
    EXPECT_EQ(Printf(c.v, c.width, c.decimals), c.text);
  }
  // The largest floats, and the edge of the exact path and around it.
  const float more[] = {std::numeric_limits<float>::max(),
                        -std::numeric_limits<float>::max(),
                        std::numeric_limits<float>::min(),
                        std::numeric_limits<float>::denorm_min(),
                        std::nextafter(1e13f, 0.0f), 1e13f,
                        std::nextafter(1e13f, 1e30f), -1e13f};
  for (float v : more) {
    for (const Format& f : kFormats) {
      EXPECT_EQ(Fixed(v, f.width, f.decimals), Printf(v, f.width, f.decimals))
          << v;
    }
  }
}

TEST(AppendFixed, AgreesWithPrintf) {
  std::mt19937 rng(8836);
  long long wrong = 0;
  std::string first;
  auto check = [&](float v) {
    for (const Format& f : kFormats) {
      std::string got = Fixed(v, f.width, f.decimals);
      std::string want = Printf(v, f.width, f.decimals);
      if (got != want) {
        if (wrong++ == 0) first = "got " + got + ", printf " + want;
      }
    }
  };
  std::uniform_real_distribution<float> page(-1000.0f, 1000.0f);
  std::uniform_real_distribution<float> small(-0.02f, 0.02f);
  std::uniform_int_distribution<int> cents(-200000, 200000);
  // A million values in all, five kinds.
  for (int i = 0; i < 200000; i++) {
    // Any bit pattern: every magnitude, subnormals, NaNs and infinities.
    uint32_t bits = static_cast<uint32_t>(rng());
    float any;
    memcpy(&any, &bits, sizeof any);
    check(any);
    // Positions and spacings as the pages have them.
    check(page(rng));
    check(small(rng));
    // Near a printed value and near the halfway points between two, where
    // the rounding decides: a few units in the last place either side.
    float near = static_cast<float>(cents(rng)) / 200.0f;
    for (int k = 0; k < 3; k++) near = std::nextafter(near, (i & 1) ? 1e30f : -1e30f);
    check(near);
    // Exact ties of the second and first decimal: odd multiples of 1/8.
    check(static_cast<float>(cents(rng) * 2 + 1) / 8.0f);
  }
  EXPECT_EQ(wrong, 0) << first;
}

TEST(AppendInt, AgreesWithPrintf) {
  const int values[] = {0, 1, -1, 9, 10, 35, 99, 100, 71662, -32768, 32767,
                        std::numeric_limits<int>::max(),
                        std::numeric_limits<int>::min()};
  for (int v : values) {
    EXPECT_EQ(Int(v), std::to_string(v));
  }
  std::mt19937 rng(94);
  int wrong = 0;
  for (int i = 0; i < 100000; i++) {
    int v = static_cast<int>(rng());
    if (Int(v) != std::to_string(v)) wrong++;
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
