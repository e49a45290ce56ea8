// The least a program can do to send the bench's page: scripts/bench times it beside kestrani.
//
//   minimal_sender DEVICE
//
// Opens DEVICE, sets it raw at 9600 bit/s 8N1, writes the 20 bytes of the frame of
// `6 1234567 Nice try`, waits until they have left and ends: status 0 when all of it worked, 1
// when a step failed, 2 without a device. No answer is read.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

static const char kFrame[] = "\x19R1234567\x8aNice try \x18";

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int fd = open(argv[1], O_RDWR | O_NOCTTY);
  if (fd < 0) return 1;
  struct termios settings;
  if (tcgetattr(fd, &settings) != 0) return 1;
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&settings, B9600);
  cfsetospeed(&settings, B9600);
  if (tcsetattr(fd, TCSANOW, &settings) != 0) return 1;
  const ssize_t length = sizeof kFrame - 1;
  if (write(fd, kFrame, length) != length) return 1;
  tcdrain(fd);
  close(fd);
  return 0;
}
