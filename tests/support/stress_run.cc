/*
 * Starts converter and Ghostscript processes with their streams on files, then turns what they
 * wrote into results that tests can check. ConvertAll builds one job per text, lets RunJobs fork
 * and reap them, loads the output files, and repeats this with Ghostscript for the documents that
 * converted. ExpectSoundConversion works on a Conversion that has been through ConvertAll, since
 * it needs the status, the output and the prologue filled in there.
 */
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
  Document doc;
  std::string err;
  if (!ReadDocument(r.out, expect, &doc, &err)) return {-1};
  return ShownText(doc);
}

std::vector<int> RunJobs(const std::vector<Job>& jobs, int parallel) {
  // Results are stored by position in jobs, whatever order the children end in. A job that could
  // not be forked keeps -1.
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
        // The files are opened before chdir, so relative stream paths resolve against the parent's
        // directory, while a relative args[0] would resolve against job.cwd.
        int in = open(job.in.empty() ? "/dev/null" : job.in.c_str(), O_RDONLY);
        int out = open(job.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(job.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The child leaves through _exit so that it neither flushes stdio buffers copied from the
        // parent nor runs its exit handlers. Status 126 means the setup failed, 127 that execv
        // did.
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
    // Reached with nothing running when the last forks failed or parallel is below 1; waiting
    // would then have no child to wait for.
    if (running.empty()) break;
    int st = 0;
    pid_t pid = waitpid(-1, &st, 0);
    if (pid < 0) break;
    auto it = running.find(pid);
    if (it == running.end()) continue;
    // A child killed by signal 11 is recorded as 139.
    status[it->second] = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    running.erase(it);
  }
  return status;
}

int Parallelism() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // The lower bound also covers sysconf returning -1, which gives 1; 16 cores give 8.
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
  job.args = GhostscriptArgs(ps_path, 0);
  job.out = out_path;
  job.err = err_path;
  return job;
}

void ConvertAll(std::vector<Conversion>* all, const std::string& work_dir,
                const std::string& tmp_dir, bool draw) {
  const std::string prologue = ReadFile(BuildDir() + "/tessaryn.pro");
  std::vector<Job> jobs;
  for (size_t i = 0; i < all->size(); i++) {
    Conversion& c = (*all)[i];
    c.expect.prologue = prologue;
    // The index in all names the work files, so both passes find them again and cases with equal
    // names don't collide.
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
  // From here status is indexed by position in gs_jobs, and drawn maps that back to all: if only
  // conversions 0 and 2 succeeded, status[1] belongs to conversion 2.
  status = RunJobs(gs_jobs, Parallelism());
  for (size_t j = 0; j < drawn.size(); j++) {
    std::string base = work_dir + "/" + std::to_string(drawn[j]);
    (*all)[drawn[j]].gs = ReadGhostscript(status[j], ReadFile(base + ".gsout"),
                                          ReadFile(base + ".gserr"));
  }
}

Document ExpectSoundConversion(const Conversion& c,
                               const std::vector<int>& shown, bool drawn) {
  SCOPED_TRACE(c.name);
  Document doc;
  EXPECT_EQ(c.status, 0) << c.err.substr(0, 2000);
  if (c.status != 0) return doc;
  std::string err;
  EXPECT_TRUE(ReadDocument(c.doc, c.expect, &doc, &err)) << err;
  EXPECT_EQ(doc.trailer_pages, static_cast<int>(doc.pages.size()));
  EXPECT_EQ(CompareShown(ShownText(doc), shown), "");
  const std::string total =
      "=> Total " + std::to_string(doc.pages.size()) + " Pages.\n";
  EXPECT_GE(c.err.size(), total.size());
  // The total must be the last thing on standard error. The min keeps the unsigned subtraction
  // from wrapping when err is shorter than total, in which case all of err is compared.
  EXPECT_EQ(c.err.substr(c.err.size() - std::min(c.err.size(), total.size())),
            total);
  if (drawn) {
    EXPECT_EQ(c.gs.status, 0) << c.gs.log;
    EXPECT_FALSE(c.gs.error) << c.gs.log;
    EXPECT_EQ(c.gs.stack, 0) << c.gs.log;
    EXPECT_EQ(c.gs.boxes, doc.trailer_pages) << c.gs.log;
  }
  return doc;
}
