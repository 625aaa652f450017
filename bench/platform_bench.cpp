#include <benchmark/benchmark.h>

#include "platform/digest.h"

// MD5 of a short name: the cost of handing out one named generator.
static void BM_Md5ShortName(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vrl::digest::md5("minecraft:continentalness"));
}
BENCHMARK(BM_Md5ShortName);
