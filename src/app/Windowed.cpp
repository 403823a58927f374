#include "app/Windowed.h"

#include <cstdio>

int runWindowed(int, char**) {
    std::fputs("quorvel-io: the window is not available in this build yet; run 'quorvel-io --selftest'\n",
               stderr);
    return 1;
}
