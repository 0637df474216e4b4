// The JSON text of a light-state body for the bridge: compact (no blanks or
// line breaks) with the members in the order they were added.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace HueBridge {

class StateBody {
 public:
  void AddBoolean(const std::string& key, bool value);
  void AddInteger(const std::string& key, int value);
  void AddText(const std::string& key, const std::string& value);
  // A two-element array of coordinates, written as CoordinateText does.
  void AddCoordinates(const std::string& key, double first, double second);

  std::string Text() const;

 private:
  std::vector<std::pair<std::string, std::string>> members_;  // key, value as JSON text
};

// A coordinate in plain decimal notation with one to fifteen digits after
// the decimal point: 1 gives "1.0", 0.3 gives "0.3". A value that is not a
// finite number gives "0.0".
std::string CoordinateText(double value);

}  // namespace HueBridge
