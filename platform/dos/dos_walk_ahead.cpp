// The read-ahead of a walk's searches. The walk lists a directory, then each of its
// subdirectories in turn, depth first; workers list the directories it will reach next, the
// earliest first, each opened relative to its parent's open descriptor. A listing is made in
// full as the search would make it, failures included, and handed over only when the walk
// asks for it: what the walk sees is what its own searches would show, one directory after
// another. The work is bounded: so many listings ahead of the walk, so many bytes, so many
// descriptors held open.
#include "platform/dos/dos_walk_ahead.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace {

constexpr std::size_t ListingBytes = 16384;  // one getdents64 call
constexpr int WindowDirs = 256;              // listings made ahead of the walk
constexpr std::size_t WindowBytes = std::size_t{64} << 20;
constexpr int HeldFdsMax = 256;  // descriptors the read-ahead holds at most (a quarter of the limit)
constexpr std::size_t PassingBatch = 64;
constexpr auto SlowListing = std::chrono::milliseconds(1);
constexpr int TakesPerLook = 64, SlowWaitsToGrow = 16;  // of so many takes, so many slow waits
constexpr int BatchDirs = 8;                            // directories a worker takes at once, at most

struct StorageReads {
  long blocks = 0, faults = 0;
};

struct Ahead {
  std::mutex lock;
  std::condition_variable work;   // idle workers wait here
  std::condition_variable ready;  // the walk waits here for the listing it asked for
  std::vector<std::thread> threads;
  std::vector<std::unique_ptr<char[]>> buffers;  // one listing buffer per worker
  bool stop = false;
  bool active = false;  // the walk's searches are served (the walk's thread alone writes it)
  int drive = -1;
  std::list<AheadWork> items;
  std::vector<AheadDir*> path;  // the walk's directories, the root first
  AheadDir* all = nullptr;
  std::atomic<AheadDir*> awaited{nullptr};
  std::atomic<int> ahead{0};  // listings made or being made ahead of the walk
  std::atomic<std::size_t> aheadBytes{0};
  int heldFds = 0;  // kept open for their subdirectories
  int listing = 0;  // taken by workers, not yet listed (each opens one)
  int fdBudget = HeldFdsMax;
  int idle = 0;
  std::atomic<bool> held{false};   // a worker stopped at a bound
  std::vector<AheadDir*> passing;  // directories the walk went past, to be given back
  AheadDir* spareDirs = nullptr;
  std::list<AheadWork> spareItems;
  std::vector<int> mainClosing;
  AheadDir* near = nullptr;      // the directory whose subdirectories the walk waited for
  int takes = 0, slowWaits = 0;  // the walk's, since it last looked whether to add workers
  bool cold = false;             // the host reads from storage: as many workers as may help, one listing each
  StorageReads reads;            // the program's, when the walk last looked
  // The walk's own, for the listings it makes itself.
  std::unique_ptr<char[]> buffer;
  WalkMounts mounts;
  std::vector<int> closing;
};

// Made once and never destroyed: the program may end (a fatal error) while workers still run.
Ahead* A = nullptr;
bool Wanted = false;
int Threads = -1;         // -1: as many as suit the host
bool AlwaysCold = false;  // DosWalkAheadSetCold
AheadDir Gone;            // what a listing given back leaves in its parent's entry

// Workers to start with, and as many as the walk may add while it waits for listings (the
// host's reads, not the work of the workers, are then what holds it up). More workers than
// that on a warm cache fight over the lock more than they help.
int StartThreads() {
  unsigned n = std::thread::hardware_concurrency();
  return Threads >= 0 ? Threads : static_cast<int>(std::clamp(n, 1u, 4u));
}

int MostThreads() {
  unsigned n = std::thread::hardware_concurrency();
  return Threads >= 0 ? Threads : static_cast<int>(std::clamp(n, 1u, 16u));
}

void Link(AheadDir* d) {
  d->nextAll = A->all;
  if (A->all) A->all->prevAll = d;
  A->all = d;
}

void Unlink(AheadDir* d) {
  if (d->prevAll) d->prevAll->nextAll = d->nextAll;
  if (d->nextAll) d->nextAll->prevAll = d->prevAll;
  if (A->all == d) A->all = d->nextAll;
}

// Records and work items are kept for reuse rather than given back to the heap: the workers
// make them and the walk is done with them, and the heap's locks would be fought over.
AheadDir* NewDir() {
  if (!A->spareDirs) return new AheadDir;
  AheadDir* d = A->spareDirs;
  A->spareDirs = d->nextAll;
  std::vector<WalkEntry> entries = std::move(d->entries);
  d->~AheadDir();
  new (d) AheadDir;
  entries.clear();
  d->entries = std::move(entries);
  return d;
}

void SpareDir(AheadDir* d) {
  d->nextAll = A->spareDirs;
  A->spareDirs = d;
}

std::list<AheadWork>::iterator AddWork(std::list<AheadWork>::iterator at, const AheadWork& w) {
  if (A->spareItems.empty()) return A->items.insert(at, w);
  A->items.splice(at, A->spareItems, A->spareItems.begin());
  auto it = std::prev(at);
  *it = w;
  return it;
}

std::list<AheadWork>::iterator DropWork(std::list<AheadWork>::iterator it) {
  auto next = std::next(it);
  A->spareItems.splice(A->spareItems.begin(), A->items, it);
  return next;
}

void TakeClosing(std::vector<int>& into) {
  into.insert(into.end(), A->closing.begin(), A->closing.end());
  A->closing.clear();
}

const char* NameOf(const AheadDir* d) { return d->parent->entries[d->index].name; }

// A subdirectory the walk goes into: the directory bit alone, and a path DOS can list.
bool WalkChild(const AheadDir* p, std::uint32_t i) {
  const WalkEntry& e = p->entries[i];
  int length = (p->depth == 0 ? 0 : p->dosLength) + 1 + static_cast<int>(std::strlen(e.name));
  return e.attr == DosAttrDirectory && length <= static_cast<int>(DosMaxPath);
}

bool AnyWalkChild(const AheadDir* d) {
  for (std::uint32_t i = 0; i < d->entries.size(); ++i) {
    if (WalkChild(d, i)) return true;
  }
  return false;
}

// A directory already on the path down to it, reached again through a host link: listed, not
// gone into (the walk's own rule).
bool OnItsPath(const AheadDir* d) {
  for (const AheadDir* a = d->parent; a; a = a->parent) {
    if (a->known && a->dev == d->dev && a->ino == d->ino) return true;
  }
  return false;
}

void Identify(int fd, AheadDir* d) {
  struct statx st {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &st) != 0 ||
      (st.stx_mask & (STATX_INO | STATX_MNT_ID)) != (STATX_INO | STATX_MNT_ID))
    return;
  d->known = true;
  d->dev = makedev(st.stx_dev_major, st.stx_dev_minor);
  d->ino = st.stx_ino;
  d->mount = st.stx_mnt_id;
}

// The listing of a directory just opened; its descriptor is kept while the walk has
// subdirectories of it to go into.
void ListOpened(AheadDir* d, int fd, char* buffer, WalkMounts& mounts) {
  if (d->known) WalkNoteMount(fd, d->mount, mounts);
  WalkListAll(fd, d->depth == 0, buffer, ListingBytes, mounts, d->entries, d->listed, d->endErrno);
  if (!(d->known && OnItsPath(d)) && AnyWalkChild(d)) {
    d->fd = fd;
  } else {
    close(fd);
  }
}

int OpenAt(int dirFd, const char* name) {
  int fd;
  do {
    fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Lists a subdirectory through its parent's descriptor, which stays open meanwhile. The entry
// opened is the one a DOS lookup of its name finds, as a search by its path would open.
void ListOne(AheadDir* d, char* buffer, WalkMounts& mounts) {
  const AheadDir* p = d->parent;
  const WalkEntry& e = p->entries[d->index];
  char host[256];
  const char* name = e.name;
  // A name spelt otherwise on the host is looked up first; one spelt so is opened at once,
  // and looked up only when that fails, as a search by its path does before it gives up.
  int fd = e.exact ? OpenAt(p->fd, name) : -1;
  if (fd < 0) {
    bool isDirectory = false;
    int lk = WalkLookupIn(p->fd, e.name, host, sizeof host, isDirectory);
    if (lk == DosErrTooManyOpen) {
      d->again = true;
      return;
    }
    if (lk != 0 && lk != DosErrFileNotFound) {
      d->openError = lk;
      return;
    }
    if (lk != 0 || !isDirectory) {
      d->openError = DosErrPathNotFound;
      return;
    }
    name = host;
    fd = OpenAt(p->fd, name);
  }
  if (fd < 0) {
    int err = errno;
    if (err == EMFILE || err == ENFILE) {
      d->again = true;  // perhaps the read-ahead's own descriptors: tried again at its turn
    } else {
      d->openError = err == ENOENT || err == ENOTDIR ? DosErrPathNotFound : DosErrorFromErrno(err, {});
    }
    return;
  }
  if (e.exact && e.known) {
    d->known = true;
    d->dev = e.dev;
    d->ino = e.ino;
    d->mount = e.mount;
  } else {
    Identify(fd, d);
  }
  ListOpened(d, fd, buffer, mounts);
}

// Under the lock. The descriptors to close are gathered, to be closed once it is let go.
void MaybeGiveBack(AheadDir* d) {
  while (d && d->passed && d->done && !d->inSlot.load(std::memory_order_acquire) && d->openers == 0 &&
         d->liveChildren == 0 && d->fd < 0) {
    AheadDir* parent = d->parent;
    if (A->near == d) A->near = nullptr;
    Unlink(d);
    if (parent) {
      std::atomic_ref<AheadDir*>(parent->entries[d->index].dir).store(&Gone, std::memory_order_relaxed);
      --parent->liveChildren;
    }
    SpareDir(d);
    d = parent;
  }
}

void DropOpener(AheadDir* d) {
  if (--d->openers > 0 || d->fd < 0) return;
  A->closing.push_back(d->fd);
  d->fd = -1;
  --A->heldFds;
  MaybeGiveBack(d);
}

// Under the lock, or by the walk for a directory it goes into.
AheadDir* Child(AheadDir* p, std::uint32_t i) {
  return std::atomic_ref<AheadDir*>(p->entries[i].dir).load(std::memory_order_acquire);
}

AheadDir* NewChild(AheadDir* p, std::uint32_t i) {
  AheadDir* d = NewDir();
  d->parent = p;
  d->index = i;
  d->depth = p->depth + 1;
  d->dosLength = (p->depth == 0 ? 0 : p->dosLength) + 1 + static_cast<int>(std::strlen(p->entries[i].name));
  std::atomic_ref<AheadDir*>(p->entries[i].dir).store(d, std::memory_order_release);
  ++p->liveChildren;
  ++p->openers;
  Link(d);
  return d;
}

// Under the lock: the earliest directory in the walk's order that nobody lists yet; `more`
// when the run it came from holds more.
AheadDir* Pick(std::vector<int>& closing, bool& more, std::uint32_t& left) {
  more = false;
  int ahead = A->ahead.load(std::memory_order_relaxed);
  if (ahead >= 2 * WindowDirs || A->aheadBytes.load(std::memory_order_relaxed) >= WindowBytes ||
      A->heldFds + A->listing >= A->fdBudget || (ahead >= WindowDirs && !(A->near && A->near->hasRun))) {
    A->held = true;
    return nullptr;
  }
  // A full window may hold listings made out of the walk's order (a directory read slowly,
  // those after it at once): the subdirectories the walk waits for are still made.
  bool nearOnly = ahead >= WindowDirs;
  for (auto it = A->items.begin(); it != A->items.end();) {
    if (!it->run || (nearOnly && it->dir != A->near)) {
      ++it;
      continue;
    }
    AheadDir* p = it->dir;
    while (it->from < it->to && !(WalkChild(p, it->from) && !Child(p, it->from))) ++it->from;
    if (it->from == it->to) {
      p->hasRun = false;
      it = DropWork(it);
      DropOpener(p);
      continue;
    }
    AheadDir* d = NewChild(p, it->from++);
    d->counted = true;
    ++A->listing;
    A->ahead.fetch_add(1, std::memory_order_relaxed);
    d->place = AddWork(it, AheadWork{d, 0, 0, false});
    left = it->to - it->from;
    if (it->from == it->to) {
      p->hasRun = false;
      DropWork(it);
      DropOpener(p);
    } else {
      more = true;
    }
    TakeClosing(closing);
    return d;
  }
  if (nearOnly) A->held = true;
  TakeClosing(closing);
  return nullptr;
}

// Under the lock: a listing made. Its subdirectories take its place in the work (or the front
// of it, for one the walk made itself: the walk is there).
void Finish(AheadDir* d, bool front) {
  if (!front) --A->listing;
  if (d->counted && !d->taken) {
    std::size_t b = sizeof(AheadDir) + d->entries.capacity() * sizeof(WalkEntry);
    d->bytes += b;
    A->aheadBytes.fetch_add(b, std::memory_order_relaxed);
  }
  if (d->parent && !d->again) DropOpener(d->parent);
  bool run = d->fd >= 0;
  AheadWork w{d, 0, static_cast<std::uint32_t>(d->entries.size()), true};
  if (run) {
    ++A->heldFds;
    ++d->openers;
    d->hasRun = true;
  }
  if (front) {
    if (run) d->place = AddWork(A->items.begin(), w);
  } else if (run) {
    *d->place = w;
  } else {
    DropWork(d->place);
  }
  d->done.store(true, std::memory_order_release);
  if (A->awaited == d) A->ready.notify_one();
  if (run && A->idle > 0) A->work.notify_one();
}

// The program's reads from storage so far (all its threads): listings that add to them were
// not in the host's caches. Unless its own code was read meanwhile (a page of it first run
// after the caches were dropped), which says nothing of the tree.
bool ReadFromStorage(StorageReads& since) {
  rusage u{};
  if (getrusage(RUSAGE_SELF, &u) != 0) return false;
  bool read = u.ru_inblock > since.blocks && u.ru_majflt == since.faults;
  since.blocks = u.ru_inblock;
  since.faults = u.ru_majflt;
  return read;
}

void CloseAll(std::vector<int>& fds) {
  for (int fd : fds) close(fd);
  fds.clear();
}

// A worker takes a few directories at a time, to fight less over the lock, and hands each over
// at once that the walk waits for.
void Work(char* buffer) {
  WalkMounts mounts;
  std::vector<int> closing;
  AheadDir* batch[BatchDirs];
  std::unique_lock<std::mutex> lk(A->lock);
  while (!A->stop) {
    int n = 0, limit = 1;
    bool more = false;
    while (n < limit) {
      std::uint32_t left = 0;
      AheadDir* d = Pick(closing, more, left);
      if (!d) break;
      if (n == 0) {
        int share = static_cast<int>(left / std::max<std::size_t>(A->threads.size(), 1));
        // Cold, each listing waits on the host: one at a time, so that the walk's next ones are
        // read at once by as many workers.
        limit = A->cold ? 1 : std::clamp(share, 1, BatchDirs);
      }
      batch[n++] = d;
      if (!more) break;
    }
    if (n == 0) {
      if (!closing.empty()) {
        lk.unlock();
        CloseAll(closing);
        lk.lock();
        continue;
      }
      ++A->idle;
      A->work.wait(lk);
      --A->idle;
      continue;
    }
    if (more && A->idle > 0) A->work.notify_one();
    lk.unlock();
    CloseAll(closing);
    int handed = 0;
    for (int k = 0; k < n; ++k) {
      ListOne(batch[k], buffer, mounts);
      AheadDir* awaited = A->awaited.load(std::memory_order_acquire);
      if (awaited && k + 1 < n && std::find(batch + handed, batch + k + 1, awaited) != batch + k + 1) {
        lk.lock();
        for (; handed <= k; ++handed) Finish(batch[handed], false);
        lk.unlock();
      }
    }
    lk.lock();
    for (; handed < n; ++handed) Finish(batch[handed], false);
  }
  lk.unlock();
  CloseAll(closing);
}

void StopWorkers() {
  {
    std::lock_guard<std::mutex> lk(A->lock);
    A->stop = true;
  }
  A->work.notify_all();
  for (std::thread& t : A->threads) t.join();
  A->threads.clear();
}

// Under the lock, or before any worker runs.
void AddWorkers(int n) {
  // The workers take no signals: those are the walk's thread's.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    for (int i = 0; i < n; ++i) {
      // The walk's thread makes what a worker keeps, so that the workers' own heaps stay small.
      if (A->buffers.size() <= A->threads.size()) A->buffers.emplace_back(new char[ListingBytes]);
      A->threads.emplace_back(Work, A->buffers[A->threads.size()].get());
    }
  } catch (const std::system_error&) {
    // Fewer workers, or none: the walk lists what they do not.
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Under the lock. A cold cache: the host's reads, not the workers' work, hold the walk up, and
// they overlap only so far as there are workers to wait on them. Those added share the heaps
// of the first ones: waiting on the host, they seldom ask the heap for anything, and a heap
// of its own each would hold more than their listings.
void GoCold() {
  A->cold = true;
#ifdef M_ARENA_MAX
  static const bool shared = mallopt(M_ARENA_MAX, StartThreads() + 1) == 1;
  (void)shared;
#endif
  int n = MostThreads() - static_cast<int>(A->threads.size());
  if (n > 0) AddWorkers(n);
}

// Abandons the read-ahead of this drive: its searches list for themselves from here on.
AheadDir* Abandon() {
  A->active = false;
  {
    std::lock_guard<std::mutex> lk(A->lock);
    A->stop = true;
  }
  A->work.notify_all();
  return nullptr;
}

}  // namespace

bool AheadWanted() { return Wanted; }

void AheadEnd() {
  if (!A) return;
  StopWorkers();
  for (AheadDir* d = A->all; d;) {
    AheadDir* next = d->nextAll;
    if (d->fd >= 0) close(d->fd);
    delete d;
    d = next;
  }
  while (AheadDir* d = A->spareDirs) {
    A->spareDirs = d->nextAll;
    delete d;
  }
  CloseAll(A->closing);
  A->all = nullptr;
  A->items.clear();
  A->spareItems.clear();
  A->path.clear();
  A->awaited = nullptr;
  A->ahead = 0;
  A->heldFds = A->idle = A->listing = 0;
  A->aheadBytes = 0;
  A->held = false;
  A->passing.clear();
  A->takes = A->slowWaits = 0;
  A->cold = false;
  A->near = nullptr;
  A->active = false;
  A->drive = -1;
}

AheadDir* AheadStartDrive(int drive, const std::string& rootHost) {
  AheadEnd();
  if (!Wanted) return nullptr;
  if (!A) A = new Ahead;
  if (!A->buffer) A->buffer.reset(new char[ListingBytes]);
  A->stop = false;
  A->active = true;
  A->drive = drive;
  // The read-ahead's descriptors leave the program most of what it may open.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    A->fdBudget = static_cast<int>(std::clamp<rlim_t>(files.rlim_cur / 4, 4, HeldFdsMax));
  auto* root = new AheadDir;
  Link(root);
  ReadFromStorage(A->reads);
  // Tried twice, as a search of the root does (once the path itself, once its directory).
  int fd = OpenAt(AT_FDCWD, rootHost.c_str());
  if (fd < 0) fd = OpenAt(AT_FDCWD, rootHost.c_str());
  if (fd < 0) {
    int err = errno;
    root->openError = err == ENOENT || err == ENOTDIR ? DosErrPathNotFound : DosErrorFromErrno(err, rootHost);
  } else {
    Identify(fd, root);
    ListOpened(root, fd, A->buffer.get(), A->mounts);
  }
  root->done = true;
  root->taken = true;
  root->inSlot = true;
  A->path.push_back(root);
  if (root->fd >= 0) {
    ++A->heldFds;
    root->openers = 1;
    root->place =
        AddWork(A->items.begin(), AheadWork{root, 0, static_cast<std::uint32_t>(root->entries.size()), true});
    root->hasRun = true;
    std::lock_guard<std::mutex> lk(A->lock);
    if (ReadFromStorage(A->reads) || AlwaysCold) {
      GoCold();
    } else {
      AddWorkers(StartThreads());
    }
  }
  return root;
}

AheadDir* AheadTake(int drive, const std::vector<std::string>& dirs) {
  if (!A || !A->active || A->drive != drive || dirs.empty()) return nullptr;
  // The walk's path, the listings of done directories and its place in them are the walk's
  // alone or no longer change: the request is matched without the lock.
  std::vector<AheadDir*>& path = A->path;
  std::size_t depth = dirs.size();
  if (path.size() < depth) return Abandon();
  for (std::size_t k = 1; k < depth; ++k) {
    if (dirs[k - 1] != NameOf(path[k])) return Abandon();
  }
  while (path.size() > depth) {
    A->passing.push_back(path.back());
    path.pop_back();
  }
  AheadDir* p = path.back();
  std::uint32_t i = p->nextTake;
  while (i < p->entries.size() && !WalkChild(p, i)) ++i;
  if (i == p->entries.size() || dirs.back() != p->entries[i].name) return Abandon();
  p->nextTake = i + 1;
  AheadDir* d = std::atomic_ref<AheadDir*>(p->entries[i].dir).load(std::memory_order_acquire);
  bool ready = d && d->done.load(std::memory_order_acquire) && !d->again;
  bool wake =
      A->held.load(std::memory_order_relaxed) && A->ahead.load(std::memory_order_relaxed) <= WindowDirs / 2;
  if (!ready || wake || A->passing.size() >= PassingBatch) {
    std::unique_lock<std::mutex> lk(A->lock);
    // The walk is done with the subdirectories of a directory it went past: what remains of
    // their run goes, and with it the descriptor.
    for (AheadDir* gone : A->passing) {
      gone->passed = true;
      if (gone->hasRun) {
        gone->hasRun = false;
        DropWork(gone->place);
        DropOpener(gone);
      } else {
        MaybeGiveBack(gone);
      }
    }
    A->passing.clear();
    if (!ready && p->hasRun) {
      // The walk waits here: the rest of this directory goes before all that the window holds.
      A->near = p;
      if (A->held && A->idle > 0) A->work.notify_all();
    }
    if (!d) {
      // Not reached yet by the workers: the walk lists it itself.
      if (p->fd < 0) {
        lk.unlock();
        return Abandon();
      }
      d = NewChild(p, i);
      lk.unlock();
      ListOne(d, A->buffer.get(), A->mounts);
      lk.lock();
      Finish(d, true);
    }
    if (!d->done) {
      auto since = std::chrono::steady_clock::now();
      while (!d->done) {
        A->awaited = d;
        A->ready.wait(lk);
      }
      A->awaited = nullptr;
      if (std::chrono::steady_clock::now() - since > SlowListing) ++A->slowWaits;
      // Many long waits are the host's reads (a cold cache): more of them at once help. A
      // long wait now and then is the machine's load, which more workers make worse.
      if (A->slowWaits >= SlowWaitsToGrow && static_cast<int>(A->threads.size()) < MostThreads()) {
        AddWorkers(std::min(2, MostThreads() - static_cast<int>(A->threads.size())));
        A->slowWaits = 0;
        A->takes = 0;
      }
    }
    if (d->again) {
      // Opened again now, when the walk's own search would have opened it.
      d->again = false;
      d->taken = true;
      lk.unlock();
      ListOne(d, A->buffer.get(), A->mounts);
      lk.lock();
      Finish(d, true);
      if (d->again) {
        d->again = false;
        d->openError = DosErrTooManyOpen;
        DropOpener(p);
      }
    }
    if (A->held && A->ahead.load(std::memory_order_relaxed) <= WindowDirs / 2 && A->heldFds < A->fdBudget) {
      A->held = false;
      A->work.notify_all();
    }
    TakeClosing(A->mainClosing);
    lk.unlock();
    CloseAll(A->mainClosing);
  }
  if (++A->takes == TakesPerLook) {
    A->takes = A->slowWaits = 0;
    // The caches may be cold below a root they hold.
    if (!A->cold) {
      if (ReadFromStorage(A->reads)) {
        std::lock_guard<std::mutex> lk(A->lock);
        GoCold();
      }
    }
  }
  d->taken = true;
  d->inSlot.store(true, std::memory_order_relaxed);
  if (d->counted) {
    A->ahead.fetch_sub(1, std::memory_order_relaxed);
    A->aheadBytes.fetch_sub(d->bytes, std::memory_order_relaxed);
  }
  path.push_back(d);
  return d;
}

// The walk's search is done with a listing; it is given back with the others the walk has
// passed, the next time the lock is taken.
void AheadSlotDone(AheadDir* d) { d->inSlot.store(false, std::memory_order_release); }

void AheadBegin() { Wanted = Threads != -2; }

void AheadStop() {
  AheadEnd();
  Wanted = false;
}

void AheadSetThreads(int n) { Threads = n; }

void AheadSetCold(bool cold) { AlwaysCold = cold; }
