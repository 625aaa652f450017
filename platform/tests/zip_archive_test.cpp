// The archive reader: the cap on one entry and the budget that bounds all
// reads of an archive, or of every archive charged to one budget.
#include "platform/zip_archive.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/test_support/test_support.h"
#include "platform/test_support/zip_fixture.h"

namespace vrl {
namespace {

using vrl::testing::TempDir;
using vrl::testing::write_zip;

TEST(ZipArchive, ReadsEntriesOnlyUpToTheCap) {
  TempDir dir;
  // The entry inflates to 5001 bytes, 5000 spaces and a digit, so a cap of 5001 just admits it and
  // 4096 does not.
  write_zip(dir.path() / "big.zip", {{"big.json", std::string(5000, ' ') + "1"}});
  auto archive = ZipArchive::open_file(dir.path() / "big.zip");
  ASSERT_TRUE(archive.has_value());
  EXPECT_TRUE(archive->read_entry(0, 5001).has_value());
  auto capped = archive->read_entry(0, 4096);
  ASSERT_FALSE(capped.has_value());
  EXPECT_NE(capped.error().find("limit"), std::string::npos);
}

TEST(ZipArchive, ABudgetBoundsTheBytesAndEntriesOfAllReadsTogether) {
  TempDir dir;
  write_zip(dir.path() / "a.zip", {{"a", std::string(400, 'a')}, {"b", std::string(400, 'b')}, {"c", "c"}, {"d", "d"}});
  {
    // The budget is 1000 inflated bytes and 100 entries. Two reads of 400 bytes spend 800 without
    // exhausting it; a third would make 1200 and is refused.
    auto archive = ZipArchive::open_file(dir.path() / "a.zip", ZipReadBudget(1000, 100));
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->read_entry(0));
    EXPECT_TRUE(archive->read_entry(1));
    EXPECT_FALSE(archive->budget_exhausted());
    auto third = archive->read_entry(0);
    ASSERT_FALSE(third);
    EXPECT_TRUE(archive->budget_exhausted());
    EXPECT_EQ(third.error(), "archive exceeds its budget of 1000 inflated bytes");
    // This entry is a single byte and would fit in the 200 bytes that the two good reads left
    // over.
    EXPECT_FALSE(archive->read_entry(2)) << "a spent budget stays spent";
  }
  {
    // Here the entry count runs out first, as the entries read are one byte each. Reading entry 2
    // again counts as a third read, so repeats are charged too.
    auto archive = ZipArchive::open_file(dir.path() / "a.zip", ZipReadBudget(1000, 2));
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->read_entry(2));
    EXPECT_TRUE(archive->read_entry(3));
    auto third = archive->read_entry(2);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error(), "archive exceeds its budget of 2 entries read");
  }
  {
    // Two archives charged to one budget spend it together.
    ZipReadBudget shared(1000, 100, ZipReadBudget::Scope::profile);
    // Both archives charge the same budget: 400 bytes through the first and 400 through the second
    // leave too little for another 400. The first then reports exhaustion although the second made
    // the failing read.
    auto first = ZipArchive::open_file(dir.path() / "a.zip", shared);
    auto second = ZipArchive::open_file(dir.path() / "a.zip", shared);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->read_entry(0));
    EXPECT_TRUE(second->read_entry(1));
    auto third = second->read_entry(0);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error(), "the profile's archives exceed their shared budget of 1000 inflated bytes");
    EXPECT_TRUE(first->budget_exhausted());
    EXPECT_FALSE(first->read_entry(2)) << "a spent budget stays spent for every archive";
  }
  {
    // An entry over its own cap is that entry's failure, not the budget's.
    auto archive = ZipArchive::open_file(dir.path() / "a.zip", ZipReadBudget(1000, 100));
    ASSERT_TRUE(archive);
    // The entry has 400 bytes against a cap of 100, while the budget of 1000 could still have paid
    // for it.
    EXPECT_FALSE(archive->read_entry(0, 100));
    EXPECT_FALSE(archive->budget_exhausted());
  }
}

}  // namespace
}  // namespace vrl
