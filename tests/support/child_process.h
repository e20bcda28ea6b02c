// Starting one of the build's programs from a test, as a player's shell would: in a folder of its own,
// with extra environment, its standard output and error together in one file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velto_test {

struct ChildProcess {
    std::filesystem::path folder;                   // the working folder
    std::map<std::string, std::string> environment; // set on top of the test's own
    std::filesystem::path output;                   // standard output and error
    bool own_process_group = false;                 // so that one signal reaches its workers too
};

// Forks and runs `program` with `args`; the child's pid. A child that cannot enter the folder or open
// the output exits with 126, one that cannot run the program with 127.
pid_t startChild(const ChildProcess& child, const std::string& program, const std::vector<std::string>& args);

// Runs `program` to its end and reads its output file into `output`: its exit status (128 + the signal
// when a signal ended it), or -1 when it was killed after `seconds`; the output then ends with a line
// saying so and, where gdb is installed, the stacks of its threads at that moment.
int runChild(const ChildProcess& child, const std::string& program, const std::vector<std::string>& args,
             int seconds, std::string& output);

} // namespace velto_test
