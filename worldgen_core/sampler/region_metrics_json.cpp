/*
 * Writes a region report as compact JSON. Each nested record has a small builder that returns its
 * own object, and region_metrics_to_json joins these under the report's keys and dumps the text.
 * Floats go through number(), while integers and strings are assigned directly. The assignments
 * follow the declared order of the records, which is the promised key order, so a new field
 * belongs at the matching place.
 */
#include <cmath>

#include "platform/json_io.h"
#include "worldgen_core/sampler/region_metrics.h"

namespace vrl::wg {
namespace {

using json::Json;

// JSON has no NaN or infinity, so such values become null: 12.5 stays 12.5, while NaN gives null.
Json number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }
// An unset value gives null. A set one goes on to the overload for plain doubles, so an optional
// that holds infinity ends as null too.
Json number(const std::optional<double>& value) { return value ? number(*value) : Json(nullptr); }

// Used for the entries of the top list and for the single other share, which keeps their shape the
// same.
Json share_json(const RegionBiomeShare& share) {
  Json out = Json::object();
  out["id"] = share.id;
  out["samples"] = share.samples;
  out["percent"] = number(share.percent);
  return out;
}

Json bounds_json(const RegionMetricsBounds& bounds) {
  Json out = Json::object();
  out["minBlockX"] = number(bounds.minBlockX);
  out["minBlockZ"] = number(bounds.minBlockZ);
  out["maxBlockX"] = number(bounds.maxBlockX);
  out["maxBlockZ"] = number(bounds.maxBlockZ);
  return out;
}

// The counts are unsigned integers and cannot be non-finite, so they need no number().
Json samples_json(const RegionMetricsSampleCounts& samples) {
  Json out = Json::object();
  out["total"] = samples.total;
  out["finiteSurface"] = samples.finiteSurface;
  out["failedSurface"] = samples.failedSurface;
  out["clippedLow"] = samples.clippedLow;
  out["clippedHigh"] = samples.clippedHigh;
  return out;
}

Json biome_shares_json(const RegionBiomeShares& shares) {
  Json out = Json::object();
  out["totalSamples"] = shares.totalSamples;
  // Created as an array up front, so a report without shares writes an empty list and not null.
  // The loop keeps the order in which the shares are stored.
  Json top = Json::array();
  for (const RegionBiomeShare& share : shares.top) top.push_back(share_json(share));
  out["top"] = std::move(top);
  out["other"] = share_json(shares.other);
  return out;
}

Json surface_json(const SurfaceMetrics& surface) {
  Json out = Json::object();
  out["min"] = number(surface.min);
  out["max"] = number(surface.max);
  out["mean"] = number(surface.mean);
  // As with the top shares, an empty histogram is written as an empty list.
  Json histogram = Json::array();
  for (const SurfaceHistogramBin& bin : surface.histogram) {
    Json entry = Json::object();
    entry["min"] = number(bin.min);
    entry["max"] = number(bin.max);
    entry["samples"] = bin.samples;
    // The entry is built anew on each pass, so it can be moved into the array instead of copied.
    histogram.push_back(std::move(entry));
  }
  out["histogram"] = std::move(histogram);
  return out;
}

Json land_ocean_json(const LandOceanMetrics& land) {
  Json out = Json::object();
  out["seaLevel"] = number(land.seaLevel);
  out["landSamples"] = land.landSamples;
  out["oceanSamples"] = land.oceanSamples;
  out["landPercent"] = number(land.landPercent);
  out["oceanPercent"] = number(land.oceanPercent);
  return out;
}

// With no finite terrain value recorded, the default record writes three zero counts and a null
// mean.
Json terrain_json(const TerrainMetrics& terrain) {
  Json out = Json::object();
  out["finite"] = terrain.finite;
  out["openOrNegative"] = terrain.openOrNegative;
  out["solidOrPositive"] = terrain.solidOrPositive;
  out["mean"] = number(terrain.mean);
  return out;
}

// A default record writes both counts as 0 and the four gradient and relief values as null, so a
// reader can tell no data from a measured 0.
Json roughness_json(const RoughnessMetrics& roughness) {
  Json out = Json::object();
  out["gradientPairs"] = roughness.gradientPairs;
  out["meanAbsGradient"] = number(roughness.meanAbsGradient);
  out["maxAbsGradient"] = number(roughness.maxAbsGradient);
  out["localReliefCells"] = roughness.localReliefCells;
  out["meanLocalRelief"] = number(roughness.meanLocalRelief);
  out["maxLocalRelief"] = number(roughness.maxLocalRelief);
  return out;
}

// These percentages are plain doubles that default to 0, so null appears here only for a
// non-finite value, not for a missing one.
Json spatial_json(const SpatialMetrics& spatial) {
  Json out = Json::object();
  out["basisSamples"] = spatial.basisSamples;
  out["oceanPercent"] = number(spatial.oceanPercent);
  out["coastPercent"] = number(spatial.coastPercent);
  out["lowlandPercent"] = number(spatial.lowlandPercent);
  out["highlandPercent"] = number(spatial.highlandPercent);
  out["mountainPercent"] = number(spatial.mountainPercent);
  out["flatlandPercent"] = number(spatial.flatlandPercent);
  out["flatlandAwayFromMountainsPercent"] = number(spatial.flatlandAwayFromMountainsPercent);
  out["riverBiomePercent"] = number(spatial.riverBiomePercent);
  return out;
}

}  // namespace

// The builders take parts of the report by const reference and return objects of their own, so the
// report is left unchanged and can be written again.
std::string region_metrics_to_json(const RegionMetricsResponse& report) {
  Json out = Json::object();
  out["schema"] = report.schema;
  out["revision"] = report.revision;
  out["bounds"] = bounds_json(report.bounds);
  out["gridSize"] = report.gridSize;
  out["sampleStepBlocksX"] = number(report.sampleStepBlocksX);
  out["sampleStepBlocksZ"] = number(report.sampleStepBlocksZ);
  out["samples"] = samples_json(report.samples);
  out["biomeShares"] = biome_shares_json(report.biomeShares);
  out["surface"] = surface_json(report.surface);
  out["landOcean"] = land_ocean_json(report.landOcean);
  out["terrain"] = terrain_json(report.terrain);
  out["roughness"] = roughness_json(report.roughness);
  out["spatial"] = spatial_json(report.spatial);
  return json::dump_compact(out);
}

}  // namespace vrl::wg
