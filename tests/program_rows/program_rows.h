// The host-link and port rows of every program, for the shared code's
// behaviour tables (framing, dispatcher, ports), which run once per program.
//
// A program that is built answers its own row from its folder; for a
// program whose driver folder does not exist yet, a stand-in row with the
// values its driver will state is kept here, for tests only. When the driver
// is built its folder states the row and the entry here returns that one.
#pragma once

#include "hostlink/host_profile.h"
#include "ports/port_profile.h"

namespace programrows {

enum class Program {
  GatewayLink,   // controller reached over HTTP (long poll)
  LampBridge,    // lighting bridge reached over HTTP
  ThermoLine,    // home-made thermostat, line protocol
  DetectorLink,  // vehicle-detector access point
  BoardLine,     // companion sketch on a micro-controller board
  TagReader,     // RFID tag readers
  RangeFinder,   // ultrasonic range finder
  MeterLine,     // multimeter display packets
  ShadeLine,     // shade remote-control interface
};

inline constexpr Program kAllPrograms[] = {
    Program::GatewayLink, Program::LampBridge,  Program::ThermoLine, Program::DetectorLink, Program::BoardLine,
    Program::TagReader,   Program::RangeFinder, Program::MeterLine,  Program::ShadeLine,
};

// The programs with a device port.
inline constexpr Program kLinePrograms[] = {
    Program::ThermoLine, Program::DetectorLink, Program::BoardLine, Program::TagReader,
    Program::RangeFinder, Program::MeterLine,   Program::ShadeLine,
};

const char* NameOf(Program program);

const hostlink::HostLinkProfile& HostRowOf(Program program);
// The programs without a device port have no port row: asking is a test
// mistake and aborts.
const ports::PortProfile& PortRowOf(Program program);

// Installs the program's host-link row and, where it has one, its port row.
void Install(Program program);

}  // namespace programrows
