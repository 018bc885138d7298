// Fixed parameters and bounds: per parameter name, whether a run holds it at its start
// value and the interval it must stay in, with the checks every editor and run makes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sa {

// The limits of one free parameter of the model, by name (compared ignoring case).
struct TParamLimit {
  std::string Name;
  bool Fixed = false;  // held at its start value; not a coordinate of the optimised vector
  // Either bound may be absent (unbounded on that side); a present bound is finite, and
  // Lower < Upper when both are present.
  std::optional<double> Lower;
  std::optional<double> Upper;

  bool HasAny() const { return Fixed || Lower.has_value() || Upper.has_value(); }
  friend bool operator==(const TParamLimit&, const TParamLimit&) = default;
};

// The entry of name, or nullptr when the parameter has no limit.
const TParamLimit* FindParamLimit(const std::vector<TParamLimit>& limits, std::string_view name);
// Replaces the entry of limit.Name (or appends one); an entry without any limit is removed,
// so the list holds only parameters that have one.
void SetParamLimit(std::vector<TParamLimit>& limits, const TParamLimit& limit);
// SetParamLimit for each entry in order, in time linear in the number of limits and entries
// (a reader of a file of many entries; SetParamLimit alone searches the list each time).
void SetParamLimits(std::vector<TParamLimit>& limits, std::vector<TParamLimit> entries);

// Why the limits and the start value of a parameter cannot be run, or nullopt when they can:
// "The lower bound of k must be < its upper bound", or a start value outside the interval
// "k must be >=0 and <=10" (">=0" or "<=10" alone for a one-sided interval).
std::optional<std::string> ParamLimitRefusal(const TParamLimit& limit, double start);

// The limits in words: "fixed", ">=0 and <=10", ">=0", "fixed, <=10"; "" for none.
std::string LimitText(const TParamLimit& limit);

// How a parameter stands at a value: held fixed, on its lower or upper bound, or neither.
// Within a millionth of the bound's magnitude (at least of 1), and of the width of the
// interval when it has two bounds, counts as on it: the annealing methods reflect trials
// off a bound and end close to it, the other methods exactly on it. Bounds closer together
// than a millionth of their magnitude (4.9999999999 and 5.0000000001), or tiny ones (1e-310
// and 1e-309), are so told apart, and a value between them is on neither.
// What the results show beside a parameter; a standard error of a parameter on a bound is
// that of the problem without the bound.
enum class TLimitState { Inside, Fixed, AtLower, AtUpper };
TLimitState LimitStateOf(const TParamLimit& limit, double value);
// The same for the entry of name; Inside when it has none.
TLimitState LimitStateOf(const std::vector<TParamLimit>& limits, std::string_view name,
                         double value);
// "fixed", "lower", "upper", or "" for Inside.
const char* LimitStateName(TLimitState state);

}  // namespace sa
