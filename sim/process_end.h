// Whether the process is ending.  On Windows the system ends every other
// thread of a process before it lets its libraries go, wherever those threads
// are: a delivery thread may die inside a wait on its camera's condition
// variable, or holding a lock, and then destroying that camera would wait for
// it for ever (destroying a condition variable waits for its waiters).  Nothing
// that such a thread used may be destroyed or joined then; the system takes it
// all back with the process.  POSIX: never (exit leaves the threads running,
// and the library's destruction stops and joins them).
#pragma once

namespace qelsim {

bool ProcessEnding();

}  // namespace qelsim
