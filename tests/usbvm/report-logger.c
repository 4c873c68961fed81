// report-logger [--ready FILE] DEVICE LOG
//
// Logs every output report that an emulated panel's special-mode interface receives: reads the
// gadget's /dev/hidgN and appends one line of 8 upper-case hex bytes per report to LOG, as
// `panel log` does, but keeps up with a burst of reports.
//
// The gadget takes output reports by SET_REPORT and keeps only one of them until it is read: a
// report that arrives before the previous one has been read replaces it, and the host cannot tell
// (its control transfer has completed). A real panel would hold the host off until it has taken a
// report; the emulated one cannot. So the reading thread runs at real-time priority, touches
// nothing but its own locked memory, and leaves the formatting and writing of the log to the
// main thread, which appends what has come in every few milliseconds.
//
// Runs until SIGTERM or SIGINT, or until the device goes away (the panel is unplugged); the log is
// complete when it has exited. FILE, if given, is created once the device is open and being read.
// Exit status: 0, or 1 when something went wrong (said on standard error).
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

enum { kReportLength = 8, kCapacity = 1 << 20, kFlushIntervalNs = 5 * 1000 * 1000 };

static unsigned char (*gReports)[kReportLength];
static atomic_size_t gCount;       // reports stored by the reader
static atomic_int gReaderEnded;    // the reader has returned
static atomic_int gStopRequested;  // the main thread asks the reader to end
static atomic_int gOverflow;
static int gDevice = -1;
static int gReadError;  // errno of the read that ended the reader, 0 for none

static void wakeReader(int signal) {
  (void)signal;  // only interrupts the reader's read()
}

static void* readReports(void* unused) {
  (void)unused;
  unsigned char buffer[64];
  while (!atomic_load(&gStopRequested)) {
    const ssize_t n = read(gDevice, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      gReadError = errno;
      break;
    }
    if (n == 0) break;
    const size_t count = atomic_load_explicit(&gCount, memory_order_relaxed);
    if (count == kCapacity) {
      atomic_store(&gOverflow, 1);
      continue;
    }
    memset(gReports[count], 0, kReportLength);
    memcpy(gReports[count], buffer, n < kReportLength ? (size_t)n : kReportLength);
    atomic_store_explicit(&gCount, count + 1, memory_order_release);
  }
  atomic_store(&gReaderEnded, 1);
  return NULL;
}

// Appends the reports from *written up to the count stored so far to the log.
static int appendReports(int log, size_t* written) {
  static char text[4096 * 3 * kReportLength];
  const size_t count = atomic_load_explicit(&gCount, memory_order_acquire);
  while (*written < count) {
    size_t used = 0;
    for (; *written < count && used + 3 * kReportLength <= sizeof text; ++*written) {
      for (int i = 0; i < kReportLength; ++i) {
        static const char digits[] = "0123456789ABCDEF";
        const unsigned char byte = gReports[*written][i];
        text[used++] = digits[byte >> 4];
        text[used++] = digits[byte & 15];
        text[used++] = i + 1 < kReportLength ? ' ' : '\n';
      }
    }
    for (size_t done = 0; done < used;) {
      const ssize_t n = write(log, text + done, used - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        perror("report-logger: writing the log");
        return -1;
      }
      done += (size_t)n;
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  const char* ready = NULL;
  int arg = 1;
  if (argc > 2 && strcmp(argv[1], "--ready") == 0) {
    ready = argv[2];
    arg = 3;
  }
  if (argc - arg != 2) {
    fprintf(stderr, "usage: report-logger [--ready FILE] DEVICE LOG\n");
    return 2;
  }
  const char* deviceName = argv[arg];
  const char* logName = argv[arg + 1];

  // Signals to end on are taken by sigtimedwait() in the main thread; the reader is woken from
  // its read() by SIGUSR1.
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGTERM);
  sigaddset(&endSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &endSignals, NULL);
  struct sigaction wake;
  memset(&wake, 0, sizeof wake);
  wake.sa_handler = wakeReader;  // no SA_RESTART: read() returns EINTR
  sigaction(SIGUSR1, &wake, NULL);

  // Nothing may make the reader wait for its own memory: no transparent huge pages (khugepaged
  // would collapse them under its feet, leaving it blocked for milliseconds), everything locked.
  if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) perror("report-logger: PR_SET_THP_DISABLE");
  gReports = malloc(sizeof *gReports * kCapacity);
  if (!gReports) {
    fprintf(stderr, "report-logger: out of memory\n");
    return 1;
  }
  memset(gReports, 0, sizeof *gReports * kCapacity);  // fault every page in before locking
  if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0) perror("report-logger: mlockall");

  gDevice = open(deviceName, O_RDONLY);
  if (gDevice < 0) {
    fprintf(stderr, "report-logger: %s: %s\n", deviceName, strerror(errno));
    return 1;
  }
  const int log = open(logName, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (log < 0) {
    fprintf(stderr, "report-logger: %s: %s\n", logName, strerror(errno));
    return 1;
  }

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  struct sched_param priority = {.sched_priority = sched_get_priority_max(SCHED_FIFO)};
  pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attributes, SCHED_FIFO);
  pthread_attr_setschedparam(&attributes, &priority);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  CPU_SET(0, &cpus);
  pthread_attr_setaffinity_np(&attributes, sizeof cpus, &cpus);
  pthread_t reader;
  int failed = pthread_create(&reader, &attributes, readReports, NULL);
  if (failed == EPERM) {
    fprintf(stderr, "report-logger: no real-time priority here; reports may be missed\n");
    failed = pthread_create(&reader, NULL, readReports, NULL);
  }
  if (failed) {
    fprintf(stderr, "report-logger: cannot start the reader: %s\n", strerror(failed));
    return 1;
  }

  if (ready) {
    const int file = open(ready, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file >= 0) close(file);
  }

  size_t written = 0;
  int status = 0;
  const struct timespec interval = {0, kFlushIntervalNs};
  for (;;) {
    const int signal = sigtimedwait(&endSignals, NULL, &interval);
    if (appendReports(log, &written) != 0) status = 1;
    if (signal > 0 || atomic_load(&gReaderEnded)) break;
  }
  atomic_store(&gStopRequested, 1);
  while (!atomic_load(&gReaderEnded)) {
    pthread_kill(reader, SIGUSR1);
    const struct timespec pause = {0, 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  pthread_join(reader, NULL);
  if (appendReports(log, &written) != 0) status = 1;
  if (close(log) != 0) status = 1;
  if (atomic_load(&gOverflow)) {
    fprintf(stderr, "report-logger: more than %d reports; the rest were not logged\n", kCapacity);
    status = 1;
  }
  if (gReadError && gReadError != ESHUTDOWN && gReadError != ENODEV) {
    fprintf(stderr, "report-logger: reading %s: %s\n", deviceName, strerror(gReadError));
    status = 1;
  }
  return status;
}
