#include "tests/support/crash_report.h"

#include <QStandardPaths>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Filled before any crash: the handler itself only reads them.
char g_case[512] = "(before the first case)";
char g_gdb[4096] = "";
char g_altStack[64 * 1024];

void writeText(const char *text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= size_t(written);
    }
}

// Decimal digits of a non-negative number, without the C library's formatting (not safe here).
void formatNumber(long value, char (&out)[24])
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 23);
    for (int i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    out[count] = '\0';
}

// Every thread's stack from gdb attached to this process; false when gdb could not be run.
bool reportWithGdb()
{
    if (g_gdb[0] == '\0')
        return false;
    char pid[24];
    formatNumber(long(::getpid()), pid);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ::execl(g_gdb, "gdb", "-nx", "-batch", "-p", pid, "-ex", "thread apply all bt 40", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // gdb has a minute; a hung one must not keep the test from ending.
    for (int waited = 0; waited < 600; ++waited) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) && WEXITSTATUS(status) != 127;
        if (done < 0)
            return false;
        const timespec pause{0, 100 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return true;
}

// The hang watch: one thread that waits for the running case's deadline.
struct CaseWatch {
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    unsigned generation = 0;
    bool reporting = false;
    char name[sizeof g_case] = "";

    CaseWatch()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            const unsigned watched = generation;
            const auto moved = [&] { return generation != watched; };
            if (deadline == std::chrono::steady_clock::time_point::max()) {
                changed.wait(lock, moved);
                continue;
            }
            if (changed.wait_until(lock, deadline, moved))
                continue;
            deadline = std::chrono::steady_clock::time_point::max();
            reporting = true;
            char hung[sizeof name];
            std::memcpy(hung, name, sizeof hung);
            lock.unlock();
            writeText("\n*** hang: ");
            writeText(hung);
            writeText(" is still running; the stacks of every thread:\n");
            if (!reportWithGdb())
                writeText("(gdb could not be run)\n");
            writeText("*** end of the hang report\n");
            lock.lock();
            reporting = false;
            changed.notify_all();
        }
    }

    // A report under way is finished first: it belongs to the case that is ending.
    void watch(std::chrono::steady_clock::time_point until, const char *caseName)
    {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !reporting; });
            std::snprintf(name, sizeof name, "%s", caseName);
            deadline = until;
            ++generation;
        }
        changed.notify_all();
    }
};

CaseWatch &caseWatch()
{
    static auto *watch = new CaseWatch; // never destroyed: its thread outlives main()
    return *watch;
}

void onCrash(int signal)
{
    static volatile sig_atomic_t reporting = 0;
    if (!reporting) {
        reporting = 1;
        char number[24];
        formatNumber(signal, number);
        writeText("\n*** crash: signal ");
        writeText(number);
        writeText(" (");
        writeText(sigdescr_np(signal) ? sigdescr_np(signal) : "?");
        writeText(") in ");
        writeText(g_case);
        writeText("\n");
        // The crashing thread's own frames first: they need no other program (gdb may be missing
        // or not allowed to attach, and says so only in its output).
        void *frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
        reportWithGdb();
        writeText("*** end of the crash report\n");
    }
    // The handler was reset on entry: the signal now ends the process as it would have.
    ::raise(signal);
}

} // namespace

namespace tests {

void installCrashReport()
{
    const QByteArray gdb = QStandardPaths::findExecutable(QStringLiteral("gdb")).toLocal8Bit();
    if (size_t(gdb.size()) < sizeof g_gdb)
        std::memcpy(g_gdb, gdb.constData(), size_t(gdb.size()) + 1);
#ifndef HALVERN_TEST_UNDER_SANITIZER
    // backtrace() loads its unwinder on first use: not inside the handler.
    void *frame = nullptr;
    ::backtrace(&frame, 1);

    // A stack overflow leaves no stack to report from: the main thread's handler runs on its own.
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_handler = onCrash;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        ::sigaction(signal, &action, nullptr);
#endif
}

void caseStarted(const char *suite, const char *name, int hangAfterSeconds)
{
    std::snprintf(g_case, sizeof g_case, "%s.%s", suite, name);
    caseWatch().watch(std::chrono::steady_clock::now() + std::chrono::seconds(hangAfterSeconds), g_case);
}

void caseEnded()
{
    caseWatch().watch(std::chrono::steady_clock::time_point::max(), "");
}

} // namespace tests
