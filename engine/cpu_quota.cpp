#include "cpu_quota.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <fstream>
#include <vector>

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> Split(std::string_view s, char by) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = s.find(by);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

bool ReadCount(std::string_view s, long long &value) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

int CpusOf(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  const long long cpus = quota / period + (quota % period != 0);
  return static_cast<int>(std::min<long long>(cpus, INT_MAX));
}

// One cgroup hierarchy that may hold a CPU quota: where it is mounted, the
// cgroup path that the mount shows as its root, and the process's own path.
struct Hierarchy {
  bool v2 = false;
  std::string mount, mountRoot, path;
};

bool HasCpuController(std::string_view list) {
  for (std::string_view c : Split(list, ','))
    if (c == "cpu") return true;
  return false;
}

// The quota of the cgroup in folder dir, in CPUs; 0 for none.
int QuotaIn(const ReadTextFile &read, const Hierarchy &h, const std::string &dir) {
  std::string text, period;
  if (h.v2) return read(dir + "/cpu.max", text) ? CpusOfCpuMax(text) : 0;
  if (!read(dir + "/cpu.cfs_quota_us", text) || !read(dir + "/cpu.cfs_period_us", period)) return 0;
  return CpusOfCfsQuota(text, period);
}

}  // namespace

int CpusOfCpuMax(std::string_view cpuMax) {
  const std::vector<std::string_view> fields = Split(Trim(cpuMax), ' ');
  long long quota = 0, period = 0;
  if (fields.size() != 2 || !ReadCount(fields[1], period)) return 0;
  if (fields[0] == "max" || !ReadCount(fields[0], quota)) return 0;
  return CpusOf(quota, period);
}

int CpusOfCfsQuota(std::string_view quota, std::string_view period) {
  long long q = 0, p = 0;
  if (!ReadCount(Trim(quota), q) || !ReadCount(Trim(period), p)) return 0;
  return CpusOf(q, p);  // -1: no quota
}

int CgroupCpuLimit(const ReadTextFile &read) {
  std::string cgroups, mounts;
  if (!read("/proc/self/cgroup", cgroups) || !read("/proc/self/mountinfo", mounts)) return 0;

  // The process's path in the v2 hierarchy and in the v1 one with the cpu
  // controller: "0::/path" and "id:cpu,cpuacct:/path".
  std::vector<Hierarchy> found;
  for (std::string_view line : Split(cgroups, '\n')) {
    const std::vector<std::string_view> f = Split(line, ':');
    if (f.size() < 3) continue;
    const std::string_view path = line.substr(f[0].size() + f[1].size() + 2);
    const bool v2 = f[0] == "0" && f[1].empty();
    if (v2 || HasCpuController(f[1])) found.push_back({v2, "", "", std::string(path)});
  }
  // Their mounts: "id parent dev root mountpoint options ... - type source superoptions".
  for (std::string_view line : Split(mounts, '\n')) {
    const std::vector<std::string_view> f = Split(line, ' ');
    const auto dash = std::find(f.begin(), f.end(), "-");
    if (f.size() < 5 || dash == f.end() || f.end() - dash < 4) continue;
    const std::string_view type = dash[1], options = dash[3];
    for (Hierarchy &h : found) {
      if (!h.mount.empty()) continue;
      if (h.v2 ? type == "cgroup2" : (type == "cgroup" && HasCpuController(options))) {
        h.mountRoot = std::string(f[3]);
        h.mount = std::string(f[4]);
      }
    }
  }

  int limit = 0;
  for (const Hierarchy &h : found) {
    if (h.mount.empty()) continue;
    // The part of the path below the mount's root; a path outside it (or
    // with "..") leaves only the mount's own folder to look at.
    std::string below;
    const std::string root = h.mountRoot == "/" ? "" : h.mountRoot;
    if (h.path.find("/..") == std::string::npos && h.path.compare(0, root.size(), root) == 0 &&
        (h.path.size() == root.size() || h.path[root.size()] == '/'))
      below = h.path.substr(root.size());
    while (!below.empty() && below.back() == '/') below.pop_back();
    for (;;) {
      const int cpus = QuotaIn(read, h, h.mount + below);
      if (cpus > 0) limit = limit > 0 ? std::min(limit, cpus) : cpus;
      const std::size_t up = below.rfind('/');
      if (up == std::string::npos) break;
      below.erase(up);
    }
  }
  return limit;
}

int CgroupCpuLimit() {
  return CgroupCpuLimit([](const std::string &path, std::string &text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // These files are short; anything past this is not one of them.
    constexpr std::size_t kMaxBytes = 1 << 20;
    text.clear();
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      text.append(buffer, static_cast<std::size_t>(in.gcount()));
      if (text.size() > kMaxBytes) return false;
    }
    return true;
  });
}
