#include "support/stress_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "support/runner.h"

std::vector<int> TabShown(const std::string& fixture_font, int tabwidth) {
  RunResult r = RunTessarynIn(
      {"-c", fixture_font, "-t", std::to_string(tabwidth)}, "\t\n");
  if (r.status != 0) return {-1};
  DocExpect expect;
  expect.prologue = ReadFile(BuildDir() + "/tessaryn.pro");
  DocCheck check = CheckDocument(r.out, expect);
  if (!check.error.empty()) return {-1};
  return check.shown;
}

std::vector<int> RunJobs(const std::vector<Job>& jobs, int parallel) {
  std::vector<int> status(jobs.size(), -1);
  std::map<pid_t, size_t> running;
  size_t next = 0;
  while (next < jobs.size() || !running.empty()) {
    while (next < jobs.size() && static_cast<int>(running.size()) < parallel) {
      const Job& job = jobs[next];
      std::vector<char*> argv;
      for (const auto& a : job.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      pid_t pid = fork();
      if (pid == 0) {
        int in = open(job.in.empty() ? "/dev/null" : job.in.c_str(), O_RDONLY);
        int out = open(job.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(job.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        unsetenv("TESSARYN");
        unsetenv("_POSIX_OPTION_ORDER");
        for (const auto& kv : job.env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
        if (!job.cwd.empty() && chdir(job.cwd.c_str()) != 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
      }
      if (pid < 0) {
        next++;
        continue;
      }
      running[pid] = next++;
    }
    if (running.empty()) break;
    int st = 0;
    pid_t pid = waitpid(-1, &st, 0);
    if (pid < 0) break;
    auto it = running.find(pid);
    if (it == running.end()) continue;
    status[it->second] = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    running.erase(it);
  }
  return status;
}

int Parallelism() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return static_cast<int>(std::max(1L, std::min(n, 8L)));
}

Job ConverterJob(const std::vector<std::string>& args, const std::string& in_path,
                 const std::string& out_path, const std::string& err_path,
                 const std::string& tmpdir) {
  Job job;
  job.args.push_back(TessarynBin());
  job.args.insert(job.args.end(), args.begin(), args.end());
  job.in = in_path;
  job.out = out_path;
  job.err = err_path;
  job.cwd = BuildDir();
  job.env.emplace_back("TMPDIR", tmpdir);
  return job;
}

Job GhostscriptJob(const std::string& ps_path, const std::string& out_path,
                   const std::string& err_path) {
  Job job;
  job.args = {GhostscriptBin(), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
              "-sPAPERSIZE=letter", "-sDEVICE=bbox", ps_path, "-c",
              "(TESSARYN-STACK ) print count == flush"};
  job.out = out_path;
  job.err = err_path;
  return job;
}

GsResult ReadGhostscript(int status, const std::string& out_path,
                         const std::string& err_path) {
  GsResult r;
  r.status = status;
  std::string out = ReadFile(out_path), err = ReadFile(err_path);
  for (size_t at = err.find("%%BoundingBox:"); at != std::string::npos;
       at = err.find("%%BoundingBox:", at + 1)) {
    if (at == 0 || err[at - 1] == '\n') r.pages++;
  }
  r.error = out.find("Error: ") != std::string::npos ||
            err.find("Error: ") != std::string::npos;
  size_t mark = out.find("TESSARYN-STACK ");
  if (mark != std::string::npos) r.stack = atoi(out.c_str() + mark + 15);
  std::string rest;
  size_t begin = 0;
  while (begin < err.size() && rest.size() < 4000) {
    size_t end = err.find('\n', begin);
    if (end == std::string::npos) end = err.size();
    if (err.compare(begin, 2, "%%") != 0) rest += err.substr(begin, end - begin + 1);
    begin = end + 1;
  }
  r.log = out.substr(0, 4000) + rest;
  return r;
}

void ConvertAll(std::vector<Conversion>* all, const std::string& work_dir,
                const std::string& tmp_dir, bool draw) {
  const std::string prologue = ReadFile(BuildDir() + "/tessaryn.pro");
  std::vector<Job> jobs;
  for (size_t i = 0; i < all->size(); i++) {
    Conversion& c = (*all)[i];
    c.expect.prologue = prologue;
    std::string base = work_dir + "/" + std::to_string(i);
    WriteFile(base + ".txt", c.text);
    jobs.push_back(ConverterJob(c.args, base + ".txt", base + ".ps",
                                base + ".err", tmp_dir));
  }
  std::vector<int> status = RunJobs(jobs, Parallelism());
  std::vector<Job> gs_jobs;
  std::vector<size_t> drawn;
  for (size_t i = 0; i < all->size(); i++) {
    Conversion& c = (*all)[i];
    std::string base = work_dir + "/" + std::to_string(i);
    c.status = status[i];
    c.doc = ReadFile(base + ".ps");
    c.err = ReadFile(base + ".err");
    unlink((base + ".txt").c_str());
    if (draw && c.status == 0) {
      gs_jobs.push_back(GhostscriptJob(base + ".ps", base + ".gsout", base + ".gserr"));
      drawn.push_back(i);
    }
  }
  status = RunJobs(gs_jobs, Parallelism());
  for (size_t j = 0; j < drawn.size(); j++) {
    std::string base = work_dir + "/" + std::to_string(drawn[j]);
    (*all)[drawn[j]].gs =
        ReadGhostscript(status[j], base + ".gsout", base + ".gserr");
  }
}

namespace {

// Where two shown sequences first differ, for the failure message.
std::string FirstDifference(const std::vector<int>& got,
                            const std::vector<int>& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) i++;
  auto at = [](const std::vector<int>& v, size_t i) {
    if (i >= v.size()) return std::string("(end)");
    char buf[16];
    snprintf(buf, sizeof buf, "%#x", static_cast<unsigned>(v[i]));
    return std::string(buf);
  };
  return "shown " + std::to_string(got.size()) + " characters, expected " +
         std::to_string(want.size()) + "; first difference at " +
         std::to_string(i) + ": " + at(got, i) + " instead of " + at(want, i);
}

}  // namespace

DocCheck ExpectSoundConversion(const Conversion& c,
                               const std::vector<int>& shown, bool drawn) {
  SCOPED_TRACE(c.name);
  DocCheck check;
  EXPECT_EQ(c.status, 0) << c.err.substr(0, 2000);
  if (c.status != 0) return check;
  check = CheckDocument(c.doc, c.expect);
  EXPECT_EQ(check.error, "");
  EXPECT_EQ(check.trailer_pages, check.pages);
  EXPECT_TRUE(check.shown == shown) << FirstDifference(check.shown, shown);
  const std::string total =
      "=> Total " + std::to_string(check.pages) + " Pages.\n";
  EXPECT_GE(c.err.size(), total.size());
  EXPECT_EQ(c.err.substr(c.err.size() - std::min(c.err.size(), total.size())),
            total);
  if (drawn) {
    EXPECT_EQ(c.gs.status, 0) << c.gs.log;
    EXPECT_FALSE(c.gs.error) << c.gs.log;
    EXPECT_EQ(c.gs.stack, 0) << c.gs.log;
    EXPECT_EQ(c.gs.pages, check.trailer_pages) << c.gs.log;
  }
  return check;
}
