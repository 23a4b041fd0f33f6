#include <gtest/gtest.h>
#include <sched.h>

#include "core/cpus.h"

namespace {

// taskset narrows the mask; the count must follow it, not the machine's.
TEST(UsableCpuCount, FollowsTheAffinityMask) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(0, sched_getaffinity(0, sizeof all, &all));
  EXPECT_EQ(static_cast<unsigned>(CPU_COUNT(&all)), usable_cpu_count());
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
  EXPECT_EQ(1u, usable_cpu_count());
  ASSERT_EQ(0, sched_setaffinity(0, sizeof all, &all));
}

}  // namespace
