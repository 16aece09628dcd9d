// The table of what each character prints as, for text read as UTF-8 or
// GB 18030.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/text.h"

namespace {

// Checks picked entries of unitable and of the maps beside it, which MakeUnicodeTable has to build
// before they are read. In the expected values a number from 0xA1A1 up is a GB 2312 code, one from
// 0x80 to 0xFF a byte of the ASCII font's upper half, and kPrintNothing and kPrintBox mark the
// rest. Two code points can share a value, as U+00B7 and U+30FB do. The second test asks
// IsControlOrFormat alone.
TEST(UnicodeTable, WhatPrints) {
  ASSERT_TRUE(MakeUnicodeTable());
  const struct {
    uint32_t cp;
    uint16_t prints;
    const char* why;
  } cases[] = {
      {0x4E2D, 0xD6D0, "a GB 2312 character"},
      {0x00B7, 0xA1A4, "middle dot, GB 18030's table"},
      {0x30FB, 0xA1A4, "katakana middle dot, GB 2312's table"},
      {0x2014, 0xA1AA, "em dash, GB 18030's table"},
      {0x2015, 0xA1AA, "horizontal bar, GB 2312's table"},
      {0x00E9, 0xA8A6, "e acute: GB 2312 has it"},
      {0x00D7, 0xA1C1, "multiplication sign: GB 2312 has it"},
      {0x00EF, 0x00EF, "i diaeresis: Latin-1 in Courier"},
      {0x00A0, 0x00A0, "no-break space"},
      {0x00A9, 0x00A9, "copyright sign"},
      {0x0152, 0x0080, "OE: the rest of Courier's set from 0x80"},
      {0x2013, 0x008D, "en dash"},
      {0x2022, 0x0092, "bullet"},
      {0xFB02, 0x0097, "fl ligature, the last"},
      {0x00AD, kPrintNothing, "soft hyphen"},
      {0x200B, kPrintNothing, "zero width space"},
      {0x200D, kPrintNothing, "zero width joiner"},
      {0x2060, kPrintNothing, "word joiner"},
      {0xFE0F, kPrintNothing, "variation selector 16"},
      {0xFEFF, kPrintNothing, "byte-order mark past the start"},
      {0x9555, kPrintBox, "a GBK character: from the companion or a box"},
      {0x0085, kPrintBox, "a C1 control"},
      {0x202E, kPrintBox, "right-to-left override"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unitable[c.cp], c.prints) << std::hex << "U+" << c.cp << ": " << c.why;
  }
  // The font section's maps: the same conversion, by index.
  EXPECT_EQ(gbunicode[(0xD6 - 0xA1) * 94 + (0xD0 - 0xA1)], 0x4E2D);
  // Index 3 is A1A4. U+30FB prints as it too, but the map back holds U+00B7.
  EXPECT_EQ(gbunicode[3], 0x00B7);
  // The names start at byte 0x80, hence the subtraction.
  EXPECT_EQ(std::string(kUpperNames[0xEF - 0x80]), "idieresis");
  EXPECT_EQ(std::string(kUpperNames[0x97 - 0x80]), "fl");
  EXPECT_EQ(std::string(kUpperNames[0xA0 - 0x80]), "space");
}

TEST(UnicodeTable, ControlAndFormatCharacters) {
  // U+FEFF counts as a format character here although the table prints it as nothing.
  for (uint32_t cp : {0x00u, 0x1Bu, 0x7Fu, 0x9Bu, 0x200Eu, 0x202Eu, 0x2066u, 0xFEFFu, 0xE0001u}) {
    EXPECT_TRUE(IsControlOrFormat(cp)) << std::hex << cp;
  }
  for (uint32_t cp : {0x41u, 0xA0u, 0x4E2Du, 0x2013u, 0x1F600u}) {
    EXPECT_FALSE(IsControlOrFormat(cp)) << std::hex << cp;
  }
}

}  // namespace
