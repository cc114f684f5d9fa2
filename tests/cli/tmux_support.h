// Drives a program in a real terminal inside tmux, as a person would: keys typed with
// send-keys, the screen read with capture-pane. One tmux server of its own per object,
// killed at the end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace cli {

class Tmux {
 public:
  Tmux() : socket_("voxtmux-" + std::to_string(getpid()) + "-" + std::to_string(counter++)) {}
  ~Tmux() { run("kill-server"); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  static bool missing() { return std::system("command -v tmux >/dev/null 2>&1") != 0; }

  std::string run(const std::string& arguments) const {
    std::string command = "timeout 10 tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char chunk[4096];
      for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, got);
      pclose(pipe);
    }
    return out;
  }

  std::string pane() const { return run("capture-pane -p -S -50"); }
  std::string show(const std::string& format) const { return run("display-message -p '" + format + "'"); }

  // Polls until `done` holds for what `read` gives, for at most `seconds`.
  bool waitFor(const std::function<std::string()>& read, const std::function<bool(const std::string&)>& done,
               std::string& last, int seconds = 5) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
      last = read();
      if (done(last)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  // Waits for a pane line that reads exactly `line` (trailing blanks are not shown by tmux).
  bool expectPaneLine(const std::string& line, int seconds = 5) const {
    std::string last;
    bool found = waitFor(
        [this] { return pane(); },
        [&](const std::string& text) { return ("\n" + text).find("\n" + line + "\n") != std::string::npos; },
        last, seconds);
    EXPECT_TRUE(found) << "no line \"" << line << "\" in the pane:\n" << last;
    return found;
  }

  void expectCursor(int column, int row) const {
    std::string want = std::to_string(column) + "," + std::to_string(row) + "\n";
    std::string last;
    EXPECT_TRUE(waitFor([this] { return show("#{cursor_x},#{cursor_y}"); },
                        [&](const std::string& text) { return text == want; }, last))
        << "cursor expected at " << want << "but is at " << last;
  }

  void keys(const std::string& names) const { run("send-keys " + names); }

 private:
  static inline int counter = 0;
  std::string socket_;
};

}  // namespace cli
