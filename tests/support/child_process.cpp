// SPDX-License-Identifier: MIT
// The tests' child process on POSIX: fork.
#include "support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

namespace kestravo::testing {

ChildEnd RunInChild(ChildBody body, size_t index) {
    ChildEnd end;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return end;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        dup2(pipeFds[1], STDERR_FILENO);
        // _exit skips the exit handlers and stdio buffers inherited from the parent.
        _exit(body(index));
    }
    // While the parent holds a write end, the read loop below never sees end of file.
    close(pipeFds[1]);
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) end.err.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    // Reaping follows the drain because a child that fills the pipe blocks until it is read.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return end;
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : -1;
    return end;
}

void RunChildBody(ChildBody, const std::string&) {}

}  // namespace kestravo::testing
