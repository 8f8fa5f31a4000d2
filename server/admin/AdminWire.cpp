/*
 * Turns administration requests and replies into length-prefixed frames and moves them over a Unix
 * socket. Encode builds a body of fields with Fields. WriteFrame puts a 4-byte length before the
 * body and sends it in as many sendmsg calls as it takes, with any descriptors going along with
 * the first bytes. ReadFrame reads that length, checks it against the caller's bound and reads the
 * body; both reads share one deadline through ReadExactly and WaitReadable. Decode splits a body
 * with SplitFields and refuses any shape it does not expect.
 */
#include "server/admin/AdminWire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace AdminWire {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kLengthBytes = 4;

// Writes the low 32 bits of length, most significant byte first: 300 becomes 00 00 01 2C.
void AppendLength(std::string& out, std::size_t length) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
}

// Reads back what AppendLength wrote; the caller must make sure four bytes exist at `at`.
std::uint32_t LengthAt(const std::string& bytes, std::size_t at) {
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < kLengthBytes; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[at + i]);
  return length;
}

// Example: {"ab", ""} becomes 00 00 00 02 'a' 'b' 00 00 00 00, so an empty field still takes its
// four length bytes.
std::string Fields(const std::vector<std::string>& fields) {
  std::string body;
  for (const std::string& field : fields) {
    AppendLength(body, field.size());
    body += field;
  }
  return body;
}

// The fields of a body; false when it does not split into whole fields.
bool SplitFields(const std::string& body, std::vector<std::string>& fields) {
  fields.clear();
  // An empty body splits into no fields and is accepted here; the Decode functions then refuse it
  // by counting fields.
  for (std::size_t at = 0; at < body.size();) {
    // Both checks subtract from the remaining size instead of adding to at, so a length near 2^32
    // cannot wrap past the body's end.
    if (body.size() - at < kLengthBytes) return false;
    const std::uint32_t length = LengthAt(body, at);
    at += kLengthBytes;
    if (length > body.size() - at) return false;
    fields.push_back(body.substr(at, length));
    at += length;
  }
  return true;
}

// Waits until `fd` is readable or the deadline passes.
bool WaitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    // The time left is recomputed on each pass, so an interrupted or early wake never stretches
    // the wait past the one deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left));
    // A hung-up peer also counts as ready; the recvmsg that follows then returns 0 and the read
    // fails.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Takes the descriptors that came with the bytes just read; those past the bound are closed.
void TakeDescriptors(msghdr& message, std::vector<int>& descriptors) {
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    // The payload is cmsg_len minus the bare header, so two descriptors give a count of 2.
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
      // The bound counts everything already in `descriptors`, so no more than kMaxDescriptors are
      // kept across one frame, and the rest are closed rather than left open.
      if (descriptors.size() < kMaxDescriptors) {
        descriptors.push_back(fd);
      } else {
        ::close(fd);
      }
    }
  }
}

// `descriptors`, when given, receives those that came with the bytes.
bool ReadExactly(int fd, char* data, std::size_t length, Clock::time_point deadline,
                 std::vector<int>* descriptors = nullptr) {
  while (length > 0) {
    if (!WaitReadable(fd, deadline)) return false;
    iovec part{data, length};
    alignas(cmsghdr) char control[CMSG_SPACE(kMaxDescriptors * sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Without a control buffer the kernel discards any descriptors that arrive, which is how a
    // read that does not want them has them closed.
    if (descriptors != nullptr) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
    }
    // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec as they arrive.
    const ssize_t got = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    // Descriptors are taken before the status checks below, so none that was received goes
    // untracked.
    if (descriptors != nullptr && got > 0) TakeDescriptors(message, *descriptors);
    // Zero means the peer closed before the requested bytes arrived.
    if (got == 0) return false;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    data += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::string Encode(const Request& request) {
  // The first field flags the password: "0" for none, otherwise "1" followed by the password. So
  // password "pw" with command {"list"} gives the fields {"1pw", "list"}, and an empty password
  // gives "1".
  std::vector<std::string> fields{request.password ? "1" + *request.password : "0"};
  fields.insert(fields.end(), request.command.begin(), request.command.end());
  return Fields(fields);
}

std::string Encode(const Reply& reply) {
  const std::string status = std::to_string(reply.status);
  // The size the body would have: three 4-byte field lengths plus the bytes of the three fields.
  const std::size_t bytes = 3 * kLengthBytes + status.size() + reply.out.size() + reply.err.size();
  // A reply that is too long is replaced by status 1 with the explanation in the error field, so
  // the reader never gets a frame it must refuse.
  if (bytes <= kMaxReplyBytes) return Fields({status, reply.out, reply.err});
  return Fields({"1", "",
                 "The command ran, but its output of " + std::to_string(reply.out.size() + reply.err.size()) +
                     " bytes is longer than the administration socket carries (" + std::to_string(kMaxReplyBytes) +
                     " bytes); run it while the server is stopped to see it whole"});
}

bool Decode(const std::string& body, Request& request) {
  std::vector<std::string> fields;
  // The body must hold at least the flag and one command word, and at most the flag and kMaxWords
  // words.
  if (!SplitFields(body, fields) || fields.size() < 2 || fields.size() > kMaxWords + 1) return false;
  const std::string& password = fields.front();
  // The only flags accepted are exactly "0", or "1" with any password after it; "", "2x" and "0x"
  // are refused.
  if (password.empty() || (password[0] != '0' && password[0] != '1') || (password[0] == '0' && password.size() > 1)) {
    return false;
  }
  request.password = password[0] == '1' ? std::optional<std::string>(password.substr(1)) : std::nullopt;
  request.command.assign(fields.begin() + 1, fields.end());
  return true;
}

bool Decode(const std::string& body, Reply& reply) {
  std::vector<std::string> fields;
  if (!SplitFields(body, fields) || fields.size() != 3) return false;
  const std::string& status = fields[0];
  // The status must be one to three digits and nothing else, so std::stoi cannot throw or overflow
  // and no sign gets through; statuses range from 0 to 999.
  if (status.empty() || status.size() > 3 || status.find_first_not_of("0123456789") != std::string::npos) return false;
  reply = Reply{std::stoi(status), fields[1], fields[2]};
  return true;
}

bool WriteFrame(int fd, const std::string& body, const std::vector<int>& descriptors) {
  // Both bounds are checked before anything is sent, so a refused frame writes nothing.
  if (body.size() > kMaxReplyBytes || descriptors.size() > kMaxDescriptors) return false;
  std::string frame;
  AppendLength(frame, body.size());
  frame += body;
  alignas(cmsghdr) char control[CMSG_SPACE(kMaxDescriptors * sizeof(int))] = {};
  for (std::size_t sent = 0; sent < frame.size();) {
    iovec part{frame.data() + sent, frame.size() - sent};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // The descriptors travel with the first bytes.
    if (sent == 0 && !descriptors.empty()) {
      message.msg_control = control;
      // Only the space the given descriptors need is declared, not the whole buffer.
      message.msg_controllen = CMSG_SPACE(descriptors.size() * sizeof(int));
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(descriptors.size() * sizeof(int));
      std::memcpy(CMSG_DATA(header), descriptors.data(), descriptors.size() * sizeof(int));
    }
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that would end
    // the process.
    const ssize_t wrote = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    // An interrupted send is retried; since sent is still unchanged, the descriptors still go with
    // the first bytes.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    sent += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool ReadFrame(int fd, std::string& body, std::size_t maxBytes, std::chrono::milliseconds bound,
               std::vector<int>* descriptors) {
  const Clock::time_point deadline = Clock::now() + bound;
  std::string header(kLengthBytes, '\0');
  // Descriptors are accepted only with the length bytes, where WriteFrame puts them; the body read
  // passes none, so any that arrive later are dropped.
  if (!ReadExactly(fd, header.data(), header.size(), deadline, descriptors)) return false;
  const std::uint32_t length = LengthAt(header, 0);
  // The length is checked before the body is allocated, so a peer cannot make this side reserve
  // more than maxBytes.
  if (length > maxBytes) return false;
  body.assign(length, '\0');
  return ReadExactly(fd, body.data(), body.size(), deadline);
}

bool SocketPath(const std::string& workingFolder, std::string& path, std::string& reason) {
  // A slash is added only when the folder does not already end in one; an empty folder gives a
  // path in the root.
  path = workingFolder + (workingFolder.empty() || workingFolder.back() != '/' ? "/" : "") + kSocketName;
  // sun_path must also hold the terminating NUL, hence the strict comparison and the length minus
  // one in the reason. On Linux sun_path has 108 bytes, so at most 107 characters fit.
  if (path.size() < sizeof(sockaddr_un::sun_path)) return true;
  reason = "the administration socket's path " + path + " is longer than a socket address allows (" +
           std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes)";
  return false;
}

}  // namespace AdminWire
