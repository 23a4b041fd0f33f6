#include "support/temp_dir.h"

#include <system_error>

#include "support/platform.h"

TempDir::TempDir() : path_(make_temp_dir()) {}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
