// The data grid's captions of the columns that other views show too: the graph's axes are
// titled as the grid heads the columns whose values they carry.
#pragma once

namespace sa {

// A variable's column while the table has no variable names (it then has its name).
inline constexpr char VariableColumnTitle[] = "Xi (disc. points)";
inline constexpr char ObservedColumnTitle[] = "Yi (obs. values)";
inline constexpr char WeightColumnTitle[] = "Wi (weighting)";
inline constexpr char FittedColumnTitle[] = "Yth (theor. values)";
inline constexpr char ResidualColumnTitle[] = "Resid. values";
inline constexpr char RelativeResidualColumnTitle[] = "Rel. resid. values";

}  // namespace sa
