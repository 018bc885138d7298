// The per-parameter limits list and its checks.

#include "data/ParamLimits.h"

#include <algorithm>
#include <cmath>

#include "base/AsciiCase.h"
#include "base/NumberText.h"

namespace sa {
namespace {

// Looks up and edits a list of parameter limits, checks a start value against them, and classifies
// a value as fixed, on a bound or inside. Names are matched ignoring case by a linear search in
// which the first match wins. One helper words the interval for both the refusal and the limit
// text, so the two read alike.
constexpr double kOnBoundTolerance = 1e-6;

// The tolerance scales with the bound but never drops below 1e-6: a bound of 10 allows 1e-5, so
// 9.999995 is on it and 9.9999 is not. Without the floor of 1, a bound of 0 would match only
// exactly 0.
bool Near(double value, double bound) {
  return std::fabs(value - bound) <= kOnBoundTolerance * std::max(1.0, std::fabs(bound));
}

// ">=0 and <=10", ">=0", "<=10", or "" without bounds.
std::string RangeText(const TParamLimit& limit) {
  std::string range;
  if (limit.Lower) range = ">=" + FloatToText(*limit.Lower);
  if (limit.Lower && limit.Upper) range += " and ";
  if (limit.Upper) range += "<=" + FloatToText(*limit.Upper);
  return range;
}

}  // namespace

// The pointer refers into limits, so a later change of the list can leave it dangling.
const TParamLimit* FindParamLimit(const std::vector<TParamLimit>& limits, std::string_view name) {
  for (const TParamLimit& limit : limits) {
    if (EqualsIgnoringCase(limit.Name, name)) return &limit;
  }
  return nullptr;
}

void SetParamLimit(std::vector<TParamLimit>& limits, const TParamLimit& limit) {
  const auto same = [&](const TParamLimit& entry) {
    return EqualsIgnoringCase(entry.Name, limit.Name);
  };
  const auto found = std::find_if(limits.begin(), limits.end(), same);
  if (!limit.HasAny()) {
    if (found != limits.end()) limits.erase(found);
    return;
  }
  if (found != limits.end()) {
    *found = limit;
  } else {
    limits.push_back(limit);
  }
}

std::optional<std::string> ParamLimitRefusal(const TParamLimit& limit, double start) {
  const std::string& name = limit.Name;
  // The negated comparison refuses equal bounds (2 and 2) and a NaN bound as well as reversed
  // ones.
  if (limit.Lower && limit.Upper && !(*limit.Lower < *limit.Upper)) {
    return "The lower bound of " + name + " must be < its upper bound";
  }
  // A start value equal to a bound passes; NaN fails against whichever bound is present.
  const bool belowLower = limit.Lower && !(start >= *limit.Lower);
  const bool aboveUpper = limit.Upper && !(start <= *limit.Upper);
  if (!belowLower && !aboveUpper) return std::nullopt;
  return name + " must be " + RangeText(limit);
}

std::string LimitText(const TParamLimit& limit) {
  const std::string range = RangeText(limit);
  if (!limit.Fixed) return range;
  return range.empty() ? "fixed" : "fixed, " + range;
}

TLimitState LimitStateOf(const std::vector<TParamLimit>& limits, std::string_view name,
                         double value) {
  const TParamLimit* limit = FindParamLimit(limits, name);
  return limit != nullptr ? LimitStateOf(*limit, value) : TLimitState::Inside;
}

TLimitState LimitStateOf(const TParamLimit& limit, double value) {
  // Fixed comes first, so a fixed parameter that sits on its bound still reports Fixed.
  if (limit.Fixed) return TLimitState::Fixed;
  if (limit.Lower && Near(value, *limit.Lower)) return TLimitState::AtLower;
  if (limit.Upper && Near(value, *limit.Upper)) return TLimitState::AtUpper;
  return TLimitState::Inside;
}

const char* LimitStateName(TLimitState state) {
  switch (state) {
    case TLimitState::Fixed:
      return "fixed";
    case TLimitState::AtLower:
      return "lower";
    case TLimitState::AtUpper:
      return "upper";
    case TLimitState::Inside:
      break;
  }
  return "";
}

}  // namespace sa
