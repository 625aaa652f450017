// Archive entry names judged by the rules of the system the packages are
// made for, whatever system reads them.
#include "app/update/archive_entry_path.h"

#include <gtest/gtest.h>

#include <string>

namespace vrl::update {
namespace {

TEST(ArchiveEntryPath, JudgesNamesByWindowsPathRules) {
  const std::string absolute = "Archive path is empty or absolute";
  const std::string traversal = "Archive path contains traversal or a platform prefix";
  struct Case {
    std::string name;
    std::string fault;  // empty: accepted
  } cases[] = {
      {"payload/Relief Lab.exe", ""},
      {"package.json", ""},
      {"payload//Relief Lab.exe", ""},   // repeated separators vanish
      {"payload/./Relief Lab.exe", ""},  // so does an inner "."
      {"a..b/c", ""},
      {"", absolute},
      {"C:/x", absolute},
      {"c:\\x", absolute},
      {"//server/share/x", absolute},  // a network share (UNC)
      {"\\\\server\\share\\x", absolute},
      {"//?/C:/x", absolute},  // verbatim prefixes
      {"\\\\?\\C:\\x", absolute},
      {"\\\\?\\UNC\\server\\share\\x", absolute},
      {"//./COM1", absolute},  // a device
      {"C:x", traversal},      // a drive without a root
      {"C:", traversal},
      {"/x", traversal},  // a root without a drive
      {"\\x", traversal},
      {"//server", traversal},  // no share: only a root and a name
      {"../x", traversal},
      {"..\\x", traversal},
      {"payload/../../x", traversal},
      {"payload/..", traversal},
      {"./x", traversal},
  };
  for (const auto& c : cases) {
    auto checked = check_archive_entry_path(c.name);
    if (c.fault.empty()) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error(), c.fault) << c.name;
    }
  }
}

}  // namespace
}  // namespace vrl::update
