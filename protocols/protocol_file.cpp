/*
 * Builds the five records in memory as one block of bytes and puts them in SUPP\ZUMK.PRO under the
 * home directory. ProtocolFileBytes fills the records and lays each out byte by byte, its factor
 * going through EncodeReal48. WriteProtocolFile then takes the directory lock, writes one record
 * at a time, closes, commits and releases. DecodeReal48 undoes the encoding and has no part in the
 * writing.
 */
#include "protocols/protocol_file.h"

#include <bit>
#include <cstddef>
#include <string_view>

#include "common/globals.h"
#include "common/text.h"
#include "platform/dos/dos_files.h"
#include "platform/runtime/fatal_error.h"
#include "services/writer_lock.h"

namespace {

constexpr std::string_view DszCommandPrefix = "DSZ port %1 speed %2 D handshake both ";

struct ProtocolRecord {
  Text<13> Name;
  Text<60> SendCommand;
  Text<60> ReceiveCommand;
  Text<12> ExtraText;
  double Factor = 0;
  std::array<bool, 8> Switches{};
};

// Takes Cap + 1 bytes: the length, the characters, then zeros to the field's end.
template <std::size_t Cap>
void PutTextField(std::uint8_t* at, const Text<Cap>& t) {
  at[0] = static_cast<std::uint8_t>(t.Length());
  for (std::size_t i = 0; i < Cap; ++i) at[1 + i] = i < t.Length() ? t.At(i) : 0;
}

// The offsets follow from the capacities in ProtocolRecord: 14 + 61 + 61 + 13 = 149, then 6 for
// the real and 8 switches make ProtocolRecordSize. A changed capacity moves everything after it.
void EncodeRecord(const ProtocolRecord& r, std::uint8_t* out) {
  PutTextField(out + 0, r.Name);
  PutTextField(out + 14, r.SendCommand);
  PutTextField(out + 75, r.ReceiveCommand);
  PutTextField(out + 136, r.ExtraText);
  std::array<std::uint8_t, 6> real = EncodeReal48(r.Factor);
  for (std::size_t i = 0; i < 6; ++i) out[149 + i] = real[i];
  for (std::size_t i = 0; i < 8; ++i) out[155 + i] = r.Switches[i] ? 1 : 0;
}

// The prefix takes 38 of a command's 60 characters, which leaves 22 for send or receive.
ProtocolRecord Dsz(std::string_view name, std::string_view send, std::string_view receive, double factor,
                   bool first) {
  ProtocolRecord r;
  r.Name = name;
  r.SendCommand = Concat({DszCommandPrefix, send});
  r.ReceiveCommand = Concat({DszCommandPrefix, receive});
  r.Factor = factor;
  r.Switches = {first, true, true, true, true, true, false, true};
  return r;
}

}  // namespace

// The 48-bit real from the double's own bits (no maths library): both keep the leading 1 hidden,
// the real's 39 fraction bits are the double's top 39, rounded half up, and its exponent is biased
// by 129 against the double's 1023.
std::array<std::uint8_t, 6> EncodeReal48(double value) {
  std::array<std::uint8_t, 6> b{};
  auto bits = std::bit_cast<std::uint64_t>(value);
  int exponent = static_cast<int>((bits >> 52) & 0x7ff);
  if (exponent == 0) return b;  // zero, or far below the smallest real (2^-128)
  // Adding 2^12, half of the lowest bit kept, rounds before 13 bits are dropped. 0.75 has the
  // exponent 1022 and only the top fraction bit, so e is 128 and the bytes are 80 00 00 00 00 40.
  std::uint64_t f = ((bits & ((std::uint64_t{1} << 52) - 1)) + (std::uint64_t{1} << 12)) >> 13;
  int e = exponent - 1023 + 129;
  if (f >> 39) {  // rounding carried into the hidden bit
    f = 0;
    ++e;
  }
  // Too small even after rounding: six zero bytes, the sign dropped as well.
  if (e <= 0) return b;
  b[0] = static_cast<std::uint8_t>(e > 255 ? 255 : e);
  for (std::size_t i = 0; i < 5; ++i) b[1 + i] = static_cast<std::uint8_t>(f >> (8 * i));
  if (bits >> 63) b[5] |= 0x80;
  return b;
}

double DecodeReal48(const std::array<std::uint8_t, 6>& b) {
  if (b[0] == 0) return 0;
  std::uint64_t f = 0;
  for (std::size_t i = 0; i < 5; ++i) f |= static_cast<std::uint64_t>(b[1 + i]) << (8 * i);
  // Clears the sign, which came in with the last byte.
  f &= (std::uint64_t{1} << 39) - 1;
  std::uint64_t exponent = std::uint64_t{b[0]} + 1023 - 129;  // 895..1149: always a normal double
  std::uint64_t sign = (b[5] & 0x80) ? std::uint64_t{1} << 63 : 0;
  return std::bit_cast<double>(sign | exponent << 52 | f << 13);
}

std::array<std::uint8_t, ProtocolRecordSize * ProtocolCount> ProtocolFileBytes() {
  ProtocolRecord records[ProtocolCount];
  records[0].Name = "Jmodem 8K";
  records[0].SendCommand = "JMODEM S%1 %5";
  records[0].ReceiveCommand = "JMODEM R%1 %5";
  records[0].Factor = 0.78;
  records[0].Switches = {false, false, false, true, true, true, false, true};
  records[1] = Dsz("DSZ Zmodem", "sz-r %5", "rz-ry %4", 0.75, false);
  records[2] = Dsz("DSZ MobyTurbo", "sz-mr %5", "rz-mry %4", 0.75, false);
  records[3] = Dsz("DSZ TrueYmdm", "sb-k %5", "rb-y %4", 0.72, false);
  records[4] = Dsz("DSZ Ymodem-G", "sb %5", "rb-gy %4", 0.815, true);
  std::array<std::uint8_t, ProtocolRecordSize * ProtocolCount> bytes{};
  for (int i = 0; i < ProtocolCount; ++i) EncodeRecord(records[i], bytes.data() + i * ProtocolRecordSize);
  return bytes;
}

void WriteProtocolFile() {
  std::array<std::uint8_t, ProtocolRecordSize* ProtocolCount> bytes = ProtocolFileBytes();
  Text255 name = Concat({HomeDir, "SUPP\\ZUMK.PRO"});
  std::size_t claims = WriterLocksHeld();
  // Without the lock nothing is written, and the caller is not told.
  if (!LockDirectoryForWriting(HomeDir)) return;
  DosFile f;
  Check(DosCreateWhole(f, name));
  for (int i = 0; i < ProtocolCount; ++i) {
    std::size_t done = 0;
    Check(DosWrite(f, bytes.data() + i * ProtocolRecordSize, ProtocolRecordSize, done));
    // A full disk can give a short count without an error code.
    if (done != ProtocolRecordSize) RuntimeError(RtDiskWriteError);
  }
  Check(DosClose(f));
  Check(DosCommitDirectories());
  ReleaseWriterLocks(claims);
}
