// What pkzip leaves behind when it is ended early: nothing. Every temporary beside the archive
// is named .kx<PID>.<tag>.tmp and noted, libzip's own included: the archive is updated under
// such a name (a second name of the old archive, or a copy), so libzip's temporary is that name
// and six characters more, and SIGTERM, SIGHUP or SIGINT while libzip writes cancel the write,
// which removes it.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "platform/host/ending_signals.h"
#include "platform/host/host_copy.h"
#include "platform/host/host_sync.h"
#include "platform/host/temporaries.h"
#include "tools/pkzip/pkzip.h"

namespace {

volatile std::sig_atomic_t InClose = 0;
volatile std::sig_atomic_t Pending = 0;

void OnEnding(int sig) {
  if (InClose) {
    Pending = sig;  // libzip sees it at its next check and removes what it wrote
    return;
  }
  EndBySignal(sig);
}

// libzip's temporary (the work name and six characters more), noted and locked once libzip
// has made it, so that another process's sweep leaves it alone while it is written.
std::string LibzipTemporary;
std::string WorkName;

// The archive is synced before it is put in place. Its pages are sent to the disk while libzip
// is still writing it (every WriteBackEvery of libzip's 8 KiB copies, as often as the archive's
// buffer is handed on), so that sync waits for the last of them instead of the whole archive.
// They are sent from a thread of its own: the host may keep the caller waiting while it queues
// them, and the deflating would wait too.
constexpr unsigned WriteBackEvery = 32;
unsigned CopiesSinceWriteBack = 0;
std::mutex WriteBackMu;
std::condition_variable WriteBackWake;
int WriteBackFd = -1;
bool WriteBackWanted = false;
bool WriteBackStop = false;
std::thread* WriteBackThread = nullptr;  // never destroyed: an exit while it runs is no fault

void WriteBackLoop() {
  std::unique_lock<std::mutex> lock(WriteBackMu);
  for (;;) {
    WriteBackWake.wait(lock, [] { return WriteBackWanted || WriteBackStop; });
    if (WriteBackStop) return;
    WriteBackWanted = false;
    int fd = WriteBackFd;
    lock.unlock();
    (void)sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: the sync decides
    lock.lock();
  }
}

void StartWriteBack(const std::string& path) {
  WriteBackFd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (WriteBackFd < 0) return;
  CopiesSinceWriteBack = 0;
  WriteBackWanted = WriteBackStop = false;
  // It takes no signals: those are the main thread's, which removes temporaries.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    WriteBackThread = new std::thread(WriteBackLoop);
  } catch (const std::exception&) {
    // No early write-back: the sync sends it all.
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void AskWriteBack() {
  if (WriteBackThread == nullptr || ++CopiesSinceWriteBack < WriteBackEvery) return;
  CopiesSinceWriteBack = 0;
  {
    std::lock_guard<std::mutex> lock(WriteBackMu);
    WriteBackWanted = true;
  }
  WriteBackWake.notify_one();
}

void StopWriteBack() {
  if (WriteBackThread != nullptr) {
    {
      std::lock_guard<std::mutex> lock(WriteBackMu);
      WriteBackStop = true;
    }
    WriteBackWake.notify_one();
    WriteBackThread->join();
    delete WriteBackThread;
    WriteBackThread = nullptr;
  }
  if (WriteBackFd >= 0) close(WriteBackFd);
  WriteBackFd = -1;
}

void NoteLibzipTemporary() {
  if (!LibzipTemporary.empty() || WorkName.empty()) return;
  std::size_t slash = WorkName.rfind('/');
  std::string dir = slash == std::string::npos ? "." : WorkName.substr(0, slash);
  std::string base = WorkName.substr(slash + 1);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() == base.size() + 7 && name.compare(0, base.size() + 1, base + ".") == 0) {
      LibzipTemporary = dir + "/" + name;
      break;
    }
  }
  closedir(d);
  if (LibzipTemporary.empty()) return;
  RegisterTemporary(LibzipTemporary);
  StartWriteBack(LibzipTemporary);
}

void ForgetLibzipTemporary() {
  if (!LibzipTemporary.empty()) ForgetTemporary(LibzipTemporary);
  StopWriteBack();
  LibzipTemporary.clear();
  WorkName.clear();
}

int CancelWhenEnding(zip_t*, void*) {
  NoteLibzipTemporary();
  AskWriteBack();
  return Pending != 0 ? 1 : 0;
}

bool CopyWhole(const std::string& from, const std::string& to, std::string& error) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (in < 0 || fstat(in, &st) != 0) {
    error = std::strerror(errno);
    if (in >= 0) close(in);
    return false;
  }
  int out = CreateTemporary(to, st.st_mode & 07777);
  if (out < 0) {
    error = std::string("cannot create a temporary file: ") + std::strerror(errno);
    close(in);
    return false;
  }
  bool ok = HostCopyRest(in, out);
  if (!ok) error = std::string("cannot copy the archive: ") + std::strerror(errno ? errno : ENOSPC);
  close(in);
  if (close(out) != 0 && ok) {
    ok = false;
    error = std::string("cannot copy the archive: ") + std::strerror(errno);
  }
  return ok;
}

}  // namespace

void PkzipGuardSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnEnding;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&sa.sa_mask, sig);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
}

std::string PkzipTemporaryName(const std::string& besideHostPath, const char* tag) {
  std::size_t slash = besideHostPath.rfind('/');
  std::string dir = slash == std::string::npos ? "." : besideHostPath.substr(0, slash);
  // Every temporary is made beside the archive: what writers that died there left behind (a
  // second name of the archive, libzip's file, a comment's copy) goes before the first.
  SweepTemporaries(dir.empty() ? "/" : dir);
  return TemporaryPath(dir, tag);
}

bool PkzipMakeTemporary(const std::string& name, mode_t mode, int& fd, std::string& error) {
  fd = CreateTemporary(name, mode);
  if (fd < 0) {
    error = std::string("cannot create a temporary file: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void PkzipDropTemporary(const std::string& name) {
  EndingSignalsHeld held;
  unlink(name.c_str());
  ForgetTemporary(name);
  if (name == WorkName) ForgetLibzipTemporary();
}

bool PkzipPutInPlace(const std::string& temporary, const std::string& target, std::string& error) {
  EndingSignalsHeld held;
  // The archive is on the disk before its name points at it, and the name after.
  int fd = open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  bool synced = fd >= 0 && HostSyncFile(fd);
  int saved = errno;
  if (fd >= 0) close(fd);
  if (!synced || rename(temporary.c_str(), target.c_str()) != 0) {
    error = std::string("cannot write the archive: ") + std::strerror(synced ? errno : saved);
    unlink(temporary.c_str());
    ForgetTemporary(temporary);
    return false;
  }
  ForgetTemporary(temporary);
  std::size_t slash = target.rfind('/');
  if (!HostSyncDirectory(slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash))) {
    error = std::string("cannot write the archive: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool PkzipOpenWork(const std::string& archive, bool existed, std::string& work, std::string& error) {
  work = PkzipTemporaryName(archive, "zip");
  EndingSignalsHeld held;
  if (!existed) return true;  // libzip makes it at the end
  // A second name costs nothing; where the host has no hard links, a copy does the same.
  if (link(archive.c_str(), work.c_str()) == 0) {
    RegisterTemporary(work);
    return true;
  }
  if (errno == EEXIST) {
    error = std::string("cannot create a temporary file: ") + std::strerror(errno);
    return false;
  }
  return CopyWhole(archive, work, error);
}

bool PkzipFinishWork(const std::string& work, const std::string& archive, std::string& error) {
  struct stat w {
  }, a{};
  bool ok = true;
  if (lstat(work.c_str(), &w) != 0) {
    if (errno == ENOENT) {
      ForgetTemporary(work);  // nothing was written
    } else {
      // Not to be looked at: whatever it holds is no archive to put in place.
      error = std::string("cannot write the archive: ") + std::strerror(errno);
      PkzipDropTemporary(work);
      ok = false;
    }
  } else if (lstat(archive.c_str(), &a) == 0 && a.st_dev == w.st_dev && a.st_ino == w.st_ino) {
    PkzipDropTemporary(work);  // still the old archive's second name: libzip wrote nothing
  } else {
    ok = PkzipPutInPlace(work, archive, error);
  }
  // libzip's temporary became the work file: its lock goes once that is in place.
  ForgetLibzipTemporary();
  return ok;
}

bool PkzipWritingArchive() { return InClose != 0; }

int PkzipClose(zip_t* za, const std::string& work) {
  WorkName = work;
  zip_register_cancel_callback_with_state(za, CancelWhenEnding, nullptr, nullptr);
  InClose = 1;
  int rc = zip_close(za);
  InClose = 0;
  if (Pending != 0) {
    if (rc != 0) zip_discard(za);
    EndBySignal(Pending);
  }
  return rc;
}
