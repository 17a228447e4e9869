#include "shell/pictures/connection_guard.h"
#include "shell/platform/app.h"

int main(int argc, char** argv) {
    // Before anything opens a descriptor or starts a thread: the soft limit is often 1024, which a
    // thousand idle connections from any local user reach.
    vistaloom::raise_descriptor_limit();
    return vistaloom::run(argc, argv);
}
