#pragma once

// The number of processors this process may run on (its affinity mask, as
// taskset or a cgroup's cpuset leaves it), at least 1. Never fails: when the
// system cannot tell, the machine's count.
unsigned usable_cpu_count();
