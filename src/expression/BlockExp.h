// exp over an array of values, four at a time where the processor and the C library allow
// it, and always bit for bit what std::exp gives for each value.
#pragma once

namespace sa {

// Whether VectorExp may be used on this machine: the processor has AVX2 and fused
// multiply-add, and VectorExpReproduces(std::exp) held at first use.
bool BlockExpIsVectorised();

// r[i] := std::exp(a[i]) for i in 0..n-1 (n >= 0), to the bit. Only where
// BlockExpIsVectorised() is true; r may not overlap a. True when the kernel computed every
// value itself, all from arguments with 2^-54 <= |x| < 512: then every result is a normal
// double. False says nothing about the results.
bool VectorExp(double* r, const double* a, int n);

// Whether VectorExp gives, for every probe argument, the bits exp gives: a pseudo-random
// sample of the range the kernel computes itself, the arguments next to the boundaries where
// its reduction changes its table entry, and arguments at which other exp implementations
// are known to round differently from it. False without AVX2 and FMA.
bool VectorExpReproduces(double (*exp)(double));

}  // namespace sa
