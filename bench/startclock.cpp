// vorlane-startclock: a second, independent instrument for the window-on-screen time: no Qt and no
// QProcess. It starts the programs given in turn (fork and exec) and times each from just before
// fork() to the MapNotify of its first top-level window on the root window, and reads the CPU time
// the process had used by then (every thread's /proc/PID/task/TID/schedstat). The programs' starts
// alternate, so that a shared machine's changing load weighs on all of them alike.
//
//   vorlane-startclock [-n STARTS] [-s SETTLE_MS] -- [-C DIR] PROGRAM ARGS... [:: [-C DIR] PROGRAM ARGS...]...
//
// -C runs the program in DIR; its standard output goes to /dev/null. Medians are printed with the
// ratio to the first program's.

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double cpuMs(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *tasks = opendir(dir.c_str());
    if (!tasks)
        return -1.0;
    double ms = 0.0;
    while (const dirent *task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        FILE *f = std::fopen((dir + '/' + task->d_name + "/schedstat").c_str(), "r");
        unsigned long long ns = 0;
        if (f && std::fscanf(f, "%llu", &ns) == 1)
            ms += double(ns) / 1e6;
        if (f)
            std::fclose(f);
    }
    closedir(tasks);
    return ms;
}

struct Subject
{
    std::vector<char *> argv;
    const char *dir = nullptr;
    std::vector<double> mapped;
    std::vector<double> cpu;
};

// One start: the map time in ms (-1 when none came within 15 s) and the CPU used by then.
void startOnce(Display *display, Subject &s, int settleMs)
{
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);
    const double t0 = nowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        if (s.dir && chdir(s.dir) != 0)
            _exit(126);
        execvp(s.argv[0], s.argv.data());
        _exit(127);
    }
    double mapped = -1.0;
    double cpu = -1.0;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    while (mapped < 0 && nowMs() - t0 < 15000) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect && mapped < 0) {
                mapped = nowMs() - t0;
                cpu = cpuMs(pid);
            }
        }
        if (mapped < 0)
            poll(&fd, 1, 50);
    }
    XSelectInput(display, DefaultRootWindow(display), NoEventMask);
    usleep(useconds_t(settleMs) * 1000);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (mapped >= 0) {
        s.mapped.push_back(mapped);
        s.cpu.push_back(cpu);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    int starts = 12;
    int settleMs = 1000;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!std::strcmp(argv[i], "-n") && i + 1 < argc)
            starts = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "-s") && i + 1 < argc)
            settleMs = std::atoi(argv[++i]);
    }
    std::vector<Subject> subjects;
    for (++i; i < argc;) {
        Subject s;
        if (!std::strcmp(argv[i], "-C") && i + 1 < argc) {
            s.dir = argv[i + 1];
            i += 2;
        }
        while (i < argc && std::strcmp(argv[i], "::") != 0)
            s.argv.push_back(argv[i++]);
        ++i;
        s.argv.push_back(nullptr);
        if (s.argv.size() > 1)
            subjects.push_back(s);
    }
    if (subjects.empty()) {
        std::fprintf(stderr, "usage: vorlane-startclock [-n STARTS] [-s SETTLE_MS] -- [-C DIR] PROGRAM ARGS... "
                             "[:: [-C DIR] PROGRAM ARGS...]...\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display (DISPLAY=%s)\n", getenv("DISPLAY") ? getenv("DISPLAY") : "");
        return 1;
    }
    for (int n = 0; n < starts; ++n) {
        for (Subject &s : subjects)
            startOnce(display, s, settleMs);
    }
    XCloseDisplay(display);
    const double firstMapped = median(subjects.front().mapped);
    const double firstCpu = median(subjects.front().cpu);
    std::printf("| program | starts | window on screen, median | CPU used by then, median | ratio (wall, CPU) |\n"
                "|---|---|---|---|---|\n");
    for (const Subject &s : subjects) {
        const double mapped = median(s.mapped);
        const double cpu = median(s.cpu);
        std::printf("| %s | %zu | %.1f ms | %.1f ms | %.2f x, %.2f x |\n", s.argv[0], s.mapped.size(), mapped, cpu,
                    firstMapped > 0 ? mapped / firstMapped : 0.0, firstCpu > 0 ? cpu / firstCpu : 0.0);
    }
    return 0;
}
