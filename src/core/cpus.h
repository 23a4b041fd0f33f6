#pragma once

// The number of CPUs this process may run on, which a container, taskset or
// a job's affinity may make fewer than the machine has; at least 1.
// Thread-safe.
int usable_cpus();
