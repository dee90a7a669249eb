#include "apps/lazy/lazy.h"

#include <dlfcn.h>
#include <errno.h>

#include <cstring>

#include "apps/host/endings.h"
#include "apps/host/exit_status.h"

namespace apps::lazy {

void* find(const char* soname, const char* name, std::string& error) {
    // Loaded again for each function: the library is found among those
    // already loaded after the first time, and stays loaded (a program
    // linked with it would keep it too).
    void* lib = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!lib) {
        // dlerror()'s text begins with the name as given: said once.
        std::string why = dlerror();
        const std::string said = std::string(soname) + ": ";
        if (why.compare(0, said.size(), said) == 0) why.erase(0, said.size());
        error = "cannot load " + std::string(soname) + ": " + why;
        return nullptr;
    }
    dlerror();
    void* f = dlsym(lib, name);
    if (!f) {
        error = std::string(soname) + " has no function " + name;
        return nullptr;
    }
    return f;
}

void* need(const char* soname, const char* name) {
    std::string error;
    if (void* f = find(soname, name, error)) return f;
    const std::string line = std::string(program_invocation_short_name) + ": " + error + "\n";
    end_at_once(line.c_str(), kFailStatus);
}

}  // namespace apps::lazy
