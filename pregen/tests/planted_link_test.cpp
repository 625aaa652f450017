// A server folder, world or document store that arrives with a symbolic link
// where the program writes: the file the link points at stays byte for byte
// as it was, and the write either succeeds under a name of its own or is
// refused with the link's path.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/test_support/test_support.h"
#include "pregen/anvil_activation.h"
#include "pregen/pregen_control_store.h"
#include "pregen/pregen_eula.h"
#include "pregen/runtime_job.h"
#include "pregen/server_properties.h"
#include "pregen/tests/managed_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::ManagedWorldFixture;
using testing::write_file;
using vrl::testing::read_file;

constexpr char kOutsideBytes[] = "a file elsewhere that the user owns\n";

template <typename T>
Status status_of(const Result<T>& result) {
  return result ? Status{} : fail(result.error());
}

fs::path region_file(const ManagedWorldFixture& f) { return f.world / "region" / "r.0.0.mca"; }

TEST(PlantedLink, WritesNeverGoThroughALinkAtTheirTemporaryOrTarget) {
  struct Case {
    const char* what;
    std::function<fs::path(const ManagedWorldFixture&)> link;    // where the link is planted
    std::function<fs::path(const ManagedWorldFixture&)> target;  // the file the write replaces
    std::function<Status(ManagedWorldFixture&)> write;
    bool refused;  // else written under a name of its own
  };
  const auto queue_document = [](const ManagedWorldFixture& f) {
    return f.app / "pregen-controller" / "queue-q.json";
  };
  const auto save_queue = [](ManagedWorldFixture& f) {
    const auto queue = json::parse(R"({"schema":"veyra-relief-lab.pregen-queue.v2","jobs":[]})");
    return status_of(save_pregen_document(f.app, PregenDocumentKind::queue, "q", *queue));
  };
  const auto job = [](const ManagedWorldFixture& f) { return f.job_file(); };
  const auto write_job = [](ManagedWorldFixture& f) { return status_of(write_runtime_job(f.app, "p1", f.job())); };
  const auto eula = [](const ManagedWorldFixture& f) { return f.server / "eula.txt"; };
  const auto accept_eula = [](ManagedWorldFixture& f) { return status_of(accept_pregen_eula(f.app, "p1")); };
  const auto properties = [](const ManagedWorldFixture& f) { return f.server / "server.properties"; };
  const auto write_properties = [](ManagedWorldFixture& f) { return write_server_properties(f.server); };
  const auto activate = [](ManagedWorldFixture& f) {
    return status_of(activate_anvil_file(region_file(f), "new region bytes"));
  };
  const auto beside = [](auto name_of, const char* suffix) {
    return [name_of, suffix](const ManagedWorldFixture& f) { return fs::path(name_of(f).native() + suffix); };
  };
  const std::vector<Case> cases = {
      {"pregen document temporary", beside(queue_document, ".tmp"), queue_document, save_queue, false},
      {"pregen document backup", beside(queue_document, ".bak"), queue_document, save_queue, false},
      {"pregen document itself", queue_document, queue_document, save_queue, true},
      {"job.json.tmp", beside(job, ".tmp"), job, write_job, false},
      {"job.json itself", job, job, write_job, true},
      {"eula.txt.tmp", beside(eula, ".tmp"), eula, accept_eula, false},
      {"eula.txt itself", eula, eula, accept_eula, true},
      {"server.properties.tmp", beside(properties, ".tmp"), properties, write_properties, false},
      {"server.properties itself", properties, properties, write_properties, true},
      {"region candidate", [](const ManagedWorldFixture& f) { return f.world / "region" / "r.0.0.mca.veyra-candidate"; },
       region_file, activate, false},
      {"region file itself", region_file, region_file, activate, true},
  };
  for (const auto& c : cases) {
    ManagedWorldFixture fixture;
    const fs::path outside = fixture.dir.path() / "elsewhere" / "victim.txt";
    write_file(outside, kOutsideBytes);
    const fs::path link = c.link(fixture);
    fs::create_directories(link.parent_path());
    fs::create_symlink(outside, link);

    const Status written = c.write(fixture);
    EXPECT_EQ(read_file(outside), kOutsideBytes) << c.what;
    const fs::path target = c.target(fixture);
    if (c.refused) {
      ASSERT_FALSE(written) << c.what;
      EXPECT_TRUE(written.error().ends_with("refusing to write through the symbolic link " + link.string()))
          << c.what << ": " << written.error();
      EXPECT_TRUE(fs::is_symlink(link)) << c.what;
    } else {
      ASSERT_TRUE(written) << c.what << ": " << written.error();
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << c.what;
      EXPECT_NE(read_file(target), kOutsideBytes) << c.what;
    }
  }
}

TEST(PlantedLink, EulaRefusalNamesTheFile) {
  ManagedWorldFixture fixture;
  const fs::path outside = fixture.dir.path() / "victim.txt";
  write_file(outside, kOutsideBytes);
  fs::create_symlink(outside, fixture.server / "eula.txt");
  auto accepted = accept_pregen_eula(fixture.app, "p1");
  ASSERT_FALSE(accepted);
  EXPECT_EQ(accepted.error(),
            "could not write eula.txt: refusing to write through the symbolic link " +
                (fixture.server / "eula.txt").string());
  EXPECT_FALSE(fs::exists(fixture.server / "eula.txt.tmp"));
}

}  // namespace
}  // namespace vrl::pregen
