/*
 * Hands the command line to App, whose result becomes the exit status.
 */
#include "drivers/detectorlink/app.h"

int main(int argc, char** argv) {
  App app;
  return app.Run(argc, argv);
}
