// Storing files into an archive through libzip: deflated, under their DOS names, with their
// DOS date, time and attributes, marked as made on DOS.
#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/pkzip/parallel_deflate.h"
#include "tools/pkzip/pkzip.h"

namespace {

// PKZIP's normal compression; libzip's own default would be its slowest level.
constexpr zip_uint32_t DeflateLevel = 6;

std::string ArchiveError(zip_t* za) { return zip_strerror(za); }

// Puts one member into the archive; the file is opened here so that a file that has gone
// missing is left out instead of failing the whole write.
bool AddMember(zip_t* za, const PkzipMember& m, bool* grew, std::vector<PkzipStored>& stored,
               std::string& error) {
  int fd = open(m.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    std::printf("  Warning! %s has gone, skipped.\n", m.dosPath.c_str());
    return true;
  }
  if (fd < 0) {
    // Found but not to be read: the write fails, and the archive stays as it was.
    error = "cannot open " + m.dosPath + ": " + std::strerror(errno);
    return false;
  }
  zip_source_t* src = ParallelDeflateSource(za, fd, grew);  // deflated on all cores, stored as it comes
  if (!src) {
    error = ArchiveError(za);
    return false;
  }
  const char* name = m.entryName.c_str();
  // An entry of the same name goes and a new one takes its place. Replacing it in place would
  // keep the old entry's extra fields (another archiver's time stamps), and libzip drops a
  // method or attributes set equal to the old entry's, falling back to the host's.
  zip_int64_t old = zip_name_locate(za, name, ZIP_FL_NOCASE);
  bool replaced = old >= 0;
  if (replaced) {
    for (auto it = stored.begin(); it != stored.end();) {  // stored twice in one run: the last counts
      it = zip_name_locate(za, it->entryName.c_str(), ZIP_FL_NOCASE) == old ? stored.erase(it) : it + 1;
    }
    if (zip_delete(za, static_cast<zip_uint64_t>(old)) != 0) {
      zip_source_free(src);
      error = ArchiveError(za);
      return false;
    }
  }
  zip_int64_t idx = zip_file_add(za, name, src, 0);
  if (idx < 0) {
    zip_source_free(src);
    error = ArchiveError(za);
    return false;
  }
  auto at = static_cast<zip_uint64_t>(idx);
  auto time = static_cast<zip_uint16_t>(m.stamp & 0xFFFF);
  auto date = static_cast<zip_uint16_t>(m.stamp >> 16);
  if (zip_set_file_compression(za, at, ZIP_CM_DEFLATE, DeflateLevel) != 0 ||
      zip_file_set_dostime(za, at, time, date, 0) != 0 ||
      zip_file_set_external_attributes(za, at, 0, ZIP_OPSYS_DOS, m.attr) != 0) {
    error = ArchiveError(za);
    return false;
  }
  PkzipStored s;
  s.entryName = m.entryName;
  s.dosPath = m.dosPath;
  s.replaced = replaced;
  stored.push_back(s);
  return true;
}

// Sizes and methods as written, read back from the new central directory.
void ReadBackSizes(const std::string& hostPath, std::vector<PkzipStored>& stored) {
  int err = 0;
  zip_t* za = zip_open(hostPath.c_str(), ZIP_RDONLY, &err);
  if (!za) return;
  for (PkzipStored& s : stored) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(za, s.entryName.c_str(), ZIP_FL_NOCASE, &st) != 0) continue;
    s.size = st.size;
    s.compressedSize = st.comp_size;
    s.deflated = st.comp_method == ZIP_CM_DEFLATE;
  }
  zip_discard(za);
}

}  // namespace

bool UpdateArchive(const std::string& hostPath, const std::vector<PkzipMember>& members,
                   std::vector<PkzipStored>& stored, std::string& error) {
  stored.clear();
  int err = 0;
  // An empty file is an archive with nothing in it yet.
  struct stat st {};
  int flags = stat(hostPath.c_str(), &st) == 0 && st.st_size == 0 ? ZIP_CREATE | ZIP_TRUNCATE : ZIP_CREATE;
  zip_t* za = zip_open(hostPath.c_str(), flags, &err);
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    error = err == ZIP_ER_NOZIP || err == ZIP_ER_INCONS ? "not a ZIP file or a damaged one"
                                                        : zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return false;
  }
  std::unique_ptr<bool[]> grew(new bool[members.size()]());  // read at zip_close, by then
  for (std::size_t i = 0; i < members.size(); ++i) {
    const PkzipMember& m = members[i];
    if (!AddMember(za, m, &grew[i], stored, error)) {
      zip_discard(za);
      stored.clear();
      return false;
    }
  }
  if (stored.empty()) {
    zip_discard(za);
    return true;
  }
  // libzip writes a temporary file beside the archive and renames it over the old one, so a
  // failure leaves the archive as it was.
  int closed = PkzipClose(za, hostPath);
  PkzipArchiveBufferBack();  // libzip has closed its temporary's stream, written or not
  if (closed != 0) {
    error = ArchiveError(za);
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (grew[i]) {
        error = members[i].dosPath +
                " grew past 4 GiB while it was read, and its entry was begun for the smaller "
                "size it had";
        break;
      }
    }
    zip_discard(za);
    stored.clear();
    return false;
  }
  ReadBackSizes(hostPath, stored);
  return true;
}
