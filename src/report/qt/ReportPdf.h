// The fit report as PDF through Qt's rich text and PDF writer: the page's HTML laid out on
// A4, its SVG pictures drawn as images.
#pragma once

#include <memory>
#include <string>

#include "report/FitReport.h"

class QTextDocument;

namespace sa {

// The page as Qt's rich text lays it out, its pictures as image resources; what the PDF
// prints. Needs a Qt application (WriteReportPdf makes one where there is none).
std::unique_ptr<QTextDocument> ReportTextDocument(const TReportDocument& report);

// Writes report to fileName (a new file renamed over it, so a failure leaves the old one).
// Empty on success, else the reason. Works without a window system: a process without a
// Qt application gets an offscreen one.
std::string WriteReportPdf(const TReportDocument& report, const std::string& fileName);

}  // namespace sa
