// The spool-folder baseline of scripts/bench-gateway: an SNPP server that keeps each page the
// way file-spool gateways do.
//
//   spool_server SPOOL
//
// SPOOL must hold the folders tmp and new. The server listens on a free TCP port of 127.0.0.1,
// prints `listening on PORT` and serves every connection on a thread of its own until it is
// killed. It speaks the few SNPP commands the bench sends, case-blind: PAGE and MESS (each 250,
// the later one replacing the earlier), SEND (the page stored, then 250; 503 without a pager and
// a message, 554 when storing failed) and QUIT (221, then the connection closes); anything else
// gets 500. A page is stored as a file `PAGER\nMESSAGE\n`, written to tmp, fsynced, renamed into
// new, and then new itself fsynced. A command line longer than 4096 bytes ends the session.
// Status 2 for a wrong command line, 1 when the spool or the listener cannot be set up.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

enum { kPathBytes = 4096, kLineBytes = 4096, kPagerBytes = 64, kMessageBytes = 1100 };

static const char* spool;      // holds tmp and new
static int spool_new = -1;     // spool/new, fsynced after each rename
static unsigned long counter;  // the names of the files, with the process id

// Writes all of text; 0 when it went, -1 otherwise.
static int Reply(int fd, const char* text) {
  const size_t length = strlen(text);
  return write(fd, text, length) == (ssize_t)length ? 0 : -1;
}

// Keeps one page in the spool; 0 once it is there to stay.
static int Store(const char* pager, const char* message) {
  char temporary[kPathBytes];
  char final[kPathBytes];
  char body[kPagerBytes + kMessageBytes + 2];
  const unsigned long id = __atomic_add_fetch(&counter, 1, __ATOMIC_SEQ_CST);
  snprintf(temporary, sizeof temporary, "%s/tmp/%d.%lu", spool, (int)getpid(), id);
  snprintf(final, sizeof final, "%s/new/%d.%lu", spool, (int)getpid(), id);
  const int length = snprintf(body, sizeof body, "%s\n%s\n", pager, message);
  const int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  int ok = write(fd, body, length) == length && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temporary, final) != 0) return -1;
  return fsync(spool_new);
}

// Copies text into a field of `size` bytes, cut to fit, always ended by a 0.
static void CopyCut(char* field, size_t size, const char* text) {
  const size_t length = strnlen(text, size - 1);
  memcpy(field, text, length);
  field[length] = 0;
}

// What a session has been given for its next page.
struct Page {
  char pager[kPagerBytes];
  char message[kMessageBytes];
};

static int Send(int fd, struct Page* page) {
  int result = 0;
  if (!page->pager[0] || !page->message[0]) {
    result = Reply(fd, "503 Error, Pager ID or Message Incomplete\r\n");
  } else if (Store(page->pager, page->message) != 0) {
    result = Reply(fd, "554 Error, failed\r\n");
  } else {
    result = Reply(fd, "250 Message Sent Successfully\r\n");
  }
  page->pager[0] = 0;
  page->message[0] = 0;
  return result;
}

// Answers one command line; 0 to go on with the session, -1 to end it.
static int Command(int fd, const char* line, struct Page* page) {
  const char* argument = strlen(line) > 5 ? line + 5 : "";
  if (strncasecmp(line, "PAGE", 4) == 0) {
    CopyCut(page->pager, sizeof page->pager, argument);
    return Reply(fd, "250 Pager ID Accepted\r\n");
  }
  if (strncasecmp(line, "MESS", 4) == 0) {
    CopyCut(page->message, sizeof page->message, argument);
    return Reply(fd, "250 Message OK\r\n");
  }
  if (strncasecmp(line, "SEND", 4) == 0) return Send(fd, page);
  if (strncasecmp(line, "QUIT", 4) == 0) {
    Reply(fd, "221 OK, Goodbye\r\n");
    return -1;
  }
  return Reply(fd, "500 Command Not Implemented\r\n");
}

// One connection, from the greeting until QUIT, the client's close or a failed write.
static void* Session(void* connection) {
  const int fd = (int)(long)connection;
  char buffer[kLineBytes];
  size_t have = 0;
  struct Page page = {.pager = "", .message = ""};
  Reply(fd, "220 baseline SNPP ready\r\n");
  for (;;) {
    char* end = memchr(buffer, '\n', have);
    if (!end) {
      if (have == sizeof buffer) break;
      const ssize_t got = read(fd, buffer + have, sizeof buffer - have);
      if (got <= 0) break;
      have += (size_t)got;
      continue;
    }
    *end = 0;
    if (end > buffer && end[-1] == '\r') end[-1] = 0;
    if (Command(fd, buffer, &page) != 0) break;
    have -= (size_t)(end + 1 - buffer);
    memmove(buffer, end + 1, have);
  }
  close(fd);
  return NULL;
}

// A listener on a free port of 127.0.0.1, and that port in *port; -1 when there is none.
static int Listen(unsigned short* port) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = 0};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
      listen(listener, 128) != 0 || getsockname(listener, (struct sockaddr*)&address, &size) != 0) {
    return -1;
  }
  *port = ntohs(address.sin_port);
  return listener;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  spool = argv[1];
  char path[kPathBytes];
  snprintf(path, sizeof path, "%s/new", spool);
  spool_new = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  unsigned short port = 0;
  const int listener = spool_new < 0 ? -1 : Listen(&port);
  if (listener < 0) return 1;
  printf("listening on %d\n", port);
  fflush(stdout);
  for (;;) {
    const int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    pthread_t thread;
    if (pthread_create(&thread, NULL, Session, (void*)(long)fd) != 0) {
      close(fd);
    } else {
      pthread_detach(thread);
    }
  }
}
