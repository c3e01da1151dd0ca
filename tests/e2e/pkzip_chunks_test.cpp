// The archiver's deflate in chunks, from outside: members of every size around the chunk's
// edges come back out equal through Python's zipfile, Info-ZIP's unzip and zipinfo, and
// libzip; on one processor the deflated bytes are those of a single pass.
#include <gtest/gtest.h>

#include <sched.h>
#include <zip.h>
#include <cerrno>

#include "tests/support/support.h"
#include "tools/pkzip/parallel_deflate.h"

using kxtest::MakeDir;
using kxtest::ReadFile;
using kxtest::TempDir;
using kxtest::WriteFile;

namespace {

constexpr std::size_t C = DeflateChunkSize;

// Text that deflates to about a third.
std::string Text(std::size_t n, unsigned seed) {
  std::string s;
  unsigned x = seed;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += "file " + std::to_string((x >> 16) % 4000) + " of area " + std::to_string((x >> 8) % 30) + "\r\n";
  }
  s.resize(n);
  return s;
}

struct Member {
  std::string name;
  std::string data;
};

std::vector<Member> Members() {
  return {
      {"EMPTY.TXT", ""},
      {"ONE.TXT", "x"},
      {"WINDOW-1.TXT", Text(32767, 1)},
      {"WINDOW.TXT", Text(32768, 2)},
      {"CHUNK-1.TXT", Text(C - 1, 3)},
      {"CHUNK.TXT", Text(C, 4)},
      {"CHUNK_1.TXT", Text(C + 1, 5)},
      {"TWO.TXT", Text(2 * C, 6)},
      {"TWO_1.TXT", Text(2 * C + 1, 7)},
      {"THREE.TXT", Text(3 * C + 32769, 8)},
      {"NOISE.BIN", kxtest::Noise(2 * C + 5, 9)},
      // More chunks than are held at once, text and noise by turns.
      {"BIG.LBR", Text(7 * C, 10) + kxtest::Noise(C + 3, 11) +
                      Text((DeflateMaxChunksHeld - 10) * C + 100, 12) + kxtest::Noise(C / 2, 13) +
                      Text(8 * C, 14)},
  };
}

kxtest::RunResult Tool(const std::vector<std::string>& args, const std::string& cwd = {}) {
  std::vector<std::string> argv = {"/usr/bin/env"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = kxtest::Run(argv, {}, cwd, {}, 240);
  if (r.exitCode == 127) ADD_FAILURE() << "the checks need " << args[0] << " on this host";
  return r;
}

// Makes D:\OUT.ZIP of the members, with pkzip run under `prefix` (taskset, say) and with the
// settings `more` besides the drive's.
std::string MakeArchive(const TempDir& dir, const std::vector<Member>& members,
                        const std::vector<std::string>& prefix = {}, kxtest::Env more = {}) {
  std::string d = dir / "d";
  MakeDir(d);
  std::vector<std::string> argv = prefix;
  argv.push_back(kxtest::LibexecDir() + "/pkzip");
  argv.push_back("D:\\OUT.ZIP");
  for (const Member& m : members) {
    WriteFile(d + "/" + m.name, m.data);
    kxtest::SetLocalFileTime(d + "/" + m.name, 2026, 3, 1, 12, 0, 0);  // the same in every run
    argv.push_back("D:\\" + m.name);
  }
  more["KXSETUP_DRIVES"] = "D=" + d;
  auto r = kxtest::Run(argv, more, dir.path, {}, 240);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  return d + "/OUT.ZIP";
}

// Every member read back through libzip, which checks each one's CRC-32 as it ends.
std::map<std::string, std::string> ReadWithLibzip(const std::string& archive, zip_flags_t flags = 0) {
  std::map<std::string, std::string> out;
  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za) {
    ADD_FAILURE() << "libzip cannot open " << archive << ": error " << err;
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    auto at = static_cast<zip_uint64_t>(i);
    zip_file_t* f = zip_fopen_index(za, at, flags);
    if (!f) {
      ADD_FAILURE() << zip_strerror(za);
      continue;
    }
    std::string data;
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0) << zip_get_name(za, at, 0) << ": " << zip_file_strerror(f);
    zip_fclose(f);
    out[zip_get_name(za, at, 0)] = data;
  }
  zip_discard(za);
  return out;
}

// The same members deflated by libzip itself, at pkzip's level.
std::string LibzipArchive(const TempDir& dir, const std::vector<Member>& members) {
  std::string path = dir / "libzip.zip";
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) {
    ADD_FAILURE() << "libzip cannot create " << path;
    return path;
  }
  for (const Member& m : members) {
    zip_source_t* src = zip_source_buffer(za, m.data.data(), m.data.size(), 0);
    zip_int64_t at = zip_file_add(za, m.name.c_str(), src, 0);
    EXPECT_GE(at, 0) << m.name;
    EXPECT_EQ(zip_set_file_compression(za, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 6), 0);
  }
  EXPECT_EQ(zip_close(za), 0) << zip_strerror(za);
  return path;
}

}  // namespace

TEST(PkzipChunks, MembersOfEverySizeComeBackOutEqual) {
  TempDir dir;
  std::vector<Member> members = Members();
  std::string zip = MakeArchive(dir, members);

  std::map<std::string, std::string> got = ReadWithLibzip(zip);
  ASSERT_EQ(got.size(), members.size());
  for (const Member& m : members) {
    EXPECT_TRUE(got[m.name] == m.data)
        << m.name << ": " << got[m.name].size() << " bytes of " << m.data.size();
  }

  auto t = Tool({"unzip", "-t", zip});
  EXPECT_EQ(t.exitCode, 0) << t.out;
  EXPECT_NE(t.out.find("No errors detected"), std::string::npos) << t.out;
  auto info = Tool({"zipinfo", "-v", zip});
  EXPECT_EQ(info.exitCode, 0) << info.out;
  EXPECT_EQ(info.out.find("error"), std::string::npos) << info.out;
  EXPECT_EQ(info.out.find("warning"), std::string::npos) << info.out;

  // Python's zipfile reads the stream its own way: extracted files equal their sources.
  std::string out = dir / "out";
  MakeDir(out);
  auto x = Tool({"python3", "-c", "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])",
                 zip, out});
  EXPECT_EQ(x.exitCode, 0) << x.err;
  for (const Member& m : members) EXPECT_TRUE(ReadFile(out + "/" + m.name) == m.data) << m.name;
}

// Alone on one processor the member is deflated in one pass: byte for byte what libzip's own
// deflate writes, as the one-thread archiver did.
TEST(PkzipChunks, OnOneProcessorEveryMemberIsWhatLibzipWrites) {
  TempDir dir;
  std::vector<Member> members = Members();
  std::string zip = MakeArchive(dir, members, {"/usr/bin/taskset", "-c", "0"});
  std::map<std::string, std::string> ours = ReadWithLibzip(zip, ZIP_FL_COMPRESSED);
  std::map<std::string, std::string> theirs = ReadWithLibzip(LibzipArchive(dir, members), ZIP_FL_COMPRESSED);
  ASSERT_EQ(ours.size(), members.size());
  for (const Member& m : members) EXPECT_TRUE(ours[m.name] == theirs[m.name]) << m.name;
  EXPECT_EQ(Tool({"unzip", "-tq", zip}).exitCode, 0);
}

// Each chunk's deflated bytes end with an empty stored block on a byte boundary, where every
// byte read so far is out: that is what lets the chunks be deflated at once and joined. On two
// processors the chunks are whole until the rest would give each thread fewer than two, then
// shares of the rest down to the smallest chunk.
TEST(PkzipChunks, TheStreamIsCutAfterEveryChunk) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c) {
      if (CPU_ISSET(c, &set)) cpus.push_back(c);
    }
  }
  if (cpus.size() < 2) GTEST_SKIP() << "one processor: pkzip deflates in one pass";
  TempDir dir;
  std::string data = Text(5 * C + 1000, 21);
  std::string zip =
      MakeArchive(dir, {{"FIVE.TXT", data}},
                  {"/usr/bin/taskset", "-c", std::to_string(cpus[0]) + "," + std::to_string(cpus[1])});
  std::string raw = ReadWithLibzip(zip, ZIP_FL_COMPRESSED).at("FIVE.TXT");
  WriteFile(dir / "raw", raw);
  auto r = Tool({"python3", "-c",
                 "import sys, zlib\n"
                 "raw = open(sys.argv[1], 'rb').read()\n"
                 "d = zlib.decompressobj(-15)\n"
                 "at, out = 0, []\n"
                 "while True:\n"
                 "    cut = raw.find(b'\\x00\\x00\\xff\\xff', at)\n"
                 "    if cut < 0: break\n"
                 "    out.append(len(d.decompress(raw[at:cut + 4])))\n"
                 "    at = cut + 4\n"
                 "print(out, len(d.decompress(raw[at:])), d.eof)\n",
                 dir / "raw"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string cuts;
  std::size_t left = data.size(), want;
  while ((want = DeflateChunkWanted(left, 2)) <= left) {
    cuts += (cuts.empty() ? "" : ", ") + std::to_string(want);
    left -= want;
  }
  EXPECT_EQ(cuts.substr(0, 2 * std::to_string(C).size() + 2), std::to_string(C) + ", " + std::to_string(C));
  EXPECT_NE(cuts.find(std::to_string(DeflateMinChunkSize)), std::string::npos) << cuts;
  EXPECT_EQ(r.out, "[" + cuts + "] " + std::to_string(left) + " True\n");
}

// A host that cannot make the threads wanted: those it made deflate it all, and with none (the
// archive's write-back thread is made first, so one made is none of the deflate's) the reader
// deflates in one pass, byte for byte what libzip writes.
TEST(PkzipChunks, ThreadsThatCannotBeMadeLeaveTheArchiveWhole) {
  std::vector<Member> members = {{"BIG.TXT", Text(9 * C + 777, 41)}, {"SMALL.TXT", Text(C / 3, 42)}};
  for (int made : {0, 1, 2, 4}) {
    SCOPED_TRACE("threads made before the first that fails: " + std::to_string(made));
    TempDir dir;
    std::string fault = "thread:-:" + std::to_string(EAGAIN) + ":" + std::to_string(made);
    std::string zip = MakeArchive(dir, members, {}, kxtest::Preloading("fail_calls", {{"KX_FAIL", fault}}));
    std::map<std::string, std::string> got = ReadWithLibzip(zip);
    for (const Member& m : members) EXPECT_TRUE(got[m.name] == m.data) << m.name;
    EXPECT_EQ(Tool({"unzip", "-tq", zip}).exitCode, 0);
    if (made <= 1) {
      EXPECT_TRUE(ReadWithLibzip(zip, ZIP_FL_COMPRESSED).at("BIG.TXT") ==
                  ReadWithLibzip(LibzipArchive(dir, members), ZIP_FL_COMPRESSED).at("BIG.TXT"));
    }
  }
}

// On every processor, a member of one chunk is deflated as libzip itself deflates it.
TEST(PkzipChunks, AMemberOfOneChunkIsWhatLibzipWrites) {
  TempDir dir;
  std::vector<Member> members = {{"HALF.TXT", Text(C / 2, 31) + kxtest::Noise(5000, 32) + Text(C / 4, 33)}};
  std::string ours = ReadWithLibzip(MakeArchive(dir, members), ZIP_FL_COMPRESSED).at("HALF.TXT");
  EXPECT_FALSE(ours.empty());
  EXPECT_TRUE(ours == ReadWithLibzip(LibzipArchive(dir, members), ZIP_FL_COMPRESSED).at("HALF.TXT"));
}
