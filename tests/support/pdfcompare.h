// A PDF file of the converter against its PostScript document of the same
// text and options, both read by the project's own readers: the same pages,
// every glyph of the same font and code where the PostScript's operators
// put it, and the same fonts.
#ifndef TESSARYN_TESTS_SUPPORT_PDFCOMPARE_H_
#define TESSARYN_TESTS_SUPPORT_PDFCOMPARE_H_

#include <string>

#include "support/document.h"
#include "support/pdfread.h"

// Empty when pdf holds the pages of the document ps (read by ReadDocument
// with expect) as the PostScript draws them; else the first difference.
//  - as many pages; on each, the page number (where expect.pagenum) and
//    then every character of every line, in order, of the same font and
//    code, its origin where the PostScript puts it (pnum's place, the
//    column edge, the baseline, each advance with the spacing of "a";
//    Courier raised PT/10 as Fa is), within 0.01 point, turned as the
//    PostScript turns a landscape page;
//  - CCF-n as the Type 3 font /F<n>, no more fonts: each code's glyph
//    procedure named as in the PostScript's encoding, with the same dots,
//    and its /ToUnicode text the PostScript map's value where the
//    document has a map;
//  - Courier as /Fa, with quotesingle at 39, grave at 96 and the upper
//    half's names where the document has them.
std::string ComparePdfWithDocument(const std::string& ps, const DocExpect& expect,
                                   const PdfFileInfo& pdf);

#endif  // TESSARYN_TESTS_SUPPORT_PDFCOMPARE_H_
