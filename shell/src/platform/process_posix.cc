/*
 * Answers the POSIX questions of a platform from /proc, the environment and the standard library,
 * and starts programs that live on by themselves. Starting one takes two forks: a short-lived
 * middle process that is reaped here, and a grandchild that becomes the program. Failures come
 * back as an Error or an empty value rather than as exceptions from the file system calls.
 */
#include "platform/posix.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

namespace tovemark::platform {

void posix_ignore_broken_pipes() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
}

Result<std::filesystem::path> posix_current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{ec.message()};
  return p;
}

std::optional<std::filesystem::path> posix_known_folder(KnownFolder folder) {
  // Only the executable's folder is worked out here, from the path of the running binary; if that
  // cannot be read there is no folder.
  if (folder != KnownFolder::Executable) return xdg_known_folder(folder);
  auto exe = posix_current_executable();
  if (!exe) return std::nullopt;
  return exe->parent_path();
}

std::vector<std::string> posix_command_line() {
  // The kernel ends each argument with a zero byte, so splitting there keeps spaces and empty
  // arguments intact.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> out;
  std::string arg;
  while (std::getline(in, arg, '\0')) out.push_back(arg);
  return out;
}

std::string posix_current_directory() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

namespace {

// A bare program name is looked up in PATH (like the system's own search); a path is used
// as it stands.
std::string resolve_program(const std::filesystem::path& program) {
  std::string name = program.string();
  if (name.empty() || name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t colon = dirs.find(':', start);
    // With PATH "/usr/bin::/opt" the turns give "/usr/bin", "" and "/opt"; the empty entry means
    // the current folder. In the last turn colon is npos, which makes substr take the rest.
    std::string dir = dirs.substr(start, colon == std::string::npos ? colon : colon - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return name;
    start = colon + 1;
  }
}

}  // namespace

Status posix_spawn_detached(const std::filesystem::path& program,
                            const std::vector<std::string>& args,
                            const std::filesystem::path& cwd) {
  // All strings are built before the fork, since a child of a threaded process may not allocate
  // safely. argv points into owned, so owned must not change once argv is filled.
  std::vector<std::string> owned;
  owned.push_back(resolve_program(program));
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string dir = cwd.string();

  // The grandchild reports an exec failure through a close-on-exec pipe.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Error{std::strerror(errno)};
  UniqueFd report_in(fds[0]), report_out(fds[1]);
  pid_t child = fork();
  if (child < 0) return Error{std::strerror(errno)};
  if (child == 0) {
    report_in.reset();
    setsid();
    pid_t grandchild = fork();
    // The middle process leaves at once, so the grandchild is adopted elsewhere and needs no wait
    // from us. Exit code 1 tells the parent that the second fork failed.
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
      // errno is saved first because write may overwrite it.
      int e = errno;
      (void)!write(report_out.get(), &e, sizeof e);
      _exit(127);
    }
    execv(argv[0], argv.data());
    int e = errno;
    (void)!write(report_out.get(), &e, sizeof e);
    _exit(127);
  }
  // Our copy of the write end has to go before the read, or the pipe would never reach its end and
  // a successful start would block here.
  report_out.reset();
  int status = 0;
  waitpid(child, &status, 0);
  int child_errno = 0;
  ssize_t n;
  // A full int is the errno of a failed chdir or execv. End of file means that exec closed the
  // pipe, or that no grandchild was made, which the exit status checked below tells apart.
  do n = read(report_in.get(), &child_errno, sizeof child_errno);
  while (n < 0 && errno == EINTR);
  report_in.reset();
  if (n == sizeof child_errno) return Error{std::strerror(child_errno)};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Error{"failed to start process"};
  return Status::ok();
}

void posix_exit_now(int code) {
  // _exit drops whatever stdio still buffers, so the flush must come first.
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace tovemark::platform
