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

// The game adds the three products in this order; zero components still
// multiply so that signed zeros come out as the game's.
inline double gradient_dot(const Gradient& g, double x, double y, double z) { return (g.x * x + g.y * y) + g.z * z; }

}  // namespace vrl::wg
