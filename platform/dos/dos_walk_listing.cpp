// A walk's listing of one directory through its open descriptor: every look at an entry is
// relative to it, so the kernel walks no path.
#include "platform/dos/dos_walk_listing.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_paths.h"

namespace {

// Entry types that are never regular files or directories, even through a link.
bool NeverVisible(unsigned char type) {
  return type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK;
}

// A look at an entry that fails as a dangling link does: the entry is passed over.
bool PassedOver(int err) { return err == ENOENT || err == ELOOP || err == ENOTDIR; }

constexpr unsigned StatWanted = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO | STATX_MNT_ID;
constexpr std::uint32_t OverflowId = 65534;  // what the host shows for an owner it cannot map

// File systems whose write test is the permission bits alone (no rules of their own, as
// network and layered file systems and read-only subvolumes have).
bool BitsAnswerOn(long type) {
  return type == 0xEF53 /* ext2, ext3, ext4 */ || type == 0x58465342 /* xfs */ ||
         type == 0x01021994 /* tmpfs */;
}

// Whether the host's write test could refuse what the bits allow for its own reasons: a
// security module that judges each access to a file (SELinux, Smack), or capabilities kept
// through a change of user, which make the bits of the owner's class not the last word.
bool BitsCanDecide() {
  if (prctl(PR_GET_SECUREBITS) > 0) return false;
  char lsm[512] = {};
  if (std::FILE* f = std::fopen("/sys/kernel/security/lsm", "re")) {
    std::size_t n = std::fread(lsm, 1, sizeof lsm - 1, f);
    std::fclose(f);
    lsm[n] = 0;
    return !std::strstr(lsm, "selinux") && !std::strstr(lsm, "smack");
  }
  return access("/sys/fs/selinux/enforce", F_OK) != 0 && access("/sys/fs/smackfs", F_OK) != 0;
}

struct Process {
  bool bitsCanDecide;
  std::uint32_t uid;
};

const Process& ThisProcess() {
  static const Process p{BitsCanDecide(), static_cast<std::uint32_t>(getuid())};
  return p;
}

int MountSlot(const WalkMounts& m, std::uint64_t id) {
  for (int i = 0; i < m.used; ++i) {
    if (m.id[i] == id) return i;
  }
  return -1;
}

// The read-only bit of an entry: set when this process may not write it, as access(W_OK)
// tells (real user, links followed). Its stat answers that on a local file system for the
// owner of the entry and on a read-only mount; anyone else is asked about as before (groups,
// access control lists, the superuser's capabilities are the host's to judge).
bool ReadOnly(int fd, const char* host, const struct statx* st, const WalkMounts* mounts) {
  const Process& p = ThisProcess();
  if (st && mounts && p.bitsCanDecide && (st->stx_mask & StatWanted) == StatWanted) {
    int slot = MountSlot(*mounts, st->stx_mnt_id);
    if (slot >= 0 && mounts->readOnly[slot]) return true;
    bool plain =
        (st->stx_attributes_mask & STATX_ATTR_IMMUTABLE) && !(st->stx_attributes & STATX_ATTR_IMMUTABLE);
    if (slot >= 0 && mounts->bitsAnswer[slot] && plain && st->stx_uid == p.uid && st->stx_uid != OverflowId &&
        st->stx_gid != OverflowId) {
      if (st->stx_mode & S_IWUSR) return false;
      if (p.uid != 0) return true;  // the owner's class decides, access control lists or not
    }
  }
  return faccessat(fd, host, W_OK, 0) != 0;
}

}  // namespace

void WalkNoteMount(int fd, std::uint64_t mount, WalkMounts& mounts) {
  if (MountSlot(mounts, mount) >= 0) return;
  struct statvfs v {};
  struct statfs f {};
  if (fstatvfs(fd, &v) != 0 || fstatfs(fd, &f) != 0) return;
  int slot = mounts.used < WalkMounts::Size ? mounts.used++ : static_cast<int>(mount % WalkMounts::Size);
  mounts.id[slot] = mount;
  mounts.readOnly[slot] = (v.f_flag & ST_RDONLY) != 0;
  mounts.bitsAnswer[slot] = BitsAnswerOn(static_cast<long>(f.f_type));
}

int WalkLookAt(int fd, const dirent64* e, std::string_view pattern, bool matchAll, bool& listed,
               WalkEntry& out, WalkMounts* mounts) {
  unsigned char type = e->d_type;
  if (type == DT_REG && listed) return 0;
  std::string_view host = e->d_name;
  if (host == "." || host == "..") return 0;
  if (NeverVisible(type)) return 0;
  std::string name = DosNameOfHost(host);
  if (name.empty() || (!matchAll && !DosWildcardMatch(pattern, name))) return 0;
  if (type == DT_REG) {
    listed = true;
    return 0;
  }
  // A directory's stat gives its identity and answers its read-only bit; a link or an entry
  // of unknown kind is looked at through the link anyway, to know what it is.
  // of unknown kind is looked at through the link anyway, to know what it is. Without mounts
  // a directory is not looked at: its read-only bit is asked about.
  struct statx st {};
  bool statted = false;
  if (type != DT_DIR || mounts) {
    statted = statx(fd, e->d_name, AT_STATX_SYNC_AS_STAT, StatWanted, &st) == 0;
    if (!statted && type != DT_DIR) {
      if (PassedOver(errno)) return 0;  // a dangling link fails here
      return -1;
    }
    if (type != DT_DIR && !S_ISDIR(st.stx_mode)) {
      if (S_ISREG(st.stx_mode)) listed = true;
      return 0;
    }
  }
  listed = true;
  out = WalkEntry{};
  std::memcpy(out.name, name.data(), name.size() < 12 ? name.size() : 12);
  out.attr = DosAttrDirectory;
  if (ReadOnly(fd, e->d_name, statted ? &st : nullptr, mounts)) out.attr |= DosAttrReadOnly;
  out.exact = host == name;
  if (statted && S_ISDIR(st.stx_mode) &&
      (st.stx_mask & (STATX_INO | STATX_MNT_ID)) == (STATX_INO | STATX_MNT_ID)) {
    out.known = true;
    out.dev = makedev(st.stx_dev_major, st.stx_dev_minor);
    out.ino = st.stx_ino;
    out.mount = st.stx_mnt_id;
  }
  return 1;
}

void WalkListAll(int fd, bool root, char* buffer, std::size_t bytes, WalkMounts& mounts,
                 std::vector<WalkEntry>& entries, bool& listed, int& endErrno) {
  entries.clear();
  listed = !root;  // a subdirectory's "." and ".." come first
  endErrno = 0;
  for (;;) {
    ssize_t n = 0;
    do {
      n = getdents64(fd, buffer, bytes);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      endErrno = errno;
      return;
    }
    if (n == 0) return;
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
      const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
      at += e->d_reclen;
      WalkEntry entry;
      int r = WalkLookAt(fd, e, "*.*", true, listed, entry, &mounts);
      if (r < 0) {
        endErrno = errno;
        return;
      }
      if (r > 0) entries.push_back(entry);
    }
  }
}

int WalkLookupIn(int dirFd, const char* dosName, char* hostName, std::size_t room, bool& isDirectory) {
  auto visible = [&](const char* name, struct stat& st) {
    if (fstatat(dirFd, name, &st, 0) != 0) return false;
    errno = 0;
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
  };
  struct stat st {};
  if (visible(dosName, st)) {
    std::snprintf(hostName, room, "%s", dosName);
    isDirectory = S_ISDIR(st.st_mode);
    return 0;
  }
  // Only a name that is not there (or a dangling link) sends us to the other spellings.
  if (errno != 0 && errno != ENOENT && errno != ENOTDIR && errno != ELOOP && errno != ENAMETOOLONG)
    return DosErrorFromErrno(errno, {});
  int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (!d) {
    int err = errno;
    if (listFd >= 0) close(listFd);
    if (err == EMFILE || err == ENFILE) return DosErrTooManyOpen;
    if (err == ENOMEM) return DosErrNoMemory;
    return DosErrFileNotFound;  // an unreadable directory shows no other spelling
  }
  int found = DosErrFileNotFound;
  std::string_view want = dosName;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n == want || n.size() >= room || DosNameOfHost(n) != want) continue;
    if (visible(e->d_name, st)) {
      std::snprintf(hostName, room, "%s", e->d_name);
      isDirectory = S_ISDIR(st.st_mode);
      found = 0;
      break;
    }
  }
  closedir(d);
  return found;
}
