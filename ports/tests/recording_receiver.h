// A receiver that keeps everything its port hands it.
#pragma once

#include <string>
#include <vector>

#include "ports/abstract_port.h"

namespace portstest {

// Each delivery is kept twice, as its own entry in chunks and appended to received, so a test can
// check how the data was split or only the joined bytes.
class RecordingReceiver : public iAbstractPortReceiver {
 public:
  struct Error {
    std::string message;
    int code;
  };

  void PortDataAvailable(const std::string& data) override {
    chunks.push_back(data);
    received += data;
  }
  void PortError(const std::string& message, int code) override { errors.push_back({message, code}); }

  std::vector<std::string> chunks;
  std::string received;
  std::vector<Error> errors;
};

}  // namespace portstest
