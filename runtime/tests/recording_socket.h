// A socket of the runtime (client or listening) that records the events it
// gets, for tests that check what arrived and in which order.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rt {

template <class Socket>
class RecordingSocketOf : public Socket {
 public:
  int connected = 0;
  std::vector<int> errors;
  std::string data;
  // One letter an event in the order they came: "c" connected, "d" data,
  // "e" error, and what a subclass adds.
  std::string events;
  std::function<void()> on_data;

 protected:
  void Event_Connected() override {
    ++connected;
    events += 'c';
  }
  void Event_DataAvailable() override {
    data += this->ReadAll();
    events += 'd';
    if (on_data) on_data();
  }
  void Event_Error(int code) override {
    errors.push_back(code);
    events += 'e';
  }
};

}  // namespace rt
