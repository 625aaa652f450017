/*
 * Carries changed numbers into a copy of a recorded program. Changed noises are made again in
 * their slots, then each changed function's old and new trees are walked side by side while the
 * numbers of the matching nodes are overwritten. The walk writes as it goes and stops at the first
 * difference in shape, leaving the copy half changed; the copy is then dropped and the record
 * stays untouched. Bounds come last, because they depend on numbers from several functions. Nodes
 * are neither added nor moved, so ids and slots remain those of the record.
 */
#include "worldgen_core/density/density_patch.h"

#include "worldgen_core/density/cubic_spline.h"
#include "worldgen_core/density/spline_build.h"

namespace vrl::wg {

namespace {

using namespace density;

// Null means that the kind holds no noise spec. The pointer is borrowed from the function and
// lasts only as long as it does.
const NoiseSpec* noise_spec(const DensityFunction& function) {
  if (const auto* n = std::get_if<Noise>(&function.node)) return n->noise.get();
  if (const auto* n = std::get_if<ShiftedNoise>(&function.node)) return n->noise.get();
  if (const auto* n = std::get_if<ShiftNoise>(&function.node)) return n->noise.get();
  if (const auto* n = std::get_if<WeirdScaledSampler>(&function.node)) return n->noise.get();
  return nullptr;
}

// Exact comparison is intended: any difference at all means that the noise has to be built again.
bool same_blended_parameters(const OldBlendedNoise& a, const OldBlendedNoise& b) {
  return a.xz_scale == b.xz_scale && a.y_scale == b.y_scale && a.xz_factor == b.xz_factor && a.y_factor == b.y_factor &&
         a.smear_scale_multiplier == b.smear_scale_multiplier;
}

// Walks a named function's old and new definitions beside the nodes its old
// one compiled to, in the compiler's layout: fixed arguments are children
// 0..3, list elements and spline coordinates their side tables' entries, and
// a reference is the node of the function it names (which has a change of
// its own if it changed).
class ProgramPatch {
 public:
  ProgramPatch(DensityProgram& program, const DensityCompileContext& context) : program_(program), context_(context) {}

  // Returns false when the shapes differ, possibly after some nodes were already written, so the
  // caller must then discard the program. `id` must be the node that `before` compiled to.
  bool function(const DensityFunction& before, const DensityFunction& after, DensityNodeId id) {
    // A subtree shared by both definitions needs no walk.
    if (&before == &after) return true;
    const DensityKind kind = before.kind();
    // Has to precede the as<> calls below, which read `after` as the kind of `before`.
    if (after.kind() != kind) return false;
    if (kind == DensityKind::reference) return before.as<Reference>().id == after.as<Reference>().id;
    if (kind == DensityKind::spline) return spline(*before.as<Spline>().spline, *after.as<Spline>().spline, id);
    if (kind == DensityKind::old_blended_noise) {
      const auto& parameters = after.as<OldBlendedNoise>();
      if (!same_blended_parameters(before.as<OldBlendedNoise>(), parameters)) {
        // The new noise takes over the old slot, so the node that names the slot needs no change.
        program_.blended_noises[program_.nodes[id].slot] = create_compiled_blended_noise(context_, parameters);
      }
      return true;
    }
    const FixedDensityArguments old_arguments = fixed_arguments(before);
    const FixedDensityArguments new_arguments = fixed_arguments(after);
    // The pointers end at the first null. Both functions are of one kind, so the new one has an
    // argument wherever the old one has.
    for (std::size_t k = 0; k < old_arguments.size() && old_arguments[k] != nullptr; ++k) {
      if (!function(**old_arguments[k], **new_arguments[k], program_.nodes[id].child[k])) return false;
    }
    if (const NoiseSpec* old_noise = noise_spec(before)) {
      // The node's slot was assigned for the old id; another id would need another slot, which
      // only compiling hands out.
      if (old_noise->id != noise_spec(after)->id) return false;
    }
    if (const auto* old_distance = std::get_if<Distance>(&before.node)) {
      const auto& new_distance = after.as<Distance>();
      if (!lists(old_distance->first, old_distance->second, new_distance.first, new_distance.second, id)) return false;
    }
    if (const auto* old_product = std::get_if<DotProduct>(&before.node)) {
      const auto& new_product = after.as<DotProduct>();
      if (!lists(old_product->first, old_product->second, new_product.first, new_product.second, id)) return false;
    }
    CompiledNode& node = program_.nodes[id];
    // The fields are set on a copy so that the operation can be compared before anything reaches
    // the program. A change from abs to square alters op and is refused; other limits on a clamp
    // are only numbers.
    CompiledNode changed = node;
    set_compiled_fields(after, changed);
    if (changed.op != node.op) return false;
    node = changed;
    return true;
  }

 private:
  bool lists(const std::vector<DensityRef>& old_first, const std::vector<DensityRef>& old_second,
             const std::vector<DensityRef>& new_first, const std::vector<DensityRef>& new_second, DensityNodeId id) {
    // The side table has room for exactly the old counts, and the loops below index both versions
    // by the old sizes.
    if (old_first.size() != new_first.size() || old_second.size() != new_second.size()) return false;
    const DensityList list = program_.lists[program_.nodes[id].slot];
    for (std::size_t i = 0; i < old_first.size(); ++i) {
      if (!function(*old_first[i], *new_first[i], program_.list_nodes[list.first_begin + i])) return false;
    }
    for (std::size_t i = 0; i < old_second.size(); ++i) {
      if (!function(*old_second[i], *new_second[i], program_.list_nodes[list.second_begin + i])) return false;
    }
    return true;
  }

  // The node of a spline function: a constant for a constant spline, else
  // the node of its multipoint entry.
  bool spline(const CubicSpline& before, const CubicSpline& after, DensityNodeId id) {
    // A constant spline compiled to a constant node and a multipoint one to a spline node, so
    // neither can turn into the other in place.
    if (before.is_constant != after.is_constant) return false;
    if (!before.is_constant) return spline_points(before, after, program_.nodes[id].slot);
    // Narrowed to float before it is stored, so 0.1 becomes about 0.100000001 in the value and in
    // both bounds.
    const auto value = static_cast<float>(after.constant);
    CompiledNode& node = program_.nodes[id];
    node.value[0] = value;
    node.lower = node.upper = value;
    return true;
  }

  // `index` is an entry of the spline table, not a node id; nested splines have entries but no
  // nodes of their own.
  bool spline_points(const CubicSpline& before, const CubicSpline& after, std::uint32_t index) {
    const CompiledSpline built = program_.splines[index];
    // Both versions must match the compiled count, because the loop indexes their points by it.
    if (before.locations.size() != built.point_count || after.locations.size() != built.point_count) return false;
    if (!function(*before.coordinate, *after.coordinate, built.coordinate)) return false;
    for (std::uint32_t i = 0; i < built.point_count; ++i) {
      const std::uint32_t point = built.first_point + i;
      program_.spline_locations[point] = static_cast<float>(after.locations[i]);
      program_.spline_derivatives[point] = static_cast<float>(after.derivatives[i]);
      const CubicSpline& old_value = *before.values[i];
      const CubicSpline& new_value = *after.values[i];
      // A point holds either a number or the index of a nested spline; switching between them
      // would need an entry added or dropped.
      if (old_value.is_constant != new_value.is_constant) return false;
      SplinePointValue& value = program_.spline_values[point];
      if (new_value.is_constant) {
        value.constant = static_cast<float>(new_value.constant);
      } else if (!spline_points(old_value, new_value, static_cast<std::uint32_t>(value.spline))) {
        return false;
      }
    }
    return true;
  }

  DensityProgram& program_;
  const DensityCompileContext& context_;
};

// A spline's bounds after those of the splines nested in it.
void refresh_spline_bounds(DensityProgram& program, std::uint32_t index) {
  const CompiledSpline spline = program.splines[index];
  for (std::uint32_t i = 0; i < spline.point_count; ++i) {
    const SplinePointValue value = program.spline_values[spline.first_point + i];
    if (value.spline >= 0) refresh_spline_bounds(program, static_cast<std::uint32_t>(value.spline));
  }
  spline_min_max(program, index);
}

}  // namespace

std::optional<DensityProgram> patch_density_program(const DensityCompileRecord& record,
                                                    const DensityCompileContext& context,
                                                    std::span<const DensityFunctionChange> functions,
                                                    std::span<const NoiseParametersChange> noises) {
  // The fields are copied one by one, so a new table in DensityProgram needs its own line here.
  // canonical and pure_in_chunk, which plan lowering reads, are not copied: the result has to be
  // analysed before it is lowered.
  DensityProgram program;
  program.nodes = record.raw.nodes;
  program.normal_noises = record.raw.normal_noises;
  program.blended_noises = record.raw.blended_noises;
  program.simplex_noises = record.raw.simplex_noises;
  program.splines = record.raw.splines;
  program.spline_locations = record.raw.spline_locations;
  program.spline_derivatives = record.raw.spline_derivatives;
  program.spline_values = record.raw.spline_values;
  program.list_nodes = record.raw.list_nodes;
  program.lists = record.raw.lists;
  program.flat_cache_count = record.raw.flat_cache_count;
  program.cache_2d_count = record.raw.cache_2d_count;
  program.cache_once_count = record.raw.cache_once_count;
  program.interpolated_count = record.raw.interpolated_count;
  program.entry_nodes = record.raw.entry_nodes;

  for (const NoiseParametersChange& change : noises) {
    // Noises the context never made from the registry (none of this id, or
    // the legacy climate noises) keep what they are.
    const auto slot = context.noise_memo.find(change.id);
    if (slot == context.noise_memo.end()) continue;
    auto made = create_registered_noise(context, change.id, change.parameters);
    if (!made) return std::nullopt;
    // The slot number stays, so every node that samples this noise picks up the new one.
    program.normal_noises[slot->second] = std::move(*made);
  }

  ProgramPatch patch(program, context);
  for (const DensityFunctionChange& change : functions) {
    // A function used by several passes has separate nodes in each, and all of those copies need
    // the new numbers.
    for (const ReferenceMemo& pass : record.passes) {
      const auto root = pass.find(change.id);
      // A pass without a node for this function has nothing to patch.
      if (root == pass.end() || !root->second) continue;
      if (!patch.function(*change.before, *change.after, *root->second)) return std::nullopt;
    }
  }

  // Children precede their parents, so one pass in order settles every bound.
  for (CompiledNode& node : program.nodes) {
    // Done first, so that set_compiled_bounds finds the spline's entry up to date.
    if (node.kind == DensityKind::spline) refresh_spline_bounds(program, node.slot);
    // Unchanged nodes are included because they may read a changed one: if a named constant goes
    // from 1 to 2, a sum of it and 3 elsewhere moves from 4 to 5.
    set_compiled_bounds(program, node);
  }
  return program;
}

}  // namespace vrl::wg
