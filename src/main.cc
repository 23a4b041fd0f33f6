#include <signal.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <iostream>

#include "bridge/places.h"
#include "host/http_server.h"
#include "host/startup.h"

// Serves on LISTEN_ADDRESS:PORT (default 0.0.0.0:8080) from the executable's
// directory until ended from outside; exits 1 with the system's report when
// it cannot start.
int main() {
  // A client that goes away mid-answer must not end the service.
  signal(SIGPIPE, SIG_IGN);
  try {
    prepare_base_dir(executable_path().parent_path());
    HttpServer server(listen_options());
    server.start();
    for (;;) pause();
  } catch (const std::exception& failure) {
    std::cerr << failure.what() << '\n';
    return 1;
  }
}
