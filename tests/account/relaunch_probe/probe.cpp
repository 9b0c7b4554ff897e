// Writes its own path and its arguments, one per line, to the file named by
// HALVERN_RELAUNCH_PROBE_OUTPUT (written to "<file>.tmp" first and renamed, so a reader never
// sees half of it). No shell, no Qt.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

int main(int argc, char *argv[])
{
    const char *output = std::getenv("HALVERN_RELAUNCH_PROBE_OUTPUT");
    if (!output || !*output)
        return 2;
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string temporary = std::string(output) + ".tmp";
    FILE *file = std::fopen(temporary.c_str(), "w");
    if (!file)
        return 3;
    std::fprintf(file, "%s\n", n > 0 ? self : "");
    for (int i = 1; i < argc; ++i)
        std::fprintf(file, "%s\n", argv[i]);
    std::fclose(file);
    return std::rename(temporary.c_str(), output) == 0 ? 0 : 4;
}
