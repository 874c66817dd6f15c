// The platform services the program runs on. main installs the real ones;
// tests install fakes.
#pragma once

class Clock;
class Display;
class FileSystem;
class Keyboard;

struct Platform {
  FileSystem* files;
  Display* display;
  Keyboard* keyboard;
  Clock* clock;
};

/// The services in use; start-up values: the machine's file system, the headless
/// display, the headless keyboard and the system clock.
Platform& Services();

/// A keyboard with no key ever waiting; a wait for a key returns at once with
/// Enter (13) as the key read.
Keyboard& HeadlessKeyboard();
