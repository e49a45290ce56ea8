#include "link/serial_port_path.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kestrani;

namespace {

TEST(SerialDevicePath, FallsBackToTheTtySDeviceOneBelowThePortNumber) {
  const struct {
    const char* name;
    const char* device;
  } cases[] = {
      {"COM1", "/dev/ttyS0"},   {"COM6", "/dev/ttyS5"},   {"COM9", "/dev/ttyS8"},
      {"COM10", "/dev/ttyS9"},  {"COM11", "/dev/ttyS10"}, {"COM12", "/dev/ttyS11"},
      {"COM99", "/dev/ttyS98"},
  };
  for (const auto& c : cases) {
    unsetenv((std::string("KESTRANI_") + c.name).c_str());
    EXPECT_EQ(SerialDevicePath(c.name), std::optional<std::string>(c.device)) << c.name;
  }
}

TEST(SerialDevicePath, TheEnvironmentNamesTheDeviceOfItsPortOnly) {
  setenv("KESTRANI_COM6", "/dev/pts/42", 1);
  setenv("KESTRANI_COM12", "/tmp/port twelve", 1);
  unsetenv("KESTRANI_COM1");
  EXPECT_EQ(SerialDevicePath("COM6"), std::optional<std::string>("/dev/pts/42"));
  EXPECT_EQ(SerialDevicePath("COM12"), std::optional<std::string>("/tmp/port twelve"));
  EXPECT_EQ(SerialDevicePath("COM1"), std::optional<std::string>("/dev/ttyS0"));
  unsetenv("KESTRANI_COM6");
  unsetenv("KESTRANI_COM12");
  EXPECT_EQ(SerialDevicePath("COM6"), std::optional<std::string>("/dev/ttyS5"));
}

TEST(SerialDevicePath, NamesThatAreNotComAndANumberFromOneHaveNoDevice) {
  setenv("KESTRANI_COM06", "/dev/null", 1);  // even a variable cannot make a bad name good
  for (const char* name : {"", "COM", "COM0", "COM06", "com6", "Com6", "COM6 ", " COM6", "COM-1",
                           "COM+1", "COM1x", "LPT1", R"(\\.\COM6)", "COM1234567890"}) {
    EXPECT_EQ(SerialDevicePath(name), std::nullopt) << '"' << name << '"';
  }
  unsetenv("KESTRANI_COM06");
}

TEST(SerialDevicePath, AnAbsolutePathIsItsOwnDeviceAndARelativeOneNone) {
  EXPECT_EQ(SerialDevicePath("/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"),
            std::optional<std::string>("/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"));
  EXPECT_EQ(SerialDevicePath("/dev/ttyUSB0"), std::optional<std::string>("/dev/ttyUSB0"));
  EXPECT_EQ(SerialDevicePath("dev/ttyUSB0"), std::nullopt);
  EXPECT_EQ(SerialDevicePath("ttyUSB0"), std::nullopt);
}

}  // namespace
