// The crash checks' Windows-only ways of ending the process: ExitProcess, which, like
// _exit, runs no code of the process on the way, and Ctrl-C to the run's console.
#include <windows.h>

#include <chrono>
#include <iostream>
#include <thread>

#include <brimlet/declare.hpp>

BRIMLET_CHECK(crash_exit_process) {
    std::cout << "before the end of ends_by_exit_process" << std::endl;
    ::ExitProcess(7);
}

// Ctrl-C as a user would press it, to every process of the console the run is in, once the
// checks started beside it have had time to finish. The run is to stop before the sleep
// after it ends.
BRIMLET_CHECK(ctrl_c_to_the_console) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    std::this_thread::sleep_for(std::chrono::seconds(60));
}
