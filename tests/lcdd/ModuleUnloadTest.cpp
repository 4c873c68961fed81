// LCDd loads the driver module, uses it and unloads it again (dlclose), as it does when it ends
// or reloads its drivers: whatever the module started (the HID backends' threads, hidapi's and
// libusb's state and threads) must be gone by then, or it runs on inside the server without the
// module's code.

#include "lcdd/LcdProcApi.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>

// The server's log, which the module calls; the test program exports it as LCDd does.
extern "C" __attribute__((visibility("default"))) void report(const int level, const char* format,
                                                              ...) {
  (void)level;
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}

namespace {

int Threads() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  while (const dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

int StorePrivate(Driver* driver, void* data) {
  driver->private_data = data;
  return 0;
}

const char* NoSetting(const char*, const char*, int, const char* fallback) {
  return fallback;
}

TEST(ModuleUnloadTest, UnloadingTheModuleLeavesNoThreadOfItsBehind) {
  // No panels of this user's desktop: a runtime directory of the test's own.
  char runtime[] = "/tmp/vq-unload-XXXXXX";
  ASSERT_NE(mkdtemp(runtime), nullptr);
  setenv("XDG_RUNTIME_DIR", runtime, 1);

  // A sanitizer's runtime starts a thread of its own with the first thread: that one is there
  // before the count. A thread that has been joined may still be listed for a moment while the
  // kernel ends it: the count waits for it to go, and afterwards for the module's threads.
  pid_t starter = 0;
  std::thread([&] { starter = gettid(); }).join();
  const std::string starterTask = "/proc/self/task/" + std::to_string(starter);
  ASSERT_TRUE(testsupport::WaitFor([&] { return access(starterTask.c_str(), F_OK) != 0; }));
  const int before = Threads();
  void* module = dlopen(VELQUON_LCDD_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using Call = void (*)(Driver*);
  auto init = reinterpret_cast<int (*)(Driver*)>(dlsym(module, "velquon_init"));
  auto flush = reinterpret_cast<Call>(dlsym(module, "velquon_flush"));
  auto getKey = reinterpret_cast<const char* (*)(Driver*)>(dlsym(module, "velquon_get_key"));
  auto close = reinterpret_cast<Call>(dlsym(module, "velquon_close"));
  ASSERT_TRUE(init && flush && getKey && close);

  Driver driver{};
  char name[] = "velquon";
  driver.name = name;
  driver.store_private_ptr = StorePrivate;
  driver.config_get_string = NoSetting;
  ASSERT_EQ(init(&driver), 0);
  flush(&driver);  // the first call after LCDd's fork: the backends start here
  EXPECT_EQ(getKey(&driver), nullptr);
  const int running = Threads();
  EXPECT_GT(running, before) << "the module's backends run threads (USB hotplug, socket watch)";
  close(&driver);
  ASSERT_EQ(dlclose(module), 0) << dlerror();
  EXPECT_TRUE(testsupport::WaitFor([&] { return Threads() == before; }, 10000, 10))
      << Threads() << " threads, " << before
      << " before: threads left behind by the unloaded module";
  rmdir((std::string(runtime) + "/velquon").c_str());
  rmdir(runtime);
}

}  // namespace
