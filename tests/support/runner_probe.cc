// A program that misbehaves on request, for the tests of the program
// runner itself. Its first input line says what it does: "exit" ends at
// once, "throw" throws and catches C++ exceptions first, "fault" writes
// through a null pointer in a second thread, "hang" never ends.
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

void write_through_null() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

}  // namespace

int main() {
  std::string what;
  std::getline(std::cin, what);
  std::cout << "probe: " << what << std::endl;
  if (what == "throw") {
    for (int i = 0; i < 3; ++i) {
      try {
        throw std::runtime_error("handled");
      } catch (const std::runtime_error&) {
      }
    }
  } else if (what == "fault") {
    std::thread(write_through_null).join();
  } else if (what == "hang") {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  return 0;
}
