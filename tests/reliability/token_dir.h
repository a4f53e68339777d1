// A throwaway store for the real module: a temporary folder with its own
// configuration, named to the module (and to the adapter) through the
// environment before the adapter is bound, and removed afterwards.
#ifndef OSTREL_RELIABILITY_TOKEN_DIR_H
#define OSTREL_RELIABILITY_TOKEN_DIR_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

class TokenDir {
 public:
  explicit TokenDir(const char* module) {
    char pattern[] = "/tmp/ostrel-reliability.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    std::filesystem::create_directory(dir_ + "/tokens");
    std::ofstream conf(dir_ + "/softhsm2.conf");
    conf << "directories.tokendir = " << dir_ << "/tokens\n"
         << "objectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n";
    conf.close();
    setenv("SOFTHSM2_CONF", (dir_ + "/softhsm2.conf").c_str(), 1);
    setenv("PKCS11_ADAPTER_MODULE", module, 1);
  }
  ~TokenDir() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  TokenDir(const TokenDir&) = delete;
  TokenDir& operator=(const TokenDir&) = delete;
  bool ok() const { return !dir_.empty(); }

 private:
  std::string dir_;
};

#endif  // OSTREL_RELIABILITY_TOKEN_DIR_H
