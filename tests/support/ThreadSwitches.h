#pragma once

// Context switches of this process's threads, read from /proc: every
// switch, voluntary or not, is one wake-up of the thread. Tests and
// benchmarks count them to see what an idle station costs.

#include <map>

namespace testsupport {

// The calling thread's id as /proc names it.
int current_thread_id();

// Voluntary plus involuntary switches of one thread of this process so far;
// -1 when the thread is gone or /proc cannot be read.
long thread_switches(int tid);

// The voluntary switches alone: how often the thread has gone to sleep or
// waited, which preemption by a loaded machine does not add to.
long thread_waits(int tid);

// The same for every thread of this process, by thread id.
std::map<int, long> process_thread_switches();

// Switches of every thread of this process but the calling one between two
// readings; threads present in only one of them are left out.
long switches_between(const std::map<int, long>& before, const std::map<int, long>& after, int except_tid);

}  // namespace testsupport
