/*
 * Reads a password from the first line of a file. It first checks, on the opened descriptor, that
 * the file is regular and that its group and others have no permissions. Every failure leaves
 * *password untouched and puts a message naming the path in *error.
 */
#include "serve/password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const size_t kMostBytes = 4096;  // a first line longer than this is no password

std::string octal(mode_t mode) {
  char text[8];
  // Only the permission and special bits are printed: an st_mode of 0100640 prints as "0640".
  snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

bool readPasswordFile(const std::string& path, std::string* password, std::string* error) {
  error->clear();
  // The checks are made on the file opened, so that it can't be swapped in between.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = "the password file " + path + " can't be read: " + std::strerror(errno);
    return false;
  }
  struct stat st;
  std::string text;
  if (fstat(fd, &st) != 0) {
    *error = "the password file " + path + " can't be read: " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    *error = "the password file " + path + " is not a regular file";
  } else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    const bool group = (st.st_mode & S_IRWXG) != 0, others = (st.st_mode & S_IRWXO) != 0;
    *error = "the password file " + path + " is open to " +
             (group && others ? "its group and others"
              : group         ? "its group"
                              : "others") +
             " (mode " + octal(st.st_mode) + "); it must be readable by its owner only: chmod 600 " + path;
  } else {
    char buffer[kMostBytes + 1];
    ssize_t got = 0;
    for (;;) {
      // A single read of up to kMostBytes + 1 bytes, retried only when a signal interrupts it.
      got = read(fd, buffer, sizeof buffer);
      if (got >= 0 || errno != EINTR) break;
    }
    if (got < 0) {
      *error = "the password file " + path + " can't be read: " + std::strerror(errno);
    } else {
      text.assign(buffer, static_cast<size_t>(got));
      const size_t end = text.find('\n');
      // The extra byte tells a 4096-byte password with no line end, which is kept, from a longer
      // one, which is refused.
      if (end == std::string::npos && text.size() > kMostBytes) {
        *error = "the password file " + path + " holds no line of at most " + std::to_string(kMostBytes) + " bytes";
        text.clear();
      } else {
        text = text.substr(0, end);
        // A CRLF line end leaves a carriage return behind, and it is removed here too.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty()) *error = "the password file " + path + " holds no password on its first line";
      }
    }
  }
  close(fd);
  // A non-empty *error is the failure mark, which is why it is cleared at the start.
  if (!error->empty()) return false;
  *password = text;
  return true;
}
