// PDF files made in memory by the PDF module, for its tests.
#ifndef TESSARYN_TESTS_SUPPORT_PDFMAKE_H_
#define TESSARYN_TESTS_SUPPORT_PDFMAKE_H_

#include <functional>
#include <string>
#include <vector>

#include "pdf/pdf.h"

// Letter with margins of 54 points, turned in landscape; by default the
// program's: portrait, 12-point characters of 24 dots, ASCII half as wide.
PdfLayout LetterLayout(bool landscape = false, int dots = 24, float pt = 12,
                       float aw = 6, float ls = 15.312f);

// The file that body writes between PdfBegin and PdfFinish. *finished gets
// what PdfFinish gave; without finished it must succeed.
std::string BuildPdf(const PdfLayout& l, const char* title,
                     const std::function<void()>& body, bool* finished = nullptr);

// A record of dots x dots bits whose bits differ from row to row and from
// its mirror images, the same for the same seed.
std::vector<unsigned char> RandomRecord(int dots, int seed);

#endif  // TESSARYN_TESTS_SUPPORT_PDFMAKE_H_
