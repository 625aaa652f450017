#pragma once
// The gradient directions shared by improved noise (all 16 rows, indexed by
// the low 4 bits of a permutation entry) and simplex noise (rows 0 to 11).

namespace vrl::wg {

struct Gradient {
  double x, y, z, unused;
};

inline constexpr Gradient kGradients[16] = {
    {1, 1, 0, 0},  {-1, 1, 0, 0},  {1, -1, 0, 0}, {-1, -1, 0, 0}, {1, 0, 1, 0},  {-1, 0, 1, 0},
    {1, 0, -1, 0}, {-1, 0, -1, 0}, {0, 1, 1, 0},  {0, -1, 1, 0},  {0, 1, -1, 0}, {0, -1, -1, 0},
    {1, 1, 0, 0},  {0, -1, 1, 0},  {-1, 1, 0, 0}, {0, -1, -1, 0},
};

}  // namespace vrl::wg
