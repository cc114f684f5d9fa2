#include "tests/cli/cli_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace cli {

namespace fs = std::filesystem;

namespace {

struct Child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;  // the parent's ends
};

Child spawn(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A group of its own, so that the program and everything it starts can be ended together.
    setpgid(0, 0);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (options.outputUnread) {
      int unread[2];
      if (pipe(unread) != 0) _exit(126);
      dup2(unread[1], 1);
      close(unread[0]);
      close(unread[1]);
    }
    // What a shell gives a program it starts, unless the test asks otherwise; the parent itself
    // ignores the signal, and an ignored signal stays ignored across exec.
    signal(SIGPIPE, options.sigpipeIgnored ? SIG_IGN : SIG_DFL);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    for (const auto& [key, value] : options.environment) setenv(key.c_str(), value.c_str(), 1);
    if (options.fileSizeLimit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<std::string> all = options.wrapper;
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so that the group exists before the parent may kill it
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  return Child{pid, in[1], out[0], err[0]};
}

// Feeds `input` and drains both outputs together, so that no pipe fills and blocks, until the
// child closes them or `deadline` passes (then its group is killed); then reaps it and kills
// whatever it left behind in its group.
RunResult finishChild(Child& child, const std::string& input, std::chrono::steady_clock::time_point deadline,
                      bool keepInputOpen = false) {
  RunResult result;
  std::size_t fed = 0;
  int inFd = child.in;
  child.in = -1;
  // Held open, not fed, until the child has ended.
  const int held = keepInputOpen ? inFd : -1;
  if (keepInputOpen) inFd = -1;
  if (inFd >= 0 && input.empty()) {
    close(inFd);
    inFd = -1;
  } else if (inFd >= 0) {
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}, {inFd, POLLOUT, 0}};
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(fds, inFd >= 0 ? 3 : 2, static_cast<int>(left.count())) == 0) {
      // A program that hangs must fail its test, not hang the suite.
      kill(-child.pid, SIGKILL);
      break;
    }
    char chunk[65536];
    for (int i = 0; i < 2; ++i) {
      bool& open = i == 0 ? outOpen : errOpen;
      if (!open || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got <= 0) {
        open = false;
      } else {
        (i == 0 ? result.out : result.err).append(chunk, static_cast<std::size_t>(got));
      }
    }
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = write(inFd, input.data() + fed, input.size() - fed);
      if (put > 0) fed += static_cast<std::size_t>(put);
      if (put < 0 || fed == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  if (held >= 0) close(held);
  close(child.out);
  close(child.err);
  child.out = child.err = -1;
  int status = 0;
  waitpid(child.pid, &status, 0);
  // Whatever the program started and left behind ends with it.
  kill(-child.pid, SIGKILL);
  child.pid = -1;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::chrono::steady_clock::time_point after(int seconds) {
  return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  Child child = spawn(program, args, options);
  return finishChild(child, options.input, after(options.timeoutSeconds));
}

struct Session::Running : Child {};

Session::Session(const std::string& program, const std::vector<std::string>& args, const RunOptions& options)
    : running_(std::make_unique<Running>(Running{spawn(program, args, options)})),
      deadline_(after(options.timeoutSeconds)) {}

Session::~Session() {
  if (running_->pid < 0) return;
  kill(-running_->pid, SIGKILL);
  finishChild(*running_, {}, after(10));
}

void Session::type(const std::string& keys) {
  for (std::size_t put = 0; put < keys.size() && running_->in >= 0;) {
    ssize_t n = write(running_->in, keys.data() + put, keys.size() - put);
    if (n <= 0) break;
    put += static_cast<std::size_t>(n);
  }
}

const std::vector<LostOutput>& lostOutputs() {
  static const std::vector<LostOutput> outputs = {
      {"full disk", {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full"}},
      {"closed", {"sh", "-c", "exec \"$0\" \"$@\" >&-"}},
  };
  return outputs;
}

std::uint64_t readOffset(int pid, const std::filesystem::path& path) {
  if (pid <= 0) return 0;
  std::error_code error;
  const auto wanted = fs::canonical(path, error);
  const std::string proc = "/proc/" + std::to_string(pid);
  for (const auto& fd : fs::directory_iterator(proc + "/fd", error)) {
    std::error_code unreadable;
    if (fs::read_symlink(fd.path(), unreadable) != wanted || unreadable) continue;
    std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
    for (std::string key; info >> key;) {
      if (key == "pos:") {
        std::uint64_t position = 0;
        info >> position;
        return position;
      }
    }
  }
  return 0;
}

std::uint64_t Session::readOffset(const std::filesystem::path& path) const {
  return cli::readOffset(running_->pid, path);
}

bool Session::waitFor(const std::function<bool()>& done, int seconds) const {
  const auto until = std::min(after(seconds), deadline_);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

RunResult Session::finish() {
  if (running_->in >= 0) close(running_->in);
  running_->in = -1;
  return finishChild(*running_, {}, deadline_);
}

RunResult Session::waitForEnd() { return finishChild(*running_, {}, deadline_, true); }

void Session::signal(int number) const {
  if (running_->pid > 0) kill(running_->pid, number);
}

}  // namespace cli
