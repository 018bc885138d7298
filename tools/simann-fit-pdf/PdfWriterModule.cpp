// The PDF writer module of simann-fit: the C entry points over the report's Qt PDF writer,
// the only part of the tool that links Qt.

#include <algorithm>
#include <cstring>
#include <exception>

#include "PdfModule.h"
#include "report/qt/ReportPdf.h"

namespace {

// Cuts the text to fit and ends it with a zero byte: a buffer of 8 takes at most 7 characters.
void SetError(const std::string& text, char* error, std::size_t errorSize) {
  // A size of 0 must leave here, as errorSize - 1 would wrap to a huge number.
  if (error == nullptr || errorSize == 0) return;
  const std::size_t n = std::min(text.size(), errorSize - 1);
  std::memcpy(error, text.data(), n);
  error[n] = '\0';
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int sa_pdf_module_version() {
  return sa::cli::PdfModuleVersion;
}

// Returns 0 on success, leaving error untouched, and 1 on failure with the reason in error.
__attribute__((visibility("default"))) int sa_write_report_pdf(
    const char* html, std::size_t htmlSize, const SaPdfFigure* figures, std::size_t figureCount,
    const char* fileName, char* error, std::size_t errorSize) {
  // Standard exceptions become an error text here, so they do not pass into a C caller.
  try {
    sa::TReportDocument report;
    // Copied by explicit size, so the text needs no closing zero byte; fileName does.
    report.Html.assign(html, htmlSize);
    report.Figures.reserve(figureCount);
    for (std::size_t i = 0; i < figureCount; ++i) {
      sa::TReportFigure figure;
      figure.Name.assign(figures[i].Name, figures[i].NameSize);
      figure.Svg.assign(figures[i].Svg, figures[i].SvgSize);
      figure.Width = figures[i].Width;
      figure.Height = figures[i].Height;
      report.Figures.push_back(std::move(figure));
    }
    const std::string refusal = sa::WriteReportPdf(report, fileName);
    if (refusal.empty()) return 0;
    SetError(refusal, error, errorSize);
  } catch (const std::exception& e) {
    SetError(e.what(), error, errorSize);
  }
  return 1;
}

}  // extern "C"
