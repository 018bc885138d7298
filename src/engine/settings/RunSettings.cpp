// Captions of the schedules, in index order: the texts the window's list shows and the
// indexes that project files store.

#include "engine/settings/RunSettings.h"

namespace sa {
namespace {

// The list is counted from its initialiser, so an entry too many or too few stops the build
// instead of leaving an empty caption at the end.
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

constinit const std::array<const char*, ScheduleCount> ScheduleCaptions = kScheduleCaptions;

}  // namespace sa
