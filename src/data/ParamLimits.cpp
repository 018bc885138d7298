// The per-parameter limits list and its checks.

#include "data/ParamLimits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "base/AsciiCase.h"
#include "base/NumberText.h"

namespace sa {
namespace {

// Keeps a list of limits found by parameter name without regard to case, and judges start values
// and results against them. The two setters keep entries without any limit out of the list, and
// lookups take the first entry that matches a name. The refusal check and the limits' wording
// share one range text, so a message and a display describe an interval alike. The state check
// compares a value with the bounds through a tolerance, which is the constant below scaled by the
// bound and the interval.
constexpr double kOnBoundTolerance = 1e-6;

// width: the interval's (infinite for a one-sided one).
bool Near(double value, double bound, double width) {
  // For bounds 0 and 10 the tolerance at 0 is 1e-6 * min(max(1, 0), 10) = 1e-6; for bounds 0 and
  // 0.001 the width is smaller than 1 and brings it down to 1e-9.
  const double tolerance = kOnBoundTolerance * std::min(std::max(1.0, std::fabs(bound)), width);
  return std::fabs(value - bound) <= tolerance;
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

// The pointer leads into the vector itself, so it must not be kept across a change of the list.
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

void SetParamLimits(std::vector<TParamLimit>& limits, std::vector<TParamLimit> entries) {
  // Each name's place in the list; a removed entry leaves a gap (no name) that is closed at
  // the end, so that nothing moves while the entries are applied.
  std::unordered_map<std::string, std::size_t> places;
  // emplace keeps the first index when a name occurs twice, the same entry that FindParamLimit
  // would return.
  for (std::size_t i = 0; i < limits.size(); ++i) places.emplace(LowerAscii(limits[i].Name), i);
  std::vector<bool> removed(limits.size(), false);
  for (TParamLimit& entry : entries) {
    const std::string key = LowerAscii(entry.Name);
    const auto found = places.find(key);
    if (!entry.HasAny()) {
      if (found != places.end()) {
        removed[found->second] = true;
        // The name is forgotten as well as marked, so a later entry of the same name is appended
        // as a new one instead of being written into the gap and dropped with it.
        places.erase(found);
      }
      continue;
    }
    if (found != places.end()) {
      limits[found->second] = std::move(entry);
    } else {
      // The size before push_back is the index the new entry gets; removed grows along with limits
      // so that both stay indexable by the same number.
      places.emplace(key, limits.size());
      limits.push_back(std::move(entry));
      removed.push_back(false);
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < limits.size(); ++i) {
    if (removed[i]) continue;
    // Survivors slide down in their old order: with a, b, c and b removed, c moves from 2 to 1 and
    // kept ends at 2. The test avoids moving an entry onto itself.
    if (kept != i) limits[kept] = std::move(limits[i]);
    ++kept;
  }
  limits.resize(kept);
}

std::optional<std::string> ParamLimitRefusal(const TParamLimit& limit, double start) {
  const std::string& name = limit.Name;
  // Written as a negated "<", so equal bounds and a NaN bound are refused too.
  if (limit.Lower && limit.Upper && !(*limit.Lower < *limit.Upper)) {
    return "The lower bound of " + name + " must be < its upper bound";
  }
  // The negated comparison also catches a NaN start value, which would pass a plain "<" test.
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
  if (limit.Fixed) return TLimitState::Fixed;
  // Upper - Lower may overflow to infinity, which leaves the bounds' own tolerance.
  const double width = limit.Lower && limit.Upper ? *limit.Upper - *limit.Lower
                                                  : std::numeric_limits<double>::infinity();
  // With two bounds the tolerance is at most a millionth of the width, so a value cannot be near
  // both ends of a proper interval.
  if (limit.Lower && Near(value, *limit.Lower, width)) return TLimitState::AtLower;
  if (limit.Upper && Near(value, *limit.Upper, width)) return TLimitState::AtUpper;
  // Inside means only that neither bound is near; a value far beyond a bound ends here as well.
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
