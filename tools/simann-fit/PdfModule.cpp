// Finding and loading the PDF writer module. It is looked for only where the program itself
// lies (never on a search path or in the working folder), so what is loaded is what was
// installed with the program.

#include "PdfModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <vector>

namespace sa::cli {
namespace {

// The places of the module, by the running program's own path.
std::vector<std::filesystem::path> ModulePlaces() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::filesystem::path bin = self.parent_path();
  return {bin / PdfModuleFile, bin.parent_path() / SA_PDF_MODULE_LIBDIR / "simann-fit" / PdfModuleFile};
}

}  // namespace

std::string WriteReportPdfByModule(const TReportDocument& report, const std::string& fileName) {
  void* module = nullptr;
  std::string why = "it is not installed beside the program";
  for (const std::filesystem::path& place : ModulePlaces()) {
    std::error_code error;
    if (!std::filesystem::exists(place, error)) continue;
    // Kept loaded to the end of the process: Qt's application object lives in it.
    module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) break;
    const char* text = dlerror();
    why = text != nullptr ? text : "it cannot be loaded";
  }
  auto refusal = [&](const std::string& reason) {
    return "The PDF writer (" + std::string(PdfModuleFile) + ") cannot be used: " + reason +
           "; write the report as .html";
  };
  if (module == nullptr) return refusal(why);
  const auto version = reinterpret_cast<SaPdfModuleVersionFn>(dlsym(module, PdfModuleVersionSymbol));
  const auto write = reinterpret_cast<SaWriteReportPdfFn>(dlsym(module, PdfModuleWriteSymbol));
  if (version == nullptr || write == nullptr || version() != PdfModuleVersion) {
    return refusal("it belongs to another version of the program");
  }
  std::vector<SaPdfFigure> figures;
  figures.reserve(report.Figures.size());
  for (const TReportFigure& f : report.Figures) {
    figures.push_back({f.Name.data(), f.Name.size(), f.Svg.data(), f.Svg.size(), f.Width, f.Height});
  }
  char error[1024] = {};
  if (write(report.Html.data(), report.Html.size(), figures.data(), figures.size(), fileName.c_str(),
            error, sizeof error) != 0) {
    return error;
  }
  return {};
}

}  // namespace sa::cli
