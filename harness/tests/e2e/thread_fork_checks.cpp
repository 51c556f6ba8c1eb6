// The check of thread_checks that forks, for POSIX systems: a process the check forks
// inherits the harness's handlers for exit and _exit, and still ends as it asks, without
// speaking for the check.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <brimlet/assert.hpp>
#include <brimlet/declare.hpp>

using namespace brimlet;

BRIMLET_CHECK(forked_children_exit) {
    for (const bool underscore : {false, true}) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (underscore) ::_exit(7);
            std::exit(7);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        assert_equal(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 7);
    }
}
