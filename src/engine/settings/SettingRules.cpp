// The one table of typed run settings. R and Etta are refused only below what a run can use
// (R > 0 moves at all, Etta >= 0, the bound project files accept too), and their messages
// say so.

#include "engine/settings/SettingRules.h"

#include <cmath>

#include "base/AsciiCase.h"

namespace sa {
namespace {

bool Positive(double v) {
  return v > 0.0;
}
bool OpenUnit(double v) {
  return v > 0.0 && v < 1.0;
}
bool NotNegative(double v) {
  return v >= 0.0;
}
bool AtMostOneThousandth(double v) {
  return v <= 0.001;
}
bool NotZero(double v) {
  return v != 0.0;
}
bool IterationCount(double v) {
  return v >= 1.0 && v <= MaxMethodIterations && v == std::floor(v);
}

bool StartCount(double v) {
  return v >= 1.0 && v <= MaxStarts && v == std::floor(v);
}

bool ForSigma(int, int loss) {
  return UsesSigma(loss);
}
bool ForEtta(int, int loss) {
  return UsesEtta(loss);
}
// A method's setting is offered where the method's row lists it.
template <TSettingId Id>
bool ForMethod(int method, int) {
  return MethodOffers(method, Id);
}

}  // namespace

const std::array<TSettingRule, 13> SettingRules = {{
    {TSettingId::Alpha, "Alpha", Positive, "Alpha must > 0", &TAnnealStart::Alpha, nullptr,
     nullptr},
    {TSettingId::Beta, "Beta", OpenUnit, "0 < Beta < 1", &TAnnealStart::Beta, nullptr, nullptr},
    {TSettingId::R, "R", Positive, "R must > 0", &TAnnealStart::R, nullptr, nullptr},
    {TSettingId::C, "C", OpenUnit, "0< C must <1", &TAnnealStart::C, nullptr, nullptr},
    {TSettingId::Sigma, "Sigma", NotNegative, "Sigma must be >=0", nullptr, &TData::Sigma,
     ForSigma},
    {TSettingId::Etta, "Etta", NotNegative, "Etta must be >=0", nullptr, &TData::Etta, ForEtta},
    {TSettingId::Epsilon, "Epsilon", AtMostOneThousandth, "Epsilon must be <=1E-3", nullptr,
     &TData::Epsilon, ForMethod<TSettingId::Epsilon>},
    {TSettingId::H, "H", AtMostOneThousandth, "H must be <=1E-3", nullptr, &TData::H,
     ForMethod<TSettingId::H>},
    {TSettingId::Delta, "Delta", NotZero, "Delta must can not be =0", nullptr, &TData::Delta,
     ForMethod<TSettingId::Delta>},
    {TSettingId::Gamma, "Gamma", OpenUnit, "Gamma must be >0 and <1", nullptr, &TData::Gamma,
     ForMethod<TSettingId::Gamma>},
    {TSettingId::MaxIterations, "MaxIterations", IterationCount,
     "MaxIterations must be a whole number from 1 to 2147483646", nullptr, &TData::MaxIterations,
     ForMethod<TSettingId::MaxIterations>},
    {TSettingId::Starts, "Starts", StartCount, "Starts must be a whole number from 1 to 4096",
     nullptr, &TData::Starts, ForMethod<TSettingId::Starts>},
    {TSettingId::Ti, "Ti", Positive, "Ti(#) must be >0", nullptr, nullptr, nullptr},
}};

const TSettingRule& SettingRule(TSettingId id) {
  for (const TSettingRule& rule : SettingRules)
    if (rule.Id == id) return rule;
  return SettingRules.front();  // unreachable: every id has its row
}

const TSettingRule* FindValueSetting(std::string_view name) {
  for (const TSettingRule& rule : SettingRules) {
    const bool single = rule.AnnealField != nullptr || rule.TableField != nullptr;
    if (single && EqualsIgnoringCase(rule.Name, name)) return &rule;
  }
  return nullptr;
}

std::string SettingRefusal(const TSettingRule& rule, double value, int entry) {
  if (rule.Accepts(value)) return {};
  std::string text = rule.Refusal;
  if (const std::size_t mark = text.find('#'); mark != std::string::npos)
    text.replace(mark, 1, std::to_string(entry));
  return text;
}

std::string ValueSettingNames() {
  std::string names;
  for (const TSettingRule& rule : SettingRules) {
    if (rule.AnnealField == nullptr && rule.TableField == nullptr) continue;
    if (!names.empty()) names += ", ";
    names += rule.Name;
  }
  return names;
}

}  // namespace sa
