// halvern-last-exit PROGRAM [ARGUMENTS...]
//
// Runs PROGRAM and stays until it and every process it started detached (which become this
// process's children: it is their subreaper) have ended. Its own exit status is that of the
// process that ended last: after a sign-in the application starts a new instance of itself and
// ends, so the status is the new instance's, the one the user saw last. A process ended by a
// signal counts as 128 + the signal's number. SIGINT, SIGTERM and SIGHUP ask every child to quit
// (as SIGTERM, which no child started in the background ignores), so Ctrl+C in the terminal quits
// whichever instance runs.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <initializer_list>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_pendingSignal = 0;

void remember(int signal) { g_pendingSignal = signal; }

// Sends `signal` to every direct child of this process (read from /proc).
void forwardToChildren(int signal)
{
    const pid_t self = getpid();
    DIR *proc = opendir("/proc");
    if (!proc)
        return;
    while (dirent *entry = readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE *stat = std::fopen(path, "r");
        if (!stat)
            continue;
        char buffer[512] = {};
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, stat);
        std::fclose(stat);
        buffer[n] = '\0';
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        const char *close = std::strrchr(buffer, ')');
        char state = 0;
        long parent = 0;
        if (close && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2 && parent == self)
            kill(pid_t(pid), signal);
    }
    closedir(proc);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        std::perror("halvern-last-exit: prctl(PR_SET_CHILD_SUBREAPER)");

    struct sigaction action {};
    action.sa_handler = remember;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);

    const pid_t child = fork();
    if (child < 0) {
        std::perror("halvern-last-exit: fork");
        return 1;
    }
    if (child == 0) {
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaction(signal, &defaults, nullptr);
        execvp(argv[1], argv + 1);
        std::fprintf(stderr, "halvern-last-exit: cannot run %s: %s\n", argv[1], std::strerror(errno));
        _exit(127);
    }

    int lastStatus = 0;
    bool quitting = false;
    for (;;) {
        if (g_pendingSignal) {
            g_pendingSignal = 0;
            quitting = true;
            forwardToChildren(SIGTERM);
        }
        int status = 0;
        const pid_t ended = waitpid(-1, &status, 0);
        if (ended > 0) {
            if (WIFEXITED(status))
                lastStatus = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                lastStatus = 128 + WTERMSIG(status);
            // A process that ends leaves its own children to this one: an instance asked to quit
            // while it was starting the next one leaves that one here, and it is asked too.
            if (quitting)
                forwardToChildren(SIGTERM);
            continue;
        }
        if (errno == EINTR)
            continue; // the signal is handled at the top
        break; // ECHILD: nobody is left
    }
    return lastStatus;
}
