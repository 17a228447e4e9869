#include "shell/platform/app.h"

int main(int argc, char** argv) {
    return vistaloom::run(argc, argv);
}
