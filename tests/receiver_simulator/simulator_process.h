// skrib-receiver-sim as a process of a test: its standard input and output
// on pipes of the test's, for the control lines and their answers.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace skrib::sim {

class SimulatorProcess {
public:
    // Starts the program at path with the arguments.
    SimulatorProcess(const std::string &path, std::vector<std::string> arguments);
    // Ends it: its input closed, then killed when it does not end within 5 s.
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;

    bool running() const { return pid_ > 0; }
    // The next line it writes, or nothing when none comes within the limit.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    // The lines of one control line's answer, its final "ok" or "error: ..." last.
    std::vector<std::string> control(const std::string &line);
    void closeInput();
    void signal(int number);
    // The exit status once the program has ended within the limit.
    std::optional<int> exitStatus(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffered_;
};

} // namespace skrib::sim
