#include "cli.h"

int main(int argc, char **argv) {
    return corvane::engine::runCommandLine(argc, argv);
}
