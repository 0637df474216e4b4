/*
 * Runs the one App object and returns its result as exit code.
 */
#include "drivers/gatewaylink/app.h"

namespace {
App app;
}


int main(int argc, char** argv) { return app.Run(argc, argv); }
