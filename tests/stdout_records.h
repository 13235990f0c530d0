// Standard output on one end of a packet socket: each write arrives as one
// record, so the records show how many writes there were and what each held.
#ifndef TILTBAT_STDOUT_RECORDS_H
#define TILTBAT_STDOUT_RECORDS_H

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

class StdoutRecords {
 public:
  StdoutRecords() {
    std::fflush(stdout);
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends_), 0);
    saved_ = dup(STDOUT_FILENO);
    dup2(ends_[0], STDOUT_FILENO);
  }
  ~StdoutRecords() {
    if (saved_ >= 0) take();
  }
  StdoutRecords(const StdoutRecords &) = delete;
  StdoutRecords &operator=(const StdoutRecords &) = delete;
  int writer() const { return ends_[0]; }
  // Puts standard output back and returns the records, in order.
  std::vector<std::string> take() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
    close(ends_[0]);
    std::vector<std::string> records;
    char buf[4096];
    ssize_t n;
    while ((n = recv(ends_[1], buf, sizeof buf, MSG_DONTWAIT)) > 0)
      records.emplace_back(buf, static_cast<std::size_t>(n));
    close(ends_[1]);
    return records;
  }

 private:
  int ends_[2] = {-1, -1};
  int saved_ = -1;
};

#endif
