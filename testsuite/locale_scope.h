// Switches LC_ALL for the lifetime of the object (unit tests of locale-dependent code).
#pragma once

#include <clocale>

class LocaleScope {
  public:
    explicit LocaleScope(const char *name) { ok_ = setlocale(LC_ALL, name) != nullptr; }
    ~LocaleScope() { setlocale(LC_ALL, "C"); }
    LocaleScope(const LocaleScope &) = delete;
    LocaleScope &operator=(const LocaleScope &) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_;
};
