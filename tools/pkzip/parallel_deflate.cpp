// The member's file is read here in chunks, in order, by the thread that libzip reads from;
// worker threads deflate the chunks held, and their outputs are handed to libzip in order.
// Each chunk gets the 32 KiB before it as its dictionary, so matches reach back across the
// cut as they would in one pass, and the cost of the cuts is an empty stored block each.
#include "tools/pkzip/parallel_deflate.h"

#include "tools/pkzip/crc32_fold.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int Level = 6;     // PKZIP's normal compression
constexpr int MemLevel = 9;  // as libzip's own deflate: a member of one chunk comes out the same
// The chunks deflated apart, whose bytes differ from one pass anyway: zlib's default, as pigz,
// which keeps the hash table in a quarter of the cache and costs a few hundredths of a percent.
constexpr int ChunkMemLevel = 8;
constexpr std::size_t Window = 32768;
// Chunks held a thread: the others go on while the host has not yet run the thread of the
// chunk that is due next.
constexpr unsigned ChunksPerThread = 3;
constexpr zip_uint8_t VersionNeeded = 20;  // deflate

struct Chunk {
  // The file's bytes, inSize of them, in room for a whole chunk that is never filled beforehand.
  std::unique_ptr<std::uint8_t[]> in;
  std::vector<std::uint8_t> dict;  // the bytes before them, at most Window
  // Deflated, outSize bytes, in room for outRoom: never filled beforehand, so the pages of the
  // room that text leaves unused are never the process's.
  std::unique_ptr<std::uint8_t[]> out;
  std::size_t outRoom = 0;
  std::size_t inSize = 0, outSize = 0;
  std::uint32_t crc = 0;
  bool last = false;  // ends the stream: the file ended within or right before it
  bool done = false;  // deflated (or failed: zerr)
  int zerr = Z_OK;
};

struct Deflater {
  z_stream zs{};
  bool ready = false;
};

struct Pipeline {
  int fd = -1;
  std::uint64_t statSize = 0;  // the size when the source was made
  bool* grew = nullptr;        // set when the file grows past 4 GiB from below it
  zip_error_t error{};

  // While open: chunk k is in slot k % chunks.size(). The reader fills slots up to nextOut
  // plus the slots' count; workers take chunks below nextRead in order.
  std::vector<Chunk> chunks;
  // The threads wanted, each started as soon as there is a chunk for it; none: the reader
  // deflates each chunk itself.
  unsigned threads = 0;
  std::vector<std::thread> workers;
  Deflater own;
  std::mutex mu;
  std::condition_variable queued, finished;
  std::uint64_t nextRead = 0, nextWork = 0, nextOut = 0;
  bool stop = false;
  bool readAll = false;
  off_t offset = 0;
  std::vector<std::uint8_t> tail;  // the last Window bytes read
  std::size_t outPos = 0;          // delivered of chunk nextOut

  // What has been delivered; size and CRC are the source's once ended.
  bool ended = false;
  std::uint64_t size = 0, compSize = 0;
  std::uint32_t crc = 0;
};

// Deflates one chunk on its own: Z_SYNC_FLUSH leaves the output on a byte boundary for the
// next chunk to follow; the last one finishes the stream. Alone on one processor the reader
// goes on with one stream instead (goingOn): no cuts, no dictionaries, the bytes of a single
// pass, as the one-thread archiver wrote them.
int DeflateChunk(Deflater& d, Chunk& c, bool goingOn = false) {
  if (!d.ready) {
    if (deflateInit2(&d.zs, Level, Z_DEFLATED, -MAX_WBITS, goingOn ? MemLevel : ChunkMemLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
      return Z_MEM_ERROR;
    }
    d.ready = true;
  } else if (!goingOn && deflateReset(&d.zs) != Z_OK) {
    return Z_STREAM_ERROR;
  }
  z_stream& zs = d.zs;
  if (!goingOn && !c.dict.empty() &&
      deflateSetDictionary(&zs, c.dict.data(), static_cast<uInt>(c.dict.size())) != Z_OK) {
    return Z_STREAM_ERROR;
  }
  std::size_t bound = deflateBound(&zs, static_cast<uLong>(c.inSize)) + 16;
  if (c.outRoom < bound) {
    c.out.reset(new std::uint8_t[bound]);
    c.outRoom = bound;
  }
  zs.next_in = c.in.get();
  zs.avail_in = static_cast<uInt>(c.inSize);
  zs.next_out = c.out.get();
  zs.avail_out = static_cast<uInt>(c.outRoom);
  int flush = c.last ? Z_FINISH : goingOn ? Z_NO_FLUSH : Z_SYNC_FLUSH;
  for (;;) {
    int r = deflate(&zs, flush);
    if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) return r;
    if (c.last ? r == Z_STREAM_END : zs.avail_in == 0 && zs.avail_out > 0) break;
    if (zs.avail_out > 0) return Z_BUF_ERROR;  // no progress with room left: cannot happen
    std::size_t used = c.outRoom - zs.avail_out;
    std::unique_ptr<std::uint8_t[]> more(new std::uint8_t[2 * c.outRoom]);
    std::memcpy(more.get(), c.out.get(), used);
    c.out = std::move(more);
    c.outRoom *= 2;
    zs.next_out = c.out.get() + used;
    zs.avail_out = static_cast<uInt>(c.outRoom - used);
  }
  c.outSize = c.outRoom - zs.avail_out;
  c.crc = Crc32(0, c.in.get(), c.inSize);
  return Z_OK;
}

void Work(Pipeline* p) {
  Deflater d;
  std::unique_lock<std::mutex> lock(p->mu);
  for (;;) {
    p->queued.wait(lock, [p] { return p->stop || p->nextWork < p->nextRead; });
    if (p->stop) break;
    Chunk& c = p->chunks[p->nextWork++ % p->chunks.size()];
    lock.unlock();
    int err = Z_MEM_ERROR;
    try {
      err = DeflateChunk(d, c);
    } catch (const std::bad_alloc&) {
      // Reported to libzip by the reader, as the chunk's error.
    }
    lock.lock();
    c.zerr = err;
    c.done = true;
    p->finished.notify_one();
  }
  lock.unlock();
  if (d.ready) deflateEnd(&d.zs);
}

void Stop(Pipeline& p) {
  {
    std::lock_guard<std::mutex> lock(p.mu);
    p.stop = true;
  }
  p.queued.notify_all();
  for (std::thread& t : p.workers) t.join();
  p.workers.clear();
  // The memory goes before the next member's pipeline starts.
  std::vector<Chunk>().swap(p.chunks);
  if (p.own.ready) deflateEnd(&p.own.zs);
  p.own = Deflater{};
}

void Start(Pipeline& p) {
  Stop(p);
  p.stop = false;
  p.nextRead = p.nextWork = p.nextOut = 0;
  p.readAll = p.ended = false;
  p.offset = 0;
  p.tail.clear();
  p.outPos = 0;
  p.size = p.compSize = 0;
  p.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));

  std::uint64_t needed = p.statSize / DeflateChunkSize + 1;
  p.threads = static_cast<unsigned>(std::min<std::uint64_t>(DeflateThreads(), needed));
  if (p.threads < 2) p.threads = 0;
  p.chunks.resize(p.threads == 0 ? 1 : std::min(ChunksPerThread * p.threads, DeflateMaxChunksHeld));
}

// One more worker, started once a chunk is there for it to take: the first chunks are deflated
// while the later threads are still being made.
void AddWorker(Pipeline& p) {
  // The workers take no signals: those are the main thread's, which removes temporaries.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    p.workers.emplace_back(Work, &p);
  } catch (const std::system_error&) {
    // Fewer threads deflate it all the same; with none the reader does, in one pass.
    p.threads = static_cast<unsigned>(p.workers.size());
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Reads chunks into the free slots. False with the error set when the file cannot be read.
// libzip has laid out the entry for the size it was told: one that was under 4 GiB has no
// room for larger sizes, so a file that grows past that while read cannot be stored.
bool GrewPastZip32(Pipeline& p, std::size_t more) {
  if (p.statSize > UINT32_MAX) return false;
  off_t now = lseek(p.fd, 0, SEEK_END);  // reads are preads: the offset is free to move
  bool grew = static_cast<std::uint64_t>(p.offset) + more > UINT32_MAX ||
              (now > 0 && static_cast<std::uint64_t>(now) > UINT32_MAX);
  if (grew) {
    if (p.grew) *p.grew = true;
    zip_error_set(&p.error, ZIP_ER_READ, EFBIG);
  }
  return grew;
}

bool Fill(Pipeline& p) {
  while (!p.readAll && p.nextRead - p.nextOut < p.chunks.size()) {
    if (GrewPastZip32(p, 0)) return false;
    Chunk& c = p.chunks[p.nextRead % p.chunks.size()];
    if (!c.in) c.in.reset(new std::uint8_t[DeflateChunkSize]);
    auto at = static_cast<std::uint64_t>(p.offset);
    std::size_t want = p.threads == 0 ? DeflateChunkSize
                                      : DeflateChunkWanted(p.statSize > at ? p.statSize - at : 0, p.threads);
    std::size_t got = 0;
    while (got < want) {
      ssize_t r = pread(p.fd, c.in.get() + got, want - got, p.offset + static_cast<off_t>(got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        zip_error_set(&p.error, ZIP_ER_READ, errno);
        return false;
      }
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    if (GrewPastZip32(p, got)) return false;
    c.inSize = got;
    c.last = got < want;
    c.done = false;
    c.zerr = Z_OK;
    c.dict.assign(p.tail.begin(), p.tail.end());
    if (got >= Window) {
      p.tail.assign(c.in.get() + (got - Window), c.in.get() + got);
    } else {
      p.tail.insert(p.tail.end(), c.in.get(), c.in.get() + got);
      if (p.tail.size() > Window) {
        p.tail.erase(p.tail.begin(), p.tail.begin() + static_cast<std::ptrdiff_t>(p.tail.size() - Window));
      }
    }
    p.offset += static_cast<off_t>(got);
    {
      std::lock_guard<std::mutex> lock(p.mu);
      ++p.nextRead;
      p.readAll = c.last;
    }
    p.queued.notify_one();
    if (p.workers.size() < p.threads) AddWorker(p);
  }
  return true;
}

zip_int64_t Read(Pipeline& p, std::uint8_t* buf, zip_uint64_t len) {
  zip_uint64_t given = 0;
  while (given < len && !p.ended) {
    if (!Fill(p)) return -1;
    Chunk& c = p.chunks[p.nextOut % p.chunks.size()];
    if (p.threads == 0) {
      if (!c.done) {
        c.zerr = DeflateChunk(p.own, c, true);
        c.done = true;
      }
    } else {
      std::unique_lock<std::mutex> lock(p.mu);
      p.finished.wait(lock, [&c] { return c.done; });
    }
    if (c.zerr != Z_OK) {
      zip_error_set(&p.error, c.zerr == Z_MEM_ERROR ? ZIP_ER_MEMORY : ZIP_ER_ZLIB, c.zerr);
      return -1;
    }
    std::size_t n = static_cast<std::size_t>(std::min<zip_uint64_t>(len - given, c.outSize - p.outPos));
    std::memcpy(buf + given, c.out.get() + p.outPos, n);
    given += n;
    p.outPos += n;
    if (p.outPos == c.outSize) {
      p.crc = static_cast<std::uint32_t>(crc32_combine(p.crc, c.crc, static_cast<z_off_t>(c.inSize)));
      p.size += c.inSize;
      p.compSize += c.outSize;
      p.outPos = 0;
      p.ended = c.last;
      ++p.nextOut;  // the slot is free for the reader
    }
  }
  return static_cast<zip_int64_t>(given);
}

zip_int64_t Stat(Pipeline& p, void* data, zip_uint64_t len) {
  auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &p.error);
  if (!st) return -1;
  zip_stat_init(st);
  st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD;
  st->comp_method = ZIP_CM_DEFLATE;
  st->size = p.ended ? p.size : p.statSize;
  if (p.ended) {
    st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
    st->crc = p.crc;
    st->comp_size = p.compSize;
  }
  return sizeof(zip_stat_t);
}

// As libzip's own deflate says of its output: version 2.0 to extract, normal compression.
zip_int64_t Attributes(Pipeline& p, void* data, zip_uint64_t len) {
  auto* a = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, len, &p.error);
  if (!a) return -1;
  a->valid |= ZIP_FILE_ATTRIBUTES_VERSION_NEEDED | ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
  a->version_needed = VersionNeeded;
  a->general_purpose_bit_flags = 0;
  a->general_purpose_bit_mask = 0x0006;  // the deflate option bits
  return sizeof(zip_file_attributes_t);
}

zip_int64_t Callback(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* p = static_cast<Pipeline*>(ud);
  try {
    switch (cmd) {
      case ZIP_SOURCE_OPEN: Start(*p); return 0;
      case ZIP_SOURCE_READ: return Read(*p, static_cast<std::uint8_t*>(data), len);
      case ZIP_SOURCE_CLOSE: Stop(*p); return 0;
      case ZIP_SOURCE_STAT: return Stat(*p, data, len);
      case ZIP_SOURCE_GET_FILE_ATTRIBUTES: return Attributes(*p, data, len);
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&p->error, data, len);
      case ZIP_SOURCE_FREE:
        Stop(*p);
        close(p->fd);
        zip_error_fini(&p->error);
        delete p;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
      default: zip_error_set(&p->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
  } catch (const std::bad_alloc&) {
    zip_error_set(&p->error, ZIP_ER_MEMORY, 0);
  } catch (...) {
    zip_error_set(&p->error, ZIP_ER_INTERNAL, 0);
  }
  return -1;
}

}  // namespace

unsigned DeflateThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned cores = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
  return std::clamp(cores, 1u, DeflateMaxThreads);
}

zip_source_t* ParallelDeflateSource(zip_t* za, int fd, bool* grew) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    zip_error_set(zip_get_error(za), ZIP_ER_READ, errno);
    close(fd);
    return nullptr;
  }
  auto* p = new (std::nothrow) Pipeline;
  if (!p) {
    zip_error_set(zip_get_error(za), ZIP_ER_MEMORY, 0);
    close(fd);
    return nullptr;
  }
  p->fd = fd;
  p->statSize = static_cast<std::uint64_t>(st.st_size);
  p->grew = grew;
  zip_error_init(&p->error);
  zip_source_t* src = zip_source_function(za, Callback, p);
  if (!src) {
    close(fd);
    zip_error_fini(&p->error);
    delete p;
  }
  return src;
}
