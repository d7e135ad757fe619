// CorvaneHelperService: installs itself for one owner account and, as that
// service, starts and watches the verified core on the owner's behalf.
#include <iostream>
#include <string>
#include <vector>

#include "helper/src/service/command_line.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return helper::runCommandLine(args, std::cerr);
}
