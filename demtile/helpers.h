// Threads that help the calling one with its work.
#pragma once

#include <cstddef>
#include <thread>
#include <utility>

namespace demtile {

// The processors this program may run on (at least 1).
int usable_processors();

// The processor the calling thread runs on; -1 where that is not known.
int current_processor();

// Moves the calling thread to another processor where it runs on
// `processor`, and lets it run on any of them again.
void leave_processor(int processor);

// Gives the threads started from now on stacks of HELPER_STACK bytes: the
// helpers need little, and the system's 8 MiB would count against a limit on
// the program's address space.
constexpr std::size_t HELPER_STACK = std::size_t{1} << 20;
void use_small_stacks();

// Starts `work` on a thread of its own; throws std::system_error where no
// thread can be started (std::bad_alloc where memory is short). The system starts a new thread on the processor of
// the one that starts it, which then waits, often for milliseconds on a
// virtual machine, until one of them is moved: the new thread moves itself.
template <class Work>
std::thread start_helper(Work work) {
    use_small_stacks();
    const int starter = current_processor();
    return std::thread([starter, work = std::move(work)]() mutable {
        leave_processor(starter);
        work();
    });
}

}  // namespace demtile
