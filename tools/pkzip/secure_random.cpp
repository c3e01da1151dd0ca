// The bytes libzip asks for when it names its temporary. The distributions build libzip on
// OpenSSL, whose generator reads its configuration and seeds itself on first use: some 2.5 ms
// of every run before the first byte is deflated. The kernel's generator gives bytes of the
// same kind at once. The program's own definition takes the place of libzip's where libzip
// calls it through its symbol table; where it does not, libzip keeps its own and nothing else
// changes.
#include <sys/random.h>
#include <zip.h>
#include <cerrno>

extern "C" __attribute__((visibility("default"))) bool zip_secure_random(zip_uint8_t* buffer,
                                                                         zip_uint16_t length) {
  zip_uint16_t done = 0;
  while (done < length) {
    ssize_t n = getrandom(buffer + done, length - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done = static_cast<zip_uint16_t>(done + n);
  }
  return true;
}
