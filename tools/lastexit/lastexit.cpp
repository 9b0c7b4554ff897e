// halvern-last-exit PROGRAM [ARGUMENTS...]
//
// Runs PROGRAM and stays until it and every process it started detached (which become this
// process's children: it is their subreaper) have ended. Its own exit status is that of the
// instance of PROGRAM that ended last: after a sign-in the application starts a new instance of
// itself and ends, so the status is the new instance's, the one the user saw last. Helper
// processes of other programs (a web engine's) that are left here and end later do not count;
// an instance is a process of PROGRAM's name. A process ended by a signal counts as 128 + the
// signal's number. SIGINT, SIGTERM and SIGHUP ask every child to quit
// (as SIGTERM, which no child started in the background ignores), so Ctrl+C in the terminal quits
// whichever instance runs; they are asked again every half second until all have gone (a process
// that was being started when asked, between its fork and its exec, can miss the request).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <initializer_list>
#include <sys/prctl.h>
#include <sys/time.h>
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

// The kernel's name of a process (at most 15 bytes), still readable while it waits to be reaped.
bool nameOf(pid_t pid, char *name, size_t size)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/comm", long(pid));
    FILE *comm = std::fopen(path, "r");
    if (!comm)
        return false;
    const bool read = std::fgets(name, int(size), comm) != nullptr;
    std::fclose(comm);
    if (read)
        name[std::strcspn(name, "\n")] = '\0';
    return read;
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

    // The program's name as the kernel keeps it: its file name, cut to 15 bytes.
    char programName[16] = {};
    const char *slash = std::strrchr(argv[1], '/');
    std::snprintf(programName, sizeof programName, "%s", slash ? slash + 1 : argv[1]);

    int lastStatus = 0;       // of the last instance
    int lastOtherStatus = 0;  // of the last process, when no instance was seen to end
    bool instanceEnded = false;
    bool quitting = false;
    for (;;) {
        if (g_pendingSignal) {
            g_pendingSignal = 0;
            if (!quitting) {
                quitting = true;
                // The alarm comes as the signals do (without SA_RESTART, the wait below returns),
                // and asks again.
                sigaction(SIGALRM, &action, nullptr);
                const itimerval everyHalfSecond{{0, 500000}, {0, 500000}};
                setitimer(ITIMER_REAL, &everyHalfSecond, nullptr);
            }
            forwardToChildren(SIGTERM);
        }
        // Looked at before it is reaped, while its name can still be read.
        siginfo_t info {};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) == 0 && info.si_pid > 0) {
            char name[32] = {};
            const bool instance = info.si_pid == child || (nameOf(info.si_pid, name, sizeof name) && std::strcmp(name, programName) == 0);
            int status = 0;
            while (waitpid(info.si_pid, &status, 0) < 0 && errno == EINTR) {
            }
            int code = 0;
            if (WIFEXITED(status))
                code = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                code = 128 + WTERMSIG(status);
            if (instance) {
                lastStatus = code;
                instanceEnded = true;
            } else {
                lastOtherStatus = code;
            }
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
    return instanceEnded ? lastStatus : lastOtherStatus;
}
