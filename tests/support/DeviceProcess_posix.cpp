// Starting and ending the simulator on POSIX: posix_spawn of tools/device_sim
// in the nearest folder above this program that has it; standard input goes
// to /dev/null, standard output to /dev/null or to a pipe that is never read,
// standard error is shared with the test.
#include "BuiltProgram.h"
#include "DeviceProcess.h"
#include "SysUtils.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

constexpr int kPollMs = 10;

}  // namespace

void DeviceProcess::Spawn(const std::vector<std::string>& arguments, Output output) {
    const std::string path = BuiltProgram("tools/device_sim");
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    int pipeEnds[2] = {-1, -1};
    if (output == Output::UnreadPipe) {
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("device process: no pipe");
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeEnds[1] >= 0) close(pipeEnds[1]);
    if (pipeEnds[0] >= 0) unreadOutput_ = pipeEnds[0];
    if (error != 0) throw std::runtime_error("device process: cannot start " + path);
    process_ = pid;
}

// Reaps the simulator when it has ended.
bool DeviceProcess::Exited() {
    if (process_ == 0) return true;
    int status = 0;
    if (waitpid(static_cast<pid_t>(process_), &status, WNOHANG) == 0) return false;
    process_ = 0;
    return true;
}

// SIGTERM first; SIGKILL when it has not ended within the limit.
void DeviceProcess::Stop() {
    if (unreadOutput_ != 0) close(static_cast<int>(unreadOutput_));
    unreadOutput_ = 0;
    if (process_ == 0) return;
    kill(static_cast<pid_t>(process_), SIGTERM);
    const std::int64_t deadline = MonotonicMilliseconds() + kStopLimitMs;
    while (!Exited() && MonotonicMilliseconds() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    if (process_ != 0) {
        kill(static_cast<pid_t>(process_), SIGKILL);
        waitpid(static_cast<pid_t>(process_), nullptr, 0);
        process_ = 0;
    }
}
