// Entry point of cwcheck.
#include <cstdio>

int main() {
  std::printf("Chronwell Check 5.2.b.20240101\n");
  return 0;
}
