// A stand-in core for the helper's tests. It reads "fake_core_script.txt" in
// its working folder (the helper starts it in its own folder) and follows it
// line by line:
//   print <text>     one line on standard output
//   raw <hex>        these bytes on standard output
//   long <n>         one line of n "x" characters
//   child            start a child in the same group; prints "child <pid>"
//   close            close standard output
//   exit <n>         exit with n
//   wait             wait until killed (also the end of every script)
// It first prints "fake core <argument>".
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void say(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void waitForever() {
  while (true) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  say(std::string("fake core ") + (argc > 1 ? argv[1] : "") + "\n");
  std::ifstream script("fake_core_script.txt");
  for (std::string line; std::getline(script, line);) {
    const auto space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (verb == "print") {
      say(rest + "\n");
    } else if (verb == "raw") {
      std::string bytes;
      for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(rest.substr(i, 2), nullptr, 16));
      }
      say(bytes);
    } else if (verb == "long") {
      say(std::string(static_cast<std::size_t>(std::atol(rest.c_str())), 'x') + "\n");
    } else if (verb == "child") {
      const pid_t child = ::fork();
      if (child == 0) waitForever();
      say("child " + std::to_string(child) + "\n");
    } else if (verb == "close") {
      ::close(STDOUT_FILENO);
    } else if (verb == "exit") {
      return std::atoi(rest.c_str());
    } else if (verb == "wait") {
      waitForever();
    }
  }
  waitForever();
}
