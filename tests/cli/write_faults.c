/* A preloaded library that makes one write-side call fail on the files of one folder, as a full
 * or failing disk would: the Nth write (write, pwrite, writev), fsync (or fdatasync) or close
 * there returns -1 with the errno asked for. Every call of that kind before it goes through.
 *
 *   WRITE_FAULT_FOLDER  the folder whose files fail (by the descriptor's path)
 *   WRITE_FAULT_CALL    write, fsync or close
 *   WRITE_FAULT_AT      which call of that kind fails, from 1; 0 only counts them
 *   WRITE_FAULT_ERRNO   the errno given (a number)
 *   WRITE_FAULT_COUNT   a file that gets the number of calls of that kind seen, at exit
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long seen;

static const char* setting(const char* name) {
  const char* value = getenv(name);
  return value != NULL ? value : "";
}

static int inFolder(int fd) {
  const char* folder = setting("WRITE_FAULT_FOLDER");
  if (folder[0] == '\0') return 0;
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return 0;
  path[length] = '\0';
  const size_t folderLength = strlen(folder);
  return strncmp(path, folder, folderLength) == 0 && path[folderLength] == '/';
}

/* Whether this call, of kind `call` on `fd`, is the one that fails. */
static int failsNow(const char* call, int fd) {
  if (strcmp(setting("WRITE_FAULT_CALL"), call) != 0 || !inFolder(fd)) return 0;
  const long number = __atomic_add_fetch(&seen, 1, __ATOMIC_SEQ_CST);
  return number == atol(setting("WRITE_FAULT_AT"));
}

static void fail(void) { errno = atoi(setting("WRITE_FAULT_ERRNO")); }

__attribute__((destructor)) static void writeCount(void) {
  const char* name = setting("WRITE_FAULT_COUNT");
  if (name[0] == '\0') return;
  FILE* file = fopen(name, "w");
  if (file == NULL) return;
  fprintf(file, "%ld\n", __atomic_load_n(&seen, __ATOMIC_SEQ_CST));
  fclose(file);
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t write(int fd, const void* bytes, size_t size) {
  if (failsNow("write", fd)) return fail(), -1;
  return NEXT(write)(fd, bytes, size);
}

ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at) {
  if (failsNow("write", fd)) return fail(), -1;
  return NEXT(pwrite)(fd, bytes, size, at);
}

ssize_t pwrite64(int fd, const void* bytes, size_t size, off_t at) {
  if (failsNow("write", fd)) return fail(), -1;
  return NEXT(pwrite64)(fd, bytes, size, at);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  if (failsNow("write", fd)) return fail(), -1;
  return NEXT(writev)(fd, parts, count);
}

int fsync(int fd) {
  if (failsNow("fsync", fd)) return fail(), -1;
  return NEXT(fsync)(fd);
}

int fdatasync(int fd) {
  if (failsNow("fsync", fd)) return fail(), -1;
  return NEXT(fdatasync)(fd);
}

/* A close that fails has still closed the descriptor, as on Linux. */
int close(int fd) {
  const int fails = failsNow("close", fd);
  const int closed = NEXT(close)(fd);
  if (fails) return fail(), -1;
  return closed;
}
