/*
 * Finds a built program by walking up from the running executable, which /proc/self/exe names, and
 * trying the relative path under each folder passed.
 */
#include "BuiltProgram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

NativePath BuiltProgram(std::string_view relative) {
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) throw std::runtime_error("cannot find this test program's path");
    std::string folder(self, static_cast<std::size_t>(length));
    // The root itself is not tried: from /b/tests/t the walk tries /b/tests, then /b.
    for (auto cut = folder.rfind('/'); cut != std::string::npos && cut > 0;
         cut = folder.rfind('/')) {
        folder.resize(cut);
        const std::string candidate = folder + "/" + std::string(relative);
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
    }
    throw std::runtime_error(std::string(relative) + " is not in a folder above this test program");
}
