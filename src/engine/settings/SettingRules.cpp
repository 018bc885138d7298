// The engine's half of the setting rules: where a run reads the annealing start values and
// which method or loss the method-parameter dialog offers each setting for.

#include "engine/settings/SettingRules.h"

#include "base/AsciiCase.h"

namespace sa {
namespace {

// The id's numeric value is used directly as the position, so this holds only while SettingTable
// keeps its rows in TSettingId order.
constexpr const TSettingRow& Row(TSettingId id) {
  return SettingTable[static_cast<std::size_t>(id)];
}

// The unused method index stays in the signature because Offered calls every predicate with both
// indexes.
bool ForSigma(int, int loss) {
  return UsesSigma(loss);
}
bool ForEtta(int, int loss) {
  return UsesEtta(loss);
}
bool ForScale(int, int loss) {
  return IsRobustLoss(loss);
}
// A method's setting is offered where the method's row lists it.
template <TSettingId Id>
bool ForMethod(int method, int) {
  // Id is a template argument, not a parameter, so each setting gets its own function that fits
  // the plain pointer Offered.
  return MethodOffers(method, Id);
}

}  // namespace

// SettingRule indexes this by id, so two swapped rows would compile yet answer for each other. Ti
// has neither pointer, so test each for null before use.
constinit const std::array<TSettingRule, SettingCount> SettingRules = {{
    {Row(TSettingId::Alpha), &TAnnealStart::Alpha, nullptr},
    {Row(TSettingId::Beta), &TAnnealStart::Beta, nullptr},
    {Row(TSettingId::R), &TAnnealStart::R, nullptr},
    {Row(TSettingId::C), &TAnnealStart::C, nullptr},
    {Row(TSettingId::Sigma), nullptr, ForSigma},
    {Row(TSettingId::Etta), nullptr, ForEtta},
    {Row(TSettingId::Epsilon), nullptr, ForMethod<TSettingId::Epsilon>},
    {Row(TSettingId::H), nullptr, ForMethod<TSettingId::H>},
    {Row(TSettingId::Delta), nullptr, ForMethod<TSettingId::Delta>},
    {Row(TSettingId::Gamma), nullptr, ForMethod<TSettingId::Gamma>},
    {Row(TSettingId::MaxIterations), nullptr, ForMethod<TSettingId::MaxIterations>},
    {Row(TSettingId::Starts), nullptr, ForMethod<TSettingId::Starts>},
    {Row(TSettingId::Scale), nullptr, ForScale},
    {Row(TSettingId::Ti), nullptr, nullptr},
}};

const TSettingRule& SettingRule(TSettingId id) {
  return SettingRules[static_cast<std::size_t>(id)];
}

const TSettingRule* FindValueSetting(std::string_view name) {
  for (const TSettingRule& rule : SettingRules) {
    // Settings without a table field are passed over, so their names give null like unknown ones.
    if (rule.Setting.TableField != nullptr && EqualsIgnoringCase(rule.Setting.Name, name))
      return &rule;
  }
  return nullptr;
}

std::string SettingRefusal(const TSettingRule& rule, double value, int entry) {
  if (rule.Setting.Accepts(value)) return {};
  std::string text = rule.Setting.Refusal;
  // Only the first '#' is replaced: with entry 3, "row #" becomes "row 3". A text without the mark
  // ignores entry.
  if (const std::size_t mark = text.find('#'); mark != std::string::npos)
    text.replace(mark, 1, std::to_string(entry));
  return text;
}

}  // namespace sa
