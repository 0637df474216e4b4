/*
 * Defines the driver's module state and routes log text by whether a host socket exists. Until
 * something assigns them, the filter settings hold the defaults, 50 and 3.
 */
#include "drivers/rangefinder/globals.h"

#include "drivers/rangefinder/filter_settings.h"
#include "drivers/rangefinder/max_sonar_parent.h"
#include "hostlink/quillard_support.h"
#include "runtime/application.h"

namespace Globals {

int gHyst = rangefinder::FilterSettings::kDefaultWindow;
int gSig = rangefinder::FilterSettings::kDefaultThreshold;
std::unique_ptr<cMaxSonarParent> gMaxSonarPort;

void LogToHostOrPrint(const std::string& text) {
  if (QuillardSupport::QuillardSocket) {
    QuillardSupport::QuillardSocket->SendLog(text, 2);
  } else {
    rt::Print(text);
  }
}

}  // namespace Globals
