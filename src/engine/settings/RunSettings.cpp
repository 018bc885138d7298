// Captions of the three run-setting lists, in index order: the texts the window lists show
// and the indexes that project files store.

#include "engine/settings/RunSettings.h"

namespace sa {
namespace {

// Each list is counted from its initialiser, so an entry too many or too few stops the
// build instead of leaving an empty caption at the end.
constexpr auto kMethodCaptions = std::to_array({
    "&1 Standard Simulated Annealing.",
    "&2 Adaptive Simulated Annealing.",
    "&3 Gradient Method.",
    "&4 Hooke and Jeeves Method.",
    "&5 Fletcher and Reeves method.",
    "&6 Levenberg-Marquardt method.",
    "&7 Global search.",
});
static_assert(kMethodCaptions.size() == MethodCount);

// "Exponetial" is the spelling the list has always shown; project files store only indexes.
constexpr auto kScheduleCaptions = std::to_array({
    "Cauchy annealing",
    "Boltzmann annealing",
    "Exponetial annealing 1",
    "Geometric annealing",
    "Decreasing annealing 1",
    "Power annealing",
    "Decreasing annealing 2",
    "Exponetial annealing 2",
});
static_assert(kScheduleCaptions.size() == ScheduleCount);

}  // namespace

constinit const std::array<const char*, MethodCount> MethodCaptions = kMethodCaptions;
constinit const std::array<const char*, ScheduleCount> ScheduleCaptions = kScheduleCaptions;

}  // namespace sa
