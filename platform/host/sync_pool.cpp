#include "platform/host/sync_pool.h"

#include <pthread.h>
#include <unistd.h>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>

#include "platform/host/host_sync.h"

namespace {

// Enough for the flushes of a step's files to overlap; more only wait for the same flush.
constexpr int MostThreads = 4;

struct Job {
  int fd = -1;  // -1: a directory
  std::string temp, target;
  bool done = false;
  int err = 0;
  bool atRename = false;
};

// A thread lives while there is a job to take: it ends when it finds none, so that none is
// left to wake at a step's end or at the program's.
struct Pool {
  std::mutex lock;
  std::condition_variable workDone;
  std::vector<Job> jobs;  // since the last wait, oldest first
  std::size_t nextJob = 0;
  std::vector<pthread_t> started;  // joined at the wait
  int running = 0;
};
// Never destroyed: a program that ends with jobs still out does not wait on its own threads.
Pool& P = *new Pool;

void Run(Job& job) {
  if (job.fd < 0) {
    job.err = HostSyncDirectory(job.target) ? 0 : errno;
    return;
  }
  job.err = HostSyncFile(job.fd) ? 0 : errno;
  if (close(job.fd) != 0 && errno != EINTR && job.err == 0) job.err = errno;
  if (job.temp.empty()) return;
  if (job.err == 0 && rename(job.temp.c_str(), job.target.c_str()) != 0) {
    job.err = errno;
    job.atRename = true;
  }
  if (job.err != 0) unlink(job.temp.c_str());
}

// Takes the oldest job nobody has taken and does it: false when there is none.
bool TakeOne(std::unique_lock<std::mutex>& held) {
  if (P.nextJob == P.jobs.size()) return false;
  std::size_t at = P.nextJob++;
  Job job = P.jobs[at];  // a copy: the list may grow meanwhile
  held.unlock();
  Run(job);
  held.lock();
  P.jobs[at].err = job.err;
  P.jobs[at].atRename = job.atRename;
  P.jobs[at].done = true;
  P.workDone.notify_all();
  return true;
}

void* Work(void*) {
  std::unique_lock<std::mutex> held(P.lock);
  while (TakeOne(held)) {
  }
  --P.running;
  return nullptr;
}

// A thread more while fewer than the most run, to take the job just handed over. The threads
// take no signals: the program's handlers run on its own thread, as they always did.
void MoreHands() {
  if (P.running == MostThreads) return;
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_t thread;
  bool started = pthread_create(&thread, nullptr, Work, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!started) return;  // the wait does the job itself
  P.started.push_back(thread);
  ++P.running;
}

void HandOver(const Job& job) {
  std::unique_lock<std::mutex> held(P.lock);
  P.jobs.push_back(job);
  MoreHands();
}

}  // namespace

void SyncPoolFile(int fd, const std::string& temp, const std::string& target) {
  Job job;
  job.fd = fd;
  job.temp = temp;
  job.target = target;
  HandOver(job);
}

void SyncPoolDirectory(const std::string& dir) {
  Job job;
  job.target = dir;
  HandOver(job);
}

bool SyncPoolHolds(const std::string& target) {
  std::lock_guard<std::mutex> held(P.lock);
  for (const Job& job : P.jobs) {
    if (job.fd >= 0 && job.target == target) return true;
  }
  return false;
}

bool SyncPoolBusy() {
  std::lock_guard<std::mutex> held(P.lock);
  return !P.jobs.empty();
}

std::vector<SyncPoolResult> SyncPoolWait() {
  std::unique_lock<std::mutex> held(P.lock);
  // The jobs no thread has taken yet are done here: a busy machine may be slow to run them.
  while (TakeOne(held)) {
  }
  P.workDone.wait(held, [] {
    for (const Job& job : P.jobs) {
      if (!job.done) return false;
    }
    return true;
  });
  std::vector<SyncPoolResult> results;
  for (const Job& job : P.jobs) results.push_back({job.temp, job.target, job.err, job.atRename});
  P.jobs.clear();
  P.nextJob = 0;
  std::vector<pthread_t> threads;
  threads.swap(P.started);
  held.unlock();
  // Each has found no job left, or is about to: it ends by itself.
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  return results;
}

namespace {

constexpr int MaxNoted = 16;
std::string Noted[MaxNoted];
int NotedCount = 0;

}  // namespace

void HostNoteDirectory(const std::string& given) {
  const std::string dir = given.empty() ? "/" : given;  // the part before the slash of "/NAME"
  for (int i = 0; i < NotedCount; ++i) {
    if (Noted[i] == dir) return;
  }
  if (NotedCount == MaxNoted) {
    (void)HostSyncDirectory(dir);
    return;
  }
  Noted[NotedCount++] = dir;
}

bool HostSyncDirectories() {
  bool ok = true;
  int saved = 0;
  if (NotedCount == 1) {
    ok = HostSyncDirectory(Noted[0]);
    saved = errno;
  } else if (NotedCount > 1) {
    // Together, so that they wait for the same flushes.
    for (int i = 0; i < NotedCount; ++i) SyncPoolDirectory(Noted[i]);
    for (const SyncPoolResult& r : SyncPoolWait()) {
      if (r.err != 0 && ok) {
        ok = false;
        saved = r.err;
      }
    }
  }
  for (int i = 0; i < NotedCount; ++i) Noted[i].clear();
  NotedCount = 0;
  if (!ok) errno = saved;
  return ok;
}
