#pragma once

#include <functional>
#include <string>
#include <string_view>

// A CPU quota set through the process's control group (cgroup v2 `cpu.max`,
// v1 `cpu.cfs_quota_us` over `cpu.cfs_period_us`), as containers and
// desktop session slices set it: the affinity mask still shows every core,
// so threads sized from the mask alone would share the quota's time.

// The CPUs a quota allows, rounded up; 0 when the text sets no quota
// ("max", v1's -1) or is not understood.
int CpusOfCpuMax(std::string_view cpuMax);
int CpusOfCfsQuota(std::string_view quota, std::string_view period);

// Reads a whole file into text; false when it cannot be read.
using ReadTextFile = std::function<bool(const std::string &path, std::string &text)>;

// The smallest quota, in CPUs, of the process's own cgroup and of every
// parent up to the hierarchy's mount (a quota on a parent holds for its
// children), found through /proc/self/cgroup and /proc/self/mountinfo;
// 0 when none is set. `read` reads the files (the real ones by default).
int CgroupCpuLimit(const ReadTextFile &read);
int CgroupCpuLimit();
