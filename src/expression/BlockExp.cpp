// The vector exp. It is a table-driven method, and it performs, in four lanes, the same
// operations in the same order, with fused multiply-adds in the same places, as the C
// library's exp on processors with FMA (glibc 2.28 and later): write x = k ln2/128 + r with
// |r| <= ln2/256, take 2^(k/128) = head * (1 + tail) from a table of 128 entries, and
// exp(x) = scale + scale * (tail + r + r^2 (C2 + C3 r) + r^4 (C4 + C5 r)), where scale is
// head with k/128's integer part added to its exponent. Arguments outside 2^-54 <= |x| < 512
// (tiny, large, infinite or NaN ones, which need care near underflow and overflow) are
// given to std::exp itself, four lanes at once, as is a tail of fewer than four values.
// Inside that range every result is a normal double, for which std::exp sets no error.
// Equality with std::exp is a property of the library the program runs with, not of the
// code here, so the kernel is used only after it reproduced std::exp on the probe arguments.

#include "expression/BlockExp.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "expression/ProcessorFeatures.h"

#if SA_X86_64_KERNELS
#include <immintrin.h>
#endif

namespace sa {

#if SA_X86_64_KERNELS
namespace {

// 128/ln2, for k = round(x * 128/ln2); the two halves of -ln2/128 (the high half ends in 17
// zero bits, so kd * kNegLn2HighN is exact for every k the kernel meets); and the shift that
// rounds x * 128/ln2 to an integer held in the low bits of a double.
constexpr double kInvLn2N = 0x1.71547652b82fep0 * 128;
constexpr double kNegLn2HighN = -0x1.62e42fefa0000p-8;
constexpr double kNegLn2LowN = -0x1.cf79abc9e3b3ap-47;
constexpr double kShift = 0x1.8p52;
// exp(r) - 1 - r ~ r^2 (C2 + C3 r) + r^4 (C4 + C5 r) on |r| <= ln2/256.
constexpr double kC2 = 0x1.ffffffffffdbdp-2;
constexpr double kC3 = 0x1.555555555543cp-3;
constexpr double kC4 = 0x1.55555cf172b91p-5;
constexpr double kC5 = 0x1.1111167a4d017p-7;

// For k = 0..127: tail, then head's bits minus k << 45 (scripts/exp_table.py prints them).
alignas(64) constexpr std::uint64_t kTable[256] = {
    0x0000000000000000, 0x3ff0000000000000, 0x3c9b3b4f1a88bf6e, 0x3feff63da9fb3335,
    0xbc7160139cd8dc5d, 0x3fefec9a3e778061, 0xbc905e7a108766d1, 0x3fefe315e86e7f85,
    0x3c8cd2523567f613, 0x3fefd9b0d3158574, 0xbc8bce8023f98efa, 0x3fefd06b29ddf6de,
    0x3c60f74e61e6c861, 0x3fefc74518759bc8, 0x3c90a3e45b33d399, 0x3fefbe3ecac6f383,
    0x3c979aa65d837b6d, 0x3fefb5586cf9890f, 0x3c8eb51a92fdeffc, 0x3fefac922b7247f7,
    0x3c3ebe3d702f9cd1, 0x3fefa3ec32d3d1a2, 0xbc6a033489906e0b, 0x3fef9b66affed31b,
    0xbc9556522a2fbd0e, 0x3fef9301d0125b51, 0xbc5080ef8c4eea55, 0x3fef8abdc06c31cc,
    0xbc91c923b9d5f416, 0x3fef829aaea92de0, 0x3c80d3e3e95c55af, 0x3fef7a98c8a58e51,
    0xbc801b15eaa59348, 0x3fef72b83c7d517b, 0xbc8f1ff055de323d, 0x3fef6af9388c8dea,
    0x3c8b898c3f1353bf, 0x3fef635beb6fcb75, 0xbc96d99c7611eb26, 0x3fef5be084045cd4,
    0x3c9aecf73e3a2f60, 0x3fef54873168b9aa, 0xbc8fe782cb86389d, 0x3fef4d5022fcd91d,
    0x3c8a6f4144a6c38d, 0x3fef463b88628cd6, 0x3c807a05b0e4047d, 0x3fef3f49917ddc96,
    0x3c968efde3a8a894, 0x3fef387a6e756238, 0x3c875e18f274487d, 0x3fef31ce4fb2a63f,
    0x3c80472b981fe7f2, 0x3fef2b4565e27cdd, 0xbc96b87b3f71085e, 0x3fef24dfe1f56381,
    0x3c82f7e16d09ab31, 0x3fef1e9df51fdee1, 0xbc3d219b1a6fbffa, 0x3fef187fd0dad990,
    0x3c8b3782720c0ab4, 0x3fef1285a6e4030b, 0x3c6e149289cecb8f, 0x3fef0cafa93e2f56,
    0x3c834d754db0abb6, 0x3fef06fe0a31b715, 0x3c864201e2ac744c, 0x3fef0170fc4cd831,
    0x3c8fdd395dd3f84a, 0x3feefc08b26416ff, 0xbc86a3803b8e5b04, 0x3feef6c55f929ff1,
    0xbc924aedcc4b5068, 0x3feef1a7373aa9cb, 0xbc9907f81b512d8e, 0x3feeecae6d05d866,
    0xbc71d1e83e9436d2, 0x3feee7db34e59ff7, 0xbc991919b3ce1b15, 0x3feee32dc313a8e5,
    0x3c859f48a72a4c6d, 0x3feedea64c123422, 0xbc9312607a28698a, 0x3feeda4504ac801c,
    0xbc58a78f4817895b, 0x3feed60a21f72e2a, 0xbc7c2c9b67499a1b, 0x3feed1f5d950a897,
    0x3c4363ed60c2ac11, 0x3feece086061892d, 0x3c9666093b0664ef, 0x3feeca41ed1d0057,
    0x3c6ecce1daa10379, 0x3feec6a2b5c13cd0, 0x3c93ff8e3f0f1230, 0x3feec32af0d7d3de,
    0x3c7690cebb7aafb0, 0x3feebfdad5362a27, 0x3c931dbdeb54e077, 0x3feebcb299fddd0d,
    0xbc8f94340071a38e, 0x3feeb9b2769d2ca7, 0xbc87deccdc93a349, 0x3feeb6daa2cf6642,
    0xbc78dec6bd0f385f, 0x3feeb42b569d4f82, 0xbc861246ec7b5cf6, 0x3feeb1a4ca5d920f,
    0x3c93350518fdd78e, 0x3feeaf4736b527da, 0x3c7b98b72f8a9b05, 0x3feead12d497c7fd,
    0x3c9063e1e21c5409, 0x3feeab07dd485429, 0x3c34c7855019c6ea, 0x3feea9268a5946b7,
    0x3c9432e62b64c035, 0x3feea76f15ad2148, 0xbc8ce44a6199769f, 0x3feea5e1b976dc09,
    0xbc8c33c53bef4da8, 0x3feea47eb03a5585, 0xbc845378892be9ae, 0x3feea34634ccc320,
    0xbc93cedd78565858, 0x3feea23882552225, 0x3c5710aa807e1964, 0x3feea155d44ca973,
    0xbc93b3efbf5e2228, 0x3feea09e667f3bcd, 0xbc6a12ad8734b982, 0x3feea012750bdabf,
    0xbc6367efb86da9ee, 0x3fee9fb23c651a2f, 0xbc80dc3d54e08851, 0x3fee9f7df9519484,
    0xbc781f647e5a3ecf, 0x3fee9f75e8ec5f74, 0xbc86ee4ac08b7db0, 0x3fee9f9a48a58174,
    0xbc8619321e55e68a, 0x3fee9feb564267c9, 0x3c909ccb5e09d4d3, 0x3feea0694fde5d3f,
    0xbc7b32dcb94da51d, 0x3feea11473eb0187, 0x3c94ecfd5467c06b, 0x3feea1ed0130c132,
    0x3c65ebe1abd66c55, 0x3feea2f336cf4e62, 0xbc88a1c52fb3cf42, 0x3feea427543e1a12,
    0xbc9369b6f13b3734, 0x3feea589994cce13, 0xbc805e843a19ff1e, 0x3feea71a4623c7ad,
    0xbc94d450d872576e, 0x3feea8d99b4492ed, 0x3c90ad675b0e8a00, 0x3feeaac7d98a6699,
    0x3c8db72fc1f0eab4, 0x3feeace5422aa0db, 0xbc65b6609cc5e7ff, 0x3feeaf3216b5448c,
    0x3c7bf68359f35f44, 0x3feeb1ae99157736, 0xbc93091fa71e3d83, 0x3feeb45b0b91ffc6,
    0xbc5da9b88b6c1e29, 0x3feeb737b0cdc5e5, 0xbc6c23f97c90b959, 0x3feeba44cbc8520f,
    0xbc92434322f4f9aa, 0x3feebd829fde4e50, 0xbc85ca6cd7668e4b, 0x3feec0f170ca07ba,
    0x3c71affc2b91ce27, 0x3feec49182a3f090, 0x3c6dd235e10a73bb, 0x3feec86319e32323,
    0xbc87c50422622263, 0x3feecc667b5de565, 0x3c8b1c86e3e231d5, 0x3feed09bec4a2d33,
    0xbc91bbd1d3bcbb15, 0x3feed503b23e255d, 0x3c90cc319cee31d2, 0x3feed99e1330b358,
    0x3c8469846e735ab3, 0x3feede6b5579fdbf, 0xbc82dfcd978e9db4, 0x3feee36bbfd3f37a,
    0x3c8c1a7792cb3387, 0x3feee89f995ad3ad, 0xbc907b8f4ad1d9fa, 0x3feeee07298db666,
    0xbc55c3d956dcaeba, 0x3feef3a2b84f15fb, 0xbc90a40e3da6f640, 0x3feef9728de5593a,
    0xbc68d6f438ad9334, 0x3feeff76f2fb5e47, 0xbc91eee26b588a35, 0x3fef05b030a1064a,
    0x3c74ffd70a5fddcd, 0x3fef0c1e904bc1d2, 0xbc91bdfbfa9298ac, 0x3fef12c25bd71e09,
    0x3c736eae30af0cb3, 0x3fef199bdd85529c, 0x3c8ee3325c9ffd94, 0x3fef20ab5fffd07a,
    0x3c84e08fd10959ac, 0x3fef27f12e57d14b, 0x3c63cdaf384e1a67, 0x3fef2f6d9406e7b5,
    0x3c676b2c6c921968, 0x3fef3720dcef9069, 0xbc808a1883ccb5d2, 0x3fef3f0b555dc3fa,
    0xbc8fad5d3ffffa6f, 0x3fef472d4a07897c, 0xbc900dae3875a949, 0x3fef4f87080d89f2,
    0x3c74a385a63d07a7, 0x3fef5818dcfba487, 0xbc82919e2040220f, 0x3fef60e316c98398,
    0x3c8e5a50d5c192ac, 0x3fef69e603db3285, 0x3c843a59ac016b4b, 0x3fef7321f301b460,
    0xbc82d52107b43e1f, 0x3fef7c97337b9b5f, 0xbc892ab93b470dc9, 0x3fef864614f5a129,
    0x3c74b604603a88d3, 0x3fef902ee78b3ff6, 0x3c83c5ec519d7271, 0x3fef9a51fbc74c83,
    0xbc8ff7128fd391f0, 0x3fefa4afa2a490da, 0xbc8dae98e223747d, 0x3fefaf482d8e67f1,
    0x3c8ec3bc41aa2008, 0x3fefba1bee615a27, 0x3c842b94c3a9eb32, 0x3fefc52b376bba97,
    0x3c8a64a931d185ee, 0x3fefd0765b6e4540, 0xbc8e37bae43be3ed, 0x3fefdbfdad9cbe14,
    0x3c77893b4d91cd9d, 0x3fefe7c1819e90d8, 0x3c5305c14160cc89, 0x3feff3c22b8f71f1,
};

// The biased exponents (top 11 bits after the sign) of 2^-54 and 512: the kernel computes
// the arguments whose exponent lies in [kLowTop, kHighTop).
constexpr long long kLowTop = 0x3c9;
constexpr long long kHighTop = 0x408;

[[gnu::target("avx2,fma")]] bool ExpAvx2Fma(double* __restrict r, const double* a, int n) {
  const __m256d invLn2N = _mm256_set1_pd(kInvLn2N);
  const __m256d shift = _mm256_set1_pd(kShift);
  const __m256d negLn2High = _mm256_set1_pd(kNegLn2HighN);
  const __m256d negLn2Low = _mm256_set1_pd(kNegLn2LowN);
  const __m256d c2 = _mm256_set1_pd(kC2);
  const __m256d c3 = _mm256_set1_pd(kC3);
  const __m256d c4 = _mm256_set1_pd(kC4);
  const __m256d c5 = _mm256_set1_pd(kC5);
  const __m256i belowLow = _mm256_set1_epi64x(kLowTop);
  const __m256i lastInside = _mm256_set1_epi64x(kHighTop - 1);
  const __m256i topMask = _mm256_set1_epi64x(0x7ff);
  const __m256i entryMask = _mm256_set1_epi64x(127);
  bool allInside = true;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d x = _mm256_loadu_pd(a + i);
    const __m256i top = _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(x), 52), topMask);
    const __m256i outside =
        _mm256_or_si256(_mm256_cmpgt_epi64(belowLow, top), _mm256_cmpgt_epi64(top, lastInside));
    if (!_mm256_testz_si256(outside, outside)) [[unlikely]] {
      for (int j = i; j < i + 4; ++j) r[j] = std::exp(a[j]);
      allInside = false;
      continue;
    }
    __m256d kd = _mm256_fmadd_pd(invLn2N, x, shift);
    const __m256i ki = _mm256_castpd_si256(kd);
    kd = _mm256_sub_pd(kd, shift);
    const __m256d red = _mm256_fmadd_pd(kd, negLn2Low, _mm256_fmadd_pd(kd, negLn2High, x));
    // Four scalar loads per column are faster than a gather on the processors measured.
    alignas(32) std::uint64_t entry[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(entry),
                       _mm256_slli_epi64(_mm256_and_si256(ki, entryMask), 1));
    const __m256d tail = _mm256_castsi256_pd(_mm256_set_epi64x(
        static_cast<long long>(kTable[entry[3]]), static_cast<long long>(kTable[entry[2]]),
        static_cast<long long>(kTable[entry[1]]), static_cast<long long>(kTable[entry[0]])));
    const __m256i head = _mm256_set_epi64x(
        static_cast<long long>(kTable[entry[3] + 1]), static_cast<long long>(kTable[entry[2] + 1]),
        static_cast<long long>(kTable[entry[1] + 1]), static_cast<long long>(kTable[entry[0] + 1]));
    const __m256d scale = _mm256_castsi256_pd(_mm256_add_epi64(head, _mm256_slli_epi64(ki, 45)));
    const __m256d red2 = _mm256_mul_pd(red, red);
    const __m256d low =
        _mm256_fmadd_pd(red2, _mm256_fmadd_pd(red, c3, c2), _mm256_add_pd(tail, red));
    const __m256d sum =
        _mm256_fmadd_pd(_mm256_mul_pd(red2, red2), _mm256_fmadd_pd(red, c5, c4), low);
    _mm256_storeu_pd(r + i, _mm256_fmadd_pd(scale, sum, scale));
  }
  for (; i < n; ++i) r[i] = std::exp(a[i]);
  return allInside && (n & 3) == 0;
}

// Arguments at which an exp without the fused multiply-adds, or a correctly rounded one,
// gives a result one unit in the last place away from the kernel's.
constexpr double kTellingArguments[] = {
    -0x1.7509b3b61bb66p+7, -0x1.50f8095cf395cp+8, 0x1.7c60dce85b94ep+8,  -0x1.11e330353e416p+7,
    -0x1.536c02d323e4p+4,  -0x1.9e9f4ce64a068p+8, 0x1.fbfa561f9f416p+8,  0x1.2d89965b8dd1p+7,
    -0x1.c06f633c89615p+8, -0x1.5e29407db6fbp-5,  -0x1.38ea21ae05568p+7, -0x1.f1707fcee4332p+8,
    0x1.ddcf8251a1ebap+0,  0x1.908c654876d6cp+8,  -0x1.265b2e90e4c18p+6, 0x1.af01fa270bbaep-4,
    -0x1.4b7ddd099b09ep+8, -0x1.38631ab90fb2dp-3, 0x1.43df5fd3a811ep+0,  0x1.acf93fa1d189cp+8,
    0x1.7e15bd8a14a7ap-5,  -0x1.57e539020a4fap+8, -0x1.d21dc788592d7p-5, 0x1.ddb6653de92bcp+7,
    0x1.548f63801a97p+6,   0x1.efb6f1bfc29bcp+7,  0x1.62844d904771cp+7,  0x1.b693e46c132dp+6,
    0x1.c2470310dbfdcp+3,  -0x1.cba2719b3c33cp+8, -0x1.0e8e3c6b268cep+3, 0x1.df27a563a8dbcp+7,
    0x1.04249081d837p+7,   0x1.a1c7f5ae350fp+8,   -0x1.e9c34a6ec6838p+4, -0x1.14042b74ae10ap+8,
    -0x1.d872922574fcbp+8, -0x1.da3a94004ad9cp+8, 0x1.44e0bbc64aaccp+8,  -0x1.50ed793b12cecp+8,
    0x1.3b7be76321f78p+7,  0x1.98dd367b20a1cp+7,  0x1.09cafaaa9881cp+8,  0x1.92b0cdb7719b8p+7,
    -0x1.b567f3479df4fp+8, -0x1.cc4784eb50828p+8, -0x1.9ec7fd9507496p+8,
};

// splitmix64: a fixed pseudo-random sequence, the same on every machine.
std::uint64_t NextBits(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// A uniform double in [0, 1).
double NextUnit(std::uint64_t& state) {
  return static_cast<double>(NextBits(state) >> 11) * 0x1p-53;
}

constexpr int kRandomProbes = 4096;
constexpr int kBoundaryProbes = 512;
constexpr int kProbeCount =
    kRandomProbes + kBoundaryProbes + static_cast<int>(std::size(kTellingArguments));

void FillProbes(double* x) {
  std::uint64_t state = 20261222;
  int n = 0;
  for (int i = 0; i < kRandomProbes / 2; ++i) x[n++] = 1023.99 * NextUnit(state) - 511.995;
  // Magnitudes spread evenly over the exponents 2^-54 .. 2^9, both signs.
  for (int i = 0; i < kRandomProbes / 2; ++i) {
    const double magnitude =
        std::ldexp(1.0 + NextUnit(state), -54 + static_cast<int>(NextBits(state) % 63));
    x[n++] = (NextBits(state) & 1) != 0 ? magnitude : -magnitude;
  }
  // x * 128/ln2 next to k + 1/2, where rounding it one way or the other picks the entry.
  for (int i = 0; i < kBoundaryProbes / 4; ++i) {
    const double k = std::floor(NextUnit(state) * 2 * 94000.0) - 94000.0;
    const double middle = (k + 0.5) / kInvLn2N;
    x[n++] = std::nextafter(std::nextafter(middle, -INFINITY), -INFINITY);
    x[n++] = std::nextafter(middle, -INFINITY);
    x[n++] = middle;
    x[n++] = std::nextafter(middle, INFINITY);
  }
  for (double t : kTellingArguments) x[n++] = t;
}

}  // namespace

bool VectorExp(double* r, const double* a, int n) {
  return ExpAvx2Fma(r, a, n);
}

bool VectorExpReproduces(double (*exp)(double)) {
  if (!ProcessorHasAvx2Fma()) return false;
  std::vector<double> probes(kProbeCount);
  std::vector<double> ours(kProbeCount);
  FillProbes(probes.data());
  ExpAvx2Fma(ours.data(), probes.data(), kProbeCount);
  for (int i = 0; i < kProbeCount; ++i) {
    if (std::bit_cast<std::uint64_t>(exp(probes[i])) != std::bit_cast<std::uint64_t>(ours[i]))
      return false;
  }
  return true;
}

#else

// Without the x86-64 kernel the probe always refuses, so VectorExp is never chosen.
bool VectorExp(double* r, const double* a, int n) {
  for (int i = 0; i < n; ++i) r[i] = std::exp(a[i]);
  return false;
}

bool VectorExpReproduces(double (*)(double)) {
  return false;
}

#endif

bool BlockExpIsVectorised() {
  static const bool vectorised = VectorExpReproduces([](double x) { return std::exp(x); });
  return vectorised;
}

}  // namespace sa
