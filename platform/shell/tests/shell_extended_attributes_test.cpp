#include "platform/shell/extended_attributes.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "platform/test_support/posix_acl.h"
#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

namespace fs = std::filesystem;
using vrl::testing::AclTag;
using vrl::testing::TempDir;

// Arranges attributes on a file; the errno where the file system refuses.
using Arrange = std::function<int(const fs::path&)>;

int set_user_attribute(const fs::path& path, const char* name, const std::string& value) {
  return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

int acl_naming_nobody(const fs::path& path) {
  return vrl::testing::set_acl(
      path, vrl::testing::kAccessAcl,
      {{AclTag::user_obj, 6}, {AclTag::user, 6, 65534}, {AclTag::group_obj, 4}, {AclTag::mask, 6}, {AclTag::other, 0}});
}

int nothing(const fs::path&) { return 0; }

// The first refusal of two arrangements, 0 when both were made.
int both(int first, int second) { return first != 0 ? first : second; }

// A copy ends with exactly the source's attributes: each carried, values
// byte for byte, and each the copy had that the source lacks removed (what
// a folder's default ACL gives a new file, say).
TEST(ExtendedAttributes, ACopyEndsWithExactlyTheSourcesAttributes) {
  struct Case {
    const char* what;
    Arrange source;
    Arrange copy;
  };
  const Case cases[] = {
      {"user attributes, an empty one too",
       [](const fs::path& p) {
         return both(set_user_attribute(p, "user.origin", "server"), set_user_attribute(p, "user.empty", ""));
       },
       nothing},
      {"an ACL naming another account", acl_naming_nobody, nothing},
      {"an ACL and an attribute the source lacks", nothing,
       [](const fs::path& p) { return both(acl_naming_nobody(p), set_user_attribute(p, "user.stale", "x")); }},
      {"another value of the same attribute", [](const fs::path& p) { return set_user_attribute(p, "user.a", "1"); },
       [](const fs::path& p) { return set_user_attribute(p, "user.a", "22"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path source = dir.path() / "source";
    const fs::path copy = dir.path() / "copy";
    for (const auto& path : {source, copy}) {
      std::ofstream(path) << "text\n";
      ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    }
    const int refused = both(c.source(source), c.copy(copy));
    if (refused == ENOTSUP) GTEST_SKIP() << "the file system of " << dir.path() << " keeps no such attributes";
    ASSERT_EQ(refused, 0) << std::strerror(refused);
    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(copy_extended_attributes(from, to));
    const auto wanted = read_extended_attributes(from);
    const auto got = read_extended_attributes(to);
    ::close(from);
    ::close(to);
    ASSERT_TRUE(wanted && got);
    EXPECT_EQ(*got, *wanted);
  }
}

}  // namespace
}  // namespace vrl::shell
