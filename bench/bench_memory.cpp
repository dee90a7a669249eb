// Peak memory of q7sim and q7demo over a long run beside a short one: a run
// keeps no record of what happened, so its memory does not grow with the
// number of keys. Measures the peak resident set (ru_maxrss of the child)
// of
//   - q7sim --keys-file: Enter at the prompt, then N refused keys ("2") at
//     the menu, each with its error beep, then Esc (virtual time);
//   - q7demo with its standard input from a file: N keys at the channel
//     prompt ("1" and backspace in turn), then Esc;
// for N = 1,000 and N = 100,000. Goal: the two within 1 MiB of each other.
// Prints the figures; the exit status is 1 when a goal is missed.
//
// Usage: build/bench_memory    (q7sim and q7demo are taken from beside it,
// or from $Q7SIM and $Q7DEMO)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string beside_me(const char* name, const char* env) {
    if (const char* p = std::getenv(env)) return p;
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./x");
    return dir.substr(0, dir.rfind('/') + 1) + name;
}

std::string temp_file(const std::string& text) {
    char path[] = "/tmp/q7_bench_memory_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        std::perror("bench_memory: mkstemp");
        std::exit(2);
    }
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            std::perror("bench_memory: write");
            std::exit(2);
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    return path;
}

// Runs argv with standard input from `input` (a file), output to
// /dev/null; the child's peak resident set in KiB, or -1.
long peak_kib(const std::vector<std::string>& argv, const std::string& input) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(input.c_str(), O_RDONLY);
        const int null = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_memory: %s did not end with status 0\n", argv[0].c_str());
        return -1;
    }
    return usage.ru_maxrss;
}

struct Figures {
    long short_run, long_run;
};

Figures measure_q7sim(const std::string& q7sim, int few, int many) {
    auto run = [&](int keys) {
        const std::string script =
            temp_file("<enter>" + std::string(static_cast<size_t>(keys), '2') + "<esc>");
        const std::string empty = temp_file("");
        const long kib = peak_kib({q7sim, "--keys-file", script}, empty);
        unlink(script.c_str());
        unlink(empty.c_str());
        return kib;
    };
    return {run(few), run(many)};
}

Figures measure_q7demo(const std::string& q7demo, int few, int many) {
    auto run = [&](int keys) {
        std::string text;
        for (int i = 0; i < keys; ++i) text += (i % 2 == 0) ? '1' : '\b';
        text += '\x1b';
        const std::string input = temp_file(text);
        const long kib = peak_kib({q7demo}, input);
        unlink(input.c_str());
        return kib;
    };
    return {run(few), run(many)};
}

bool report(const char* what, const Figures& f, int few, int many) {
    const long growth = f.long_run - f.short_run;
    const bool ok = f.short_run > 0 && f.long_run > 0 && growth <= 1024;
    std::printf("%-44s %7d keys: %6ld KiB   %7d keys: %6ld KiB   growth %5ld KiB  %s\n", what, few,
                f.short_run, many, f.long_run, growth,
                ok ? "(goal: at most 1024 KiB)" : "MISSED (goal: at most 1024 KiB)");
    return ok;
}

}  // namespace

int main() {
    constexpr int kFew = 1000, kMany = 100000;
    const std::string q7sim = beside_me("q7sim", "Q7SIM");
    const std::string q7demo = beside_me("q7demo", "Q7DEMO");
    std::printf("Peak resident set (ru_maxrss) of a run, after few keys and after many:\n");
    bool ok = report("q7sim --keys-file, refused keys at the menu",
                     measure_q7sim(q7sim, kFew, kMany), kFew, kMany);
    ok = report("q7demo, piped keys at the channel prompt", measure_q7demo(q7demo, kFew, kMany),
                kFew, kMany) &&
         ok;
    return ok ? 0 : 1;
}
