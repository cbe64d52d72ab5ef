/* The floor for zeb's runs: a static C program that does the same file work
 * as a run of zeb and nothing else, no ranking, no layout, no checks beyond
 * what the work itself needs. bench/run.sh builds it with cc -O2 -static and
 * times zeb against it.
 *
 *   floor in DIR NAME            IN: the board lock, the log read up to the
 *                                door's record, today's local date, the
 *                                record written back
 *   floor out DIR NAME BYTES     OUT: the same without the date, then the
 *                                settings read and a graph of BYTES bytes
 *                                put in place of DIR/DOORSTAT.ANS as zeb
 *                                does: written into the spare file the last
 *                                replacement left (under a lease, so that
 *                                nobody has it open) or a new one, and
 *                                swapped with the old graph in one rename
 *   floor reset DIR NAME         RESET: the record zeroed, the records with
 *                                accesses copied to a scratch file, forced
 *                                to disk, renamed over the log, and the
 *                                directory forced to disk
 *   floor --history in|out ...   the same, and then, still under the lock,
 *                                one 40-byte record added to the usage
 *                                history DIR/ZEB.CFH as zeb adds it: the
 *                                file opened, its size taken, the record
 *                                written after its last whole record, the
 *                                file closed
 *
 * bench/make_board puts the door last in the log. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kRecord = 41, kBlockRecords = 1024 };

static unsigned char block[kBlockRecords * kRecord];

static int with_history;

static void die(const char *what) {
  perror(what);
  exit(1);
}

static int open_in(const char *dir, const char *name, int flags) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  const int fd = open(path, flags | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) die(path);
  return fd;
}

static void lock_board(const char *dir) {
  const int fd = open_in(dir, "ZEB.CFK", O_RDWR | O_CREAT);
  struct flock range;
  memset(&range, 0, sizeof range);
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_len = 1;
  if (fcntl(fd, F_OFD_SETLKW, &range) != 0) die("lock");
  /* Held until the process ends. */
}

/* Reads the log in blocks until the record named `name`; its offset. A
 * door not in the log gets a zeroed record at the end, as in zeb. */
static off_t find(int log, const char *name, unsigned char *record) {
  for (off_t offset = 0;; offset += (off_t)sizeof block) {
    const ssize_t got = pread(log, block, sizeof block, offset);
    if (got < 0) die("read");
    for (ssize_t at = 0; at + kRecord <= got; at += kRecord) {
      if (strncasecmp((const char *)block + at, name, 20) == 0) {
        memcpy(record, block + at, kRecord);
        return offset + at;
      }
    }
    if (got < (ssize_t)sizeof block) {
      memset(record, 0, kRecord);
      strncpy((char *)record, name, 20);
      return offset + got;
    }
  }
}

static void write_back(int log, const unsigned char *record, off_t at) {
  if (pwrite(log, record, kRecord, at) != kRecord) die("write");
}

/* The history record of the change: the time, the name in 22 bytes, the
 * kind; the rest zero, as the floor credits no seconds. */
static void add_to_history(const char *dir, const unsigned char *record, char kind) {
  if (!with_history) return;
  const int history = open_in(dir, "ZEB.CFH", O_WRONLY);
  struct stat status;
  if (fstat(history, &status) != 0) die("history");
  unsigned char entry[40] = {0};
  const long long now = (long long)time(NULL);
  memcpy(entry, &now, 8);
  memcpy(entry + 8, record, 22);
  entry[30] = (unsigned char)kind;
  if (pwrite(history, entry, sizeof entry, status.st_size - status.st_size % 40) != (ssize_t)sizeof entry) die("history");
  close(history);
}

static void in(const char *dir, const char *name) {
  lock_board(dir);
  const int log = open_in(dir, "ZEB.CFL", O_RDWR | O_CREAT);
  unsigned char record[kRecord];
  const off_t at = find(log, name, record);
  const time_t now = time(NULL);
  struct tm today;
  localtime_r(&now, &today);
  const unsigned start = (unsigned)now;
  memcpy(record + 22, &start, 4);
  record[26]++;
  char date[40];
  const int length = snprintf(date, sizeof date, "%d/%d/%d", today.tm_mon + 1, today.tm_mday, today.tm_year);
  memset(record + 32, 0, 9);
  memcpy(record + 32, date, length < 9 ? (size_t)length : 9);
  write_back(log, record, at);
  add_to_history(dir, record, 'I');
  close(log);
}

static void out(const char *dir, const char *name, long graph_bytes) {
  lock_board(dir);
  const int log = open_in(dir, "ZEB.CFL", O_RDWR | O_CREAT);
  unsigned char record[kRecord];
  write_back(log, record, find(log, name, record));
  add_to_history(dir, record, 'O');

  const int settings = open_in(dir, "ZEB.CF", O_RDONLY);
  char text[16384];
  if (read(settings, text, sizeof text) < 0) die("settings");
  close(settings);

  char *graph = malloc((size_t)graph_bytes);
  if (graph == NULL) die("malloc");
  memset(graph, 'x', (size_t)graph_bytes);
  char spare[4096], target[4096];
  snprintf(spare, sizeof spare, "%s/.DOORSTAT.ANS.zeb-spare", dir);
  snprintf(target, sizeof target, "%s/DOORSTAT.ANS", dir);
  int fd = open(spare, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  const int reused = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  if (!reused) {
    if (fd >= 0) close(fd);
    unlink(spare);
    fd = open(spare, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) die(spare);
  }
  close(log);
  if (pwrite(fd, graph, (size_t)graph_bytes, 0) != graph_bytes) die("graph");
  if (reused && (ftruncate(fd, graph_bytes) != 0 || fcntl(fd, F_SETLEASE, F_UNLCK) != 0)) die("graph");
  close(fd);
  if (renameat2(AT_FDCWD, spare, AT_FDCWD, target, RENAME_EXCHANGE) != 0 && rename(spare, target) != 0) die("rename");
  free(graph);
}

static void reset(const char *dir, const char *name) {
  lock_board(dir);
  const int log = open_in(dir, "ZEB.CFL", O_RDWR | O_CREAT);
  unsigned char record[kRecord];
  const off_t at = find(log, name, record);
  memset(record + 22, 0, 10);
  write_back(log, record, at);

  char path[4096], target[4096];
  snprintf(path, sizeof path, "%s/ZEB.CF$", dir);
  snprintf(target, sizeof target, "%s/ZEB.CFL", dir);
  unlink(path);
  const int fresh = open_in(dir, "ZEB.CF$", O_RDWR | O_CREAT | O_EXCL);
  static unsigned char kept[sizeof block];
  off_t written = 0;
  for (off_t offset = 0;; offset += (off_t)sizeof block) {
    const ssize_t got = pread(log, block, sizeof block, offset);
    if (got < 0) die("read");
    size_t n = 0;
    for (ssize_t r = 0; r + kRecord <= got; r += kRecord) {
      if (block[r + 26] == 0 && block[r + 27] == 0) continue;
      memcpy(kept + n, block + r, kRecord);
      n += kRecord;
    }
    if (n > 0 && pwrite(fresh, kept, n, written) != (ssize_t)n) die("write");
    written += (off_t)n;
    if (got < (ssize_t)sizeof block) break;
  }
  if (fsync(fresh) != 0) die("fsync");
  close(fresh);
  close(log);
  if (rename(path, target) != 0) die("rename");
  const int directory = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || fsync(directory) != 0) die("directory");
  close(directory);
}

int main(int argc, char **argv) {
  if (argc > 1 && strcmp(argv[1], "--history") == 0) {
    with_history = 1;
    argv[1] = argv[0];
    argc--;
    argv++;
  }
  if (argc == 4 && strcmp(argv[1], "in") == 0) {
    in(argv[2], argv[3]);
  } else if (argc == 5 && strcmp(argv[1], "out") == 0) {
    out(argv[2], argv[3], atol(argv[4]));
  } else if (argc == 4 && strcmp(argv[1], "reset") == 0) {
    reset(argv[2], argv[3]);
  } else {
    fprintf(stderr, "usage: floor [--history] in DIR NAME | floor [--history] out DIR NAME GRAPH_BYTES | floor reset DIR NAME\n");
    return 2;
  }
  return 0;
}
