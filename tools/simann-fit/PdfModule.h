// The report's PDF writer as a module loaded at run time: Qt's GUI and SVG libraries are
// loaded by "report OUT.pdf" alone, so every other command starts without them.
#pragma once

#include <cstddef>
#include <string>

#include "report/FitReport.h"

// The module's C interface (simann-fit-pdf.so, built with the tool). Texts come with their
// sizes, so a picture's SVG is passed as it stands.
extern "C" {
struct SaPdfFigure {
  const char* Name;
  std::size_t NameSize;
  const char* Svg;
  std::size_t SvgSize;
  int Width;   // pixels of the page's layout
  int Height;
};
// The interface the module was built for; a module of another returns another number.
typedef int (*SaPdfModuleVersionFn)();
// Writes the page and its pictures as PDF to fileName (a new file renamed over it). Returns
// 0 on success; otherwise the reason, NUL-terminated and cut to errorSize bytes, in error.
typedef int (*SaWriteReportPdfFn)(const char* html, std::size_t htmlSize, const SaPdfFigure* figures,
                                  std::size_t figureCount, const char* fileName, char* error,
                                  std::size_t errorSize);
}

namespace sa::cli {

inline constexpr int PdfModuleVersion = 1;
inline constexpr char PdfModuleFile[] = "simann-fit-pdf.so";
inline constexpr char PdfModuleVersionSymbol[] = "sa_pdf_module_version";
inline constexpr char PdfModuleWriteSymbol[] = "sa_write_report_pdf";

// Writes report to fileName through the module, found beside the running program (a build
// tree) or in its installed place (<prefix>/<libdir>/simann-fit beside <prefix>/bin). Empty
// on success, else the reason: the module missing, of another version, or its own refusal.
std::string WriteReportPdfByModule(const TReportDocument& report, const std::string& fileName);

}  // namespace sa::cli
