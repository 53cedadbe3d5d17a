// The CPU quota of the process's cgroup: the quota files' texts, and the walk
// from the process's own cgroup up to the mount where a parent sets it.
#include "engine/cpu_quota.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Each row pairs a cpu.max text with the whole CPUs expected. For example, 150000 over a 100000
// period is 1.5 CPUs, rounded up to 2, and 50000 over 100000 is 0.5, rounded up to 1; "max" and
// every malformed text expect 0.
TEST(CpuQuotaTest, QuotaTextsGiveWholeCpusRoundedUp) {
  const struct {
    const char *cpuMax;
    int cpus;
  } v2[] = {
      {"max 100000\n", 0}, {"150000 100000\n", 2}, {"50000 100000", 1}, {"800000 100000\n", 8},
      {"max", 0},          {"", 0},                {"abc 100000", 0},   {"150000", 0},
      {"150000 0", 0},     {"-5 100000", 0},       {"1 2 3", 0},        {"99999999999999999999 1", 0},
  };
  for (const auto &c : v2) EXPECT_EQ(CpusOfCpuMax(c.cpuMax), c.cpus) << '"' << c.cpuMax << '"';

  // Here the quota and the period come from two separate texts. A quota of -1 yields 0, as "max"
  // does, and so does an empty or zero period.
  const struct {
    const char *quota, *period;
    int cpus;
  } v1[] = {
      {"-1\n", "100000\n", 0}, {"150000\n", "100000\n", 2}, {"50000", "100000", 1},
      {"x", "100000", 0},      {"150000", "", 0},          {"150000", "0", 0},
  };
  for (const auto &c : v1) EXPECT_EQ(CpusOfCfsQuota(c.quota, c.period), c.cpus) << '"' << c.quota << '"';
}

TEST(CpuQuotaTest, TheSmallestQuotaOnThePathUpToTheMountHolds) {
  using Files = std::map<std::string, std::string>;
  // In the first case the scope's own cpu.max is "max", its parent allows 3 CPUs and the
  // grandparent 1.5, so the smallest limit on the path gives 2. In the second case the cpu
  // controller's path /docker/ab/inner lies under a mount whose root is /docker/ab, so it maps to
  // the inner directory below the mount point; that quota is -1, and the mount point's own 50000
  // over 100000 gives 1.
  const struct {
    const char *what;
    Files files;
    int cpus;
  } cases[] = {
      {"v2, the quota on a parent slice",
       {{"/proc/self/cgroup", "0::/user.slice/user-1000.slice/session-2.scope\n"},
        {"/proc/self/mountinfo", "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n"},
        {"/sys/fs/cgroup/user.slice/user-1000.slice/session-2.scope/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/user.slice/user-1000.slice/cpu.max", "300000 100000\n"},
        {"/sys/fs/cgroup/user.slice/cpu.max", "150000 100000\n"}},
       2},
      {"v1 beside v2, a mount whose root is the container's cgroup",
       {{"/proc/self/cgroup", "4:memory:/docker/ab\n3:cpu,cpuacct:/docker/ab/inner\n0::/docker/ab\n"},
        {"/proc/self/mountinfo",
         "33 32 0:30 /docker/ab /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
         "42 32 0:39 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/inner/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/inner/cpu.cfs_period_us", "100000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "50000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       1},
      {"no quota anywhere", {{"/proc/self/cgroup", "0::/\n"}, {"/proc/self/mountinfo", "1 0 0:1 / /sys/fs/cgroup - cgroup2 x rw\n"}}, 0},
      {"no cgroup files", {}, 0},
  };
  for (const auto &c : cases) {
    const Files &files = c.files;
    // CgroupCpuLimit reads each file through this callback, which answers only from the case's map
    // and reports failure for any other path.
    auto read = [&files](const std::string &path, std::string &text) {
      const auto it = files.find(path);
      if (it == files.end()) return false;
      text = it->second;
      return true;
    };
    EXPECT_EQ(CgroupCpuLimit(read), c.cpus) << c.what;
  }
}

}  // namespace
