// The PDF file of a text against the PostScript document of the same text
// and options, as the document reader reads it back, for the end-to-end
// tests and the fuzz harnesses: the file's structure
// read strictly (objects at their table offsets, stream lengths, the
// trailer, the page tree), a page for each page, each font's glyphs and
// Unicode values, and every page showing the PostScript's glyphs, of the
// same font and code, at the PostScript's line starts, baselines and
// advances.
#ifndef TESSARYN_TESTS_SUPPORT_PDFCOMPARE_H_
#define TESSARYN_TESTS_SUPPORT_PDFCOMPARE_H_

#include <string>

#include "support/document.h"

// Empty when the PDF file shows what doc shows (expect: the options the
// document was read with; the paper is Letter, as the document reader
// takes it); else the first difference.
std::string ComparePdf(const std::string& file, const Document& doc,
                       const DocExpect& expect);

#endif  // TESSARYN_TESTS_SUPPORT_PDFCOMPARE_H_
