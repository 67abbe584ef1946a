// Replacing an input with its stripped copy. The copy was written beside the
// input under a fresh name; only now, after it is complete, does the input
// change, by one rename where that keeps every name of the file, else by
// copying the bytes into the existing file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>

#include "praxen/copy/replace-input.h"
#include "praxen/utils.h"

int simple_copy(const char* from, const char* to) {
  int fromfd = open(from, O_RDONLY);
  if (fromfd < 0) return -1;
  int tofd = creat(to, 0777);
  if (tofd < 0) {
    int saved = errno;
    close(fromfd);
    errno = saved;
    return -1;
  }
  static char buf[8192];
  ssize_t nread;
  while ((nread = read(fromfd, buf, sizeof buf)) > 0) {
    if (write(tofd, buf, static_cast<size_t>(nread)) != nread) {
      int saved = errno;
      close(fromfd);
      close(tofd);
      errno = saved;
      return -1;
    }
  }
  int saved = errno;
  close(fromfd);
  if (close(tofd) != 0 && nread == 0) return -1;
  if (nread < 0) {
    errno = saved;
    return -1;
  }
  return 0;
}

int smart_rename(const char* from, const char* to) {
  struct stat s;
  if (lstat(to, &s) != 0) return -1;

  if (S_ISLNK(s.st_mode) || s.st_nlink > 1) {
    int ret = simple_copy(from, to);
    if (ret == 0) {
      unlink(from);
    } else {
      int saved = errno;
      std::fprintf(stderr, "%s: %s: ", program_name, to);
      errno = saved;
      std::perror("simple_copy");
      // The target may already be cut short: the temporary file can be the
      // only complete copy of the result, so it stays.
      std::fprintf(stderr, "%s: the stripped copy is kept in %s\n", program_name, from);
    }
    return ret;
  }

  int ret = rename(from, to);
  if (ret != 0) {
    int saved = errno;
    std::fprintf(stderr, "%s: %s: ", program_name, to);
    errno = saved;
    std::perror("rename");
    unlink(from);
    return ret;
  }
  // The set-id and sticky bits come back only together with the old owner.
  chmod(to, s.st_mode & 0777);
  if (chown(to, s.st_uid, s.st_gid) == 0) chmod(to, s.st_mode & 07777);
  return ret;
}

bool same_file(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void set_times(const char* path, const struct stat* statbuf) {
  struct utimbuf tb;
  tb.actime = statbuf->st_atime;
  tb.modtime = statbuf->st_mtime;
  if (utime(path, &tb) != 0) {
    int saved = errno;
    std::fprintf(stderr, "%s: ", path);
    errno = saved;
    std::perror("can not set time");
  }
}
