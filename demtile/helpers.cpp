/*
 * Asks Linux which processors the calling thread may use, sets the default stack size of later
 * threads, and moves a thread by briefly narrowing its affinity mask.
 */
#include "helpers.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace demtile {

int usable_processors() {
    int processors = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) processors = CPU_COUNT(&set);
    if (processors <= 0) processors = static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency gives 0 where the count is not known.
    return std::max(processors, 1);
}

void use_small_stacks() {
    // The initializer runs once however many threads call, so a failure is not retried.
    static const bool set = [] {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) return false;
        const bool done = pthread_attr_setstacksize(&attributes, HELPER_STACK) == 0 &&
                          pthread_setattr_default_np(&attributes) == 0;
        pthread_attr_destroy(&attributes);
        return done;
    }();
    (void)set;
}

int current_processor() { return sched_getcpu(); }

void leave_processor(int processor) {
    if (processor < 0 || processor >= CPU_SETSIZE || sched_getcpu() != processor) return;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return;
    cpu_set_t others = allowed;
    CPU_CLR(static_cast<std::size_t>(processor), &others);
    // With 0 to 3 allowed and `processor` 2, the mask 0, 1, 3 forces the move; the full mask then
    // returns.
    if (sched_setaffinity(0, sizeof others, &others) == 0) sched_setaffinity(0, sizeof allowed, &allowed);
}

}  // namespace demtile
