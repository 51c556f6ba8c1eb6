// The crash checks' Windows-only way of ending the process: ExitProcess, which, like
// _exit, runs no code of the process on the way.
#include <windows.h>

#include <iostream>

#include <brimlet/declare.hpp>

BRIMLET_CHECK(crash_exit_process) {
    std::cout << "before the end of ends_by_exit_process" << std::endl;
    ::ExitProcess(7);
}
